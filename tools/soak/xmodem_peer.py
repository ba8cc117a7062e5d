#!/usr/bin/python3
# The far end of a soak or hunt run played by Debian's python3-xmodem: on standard input and
# output, the checksum form, ten seconds for an answer (as the Notepad waits).
#
#   xmodem_peer.py send FILE      send FILE, then end
#   xmodem_peer.py receive FILE   receive into FILE, then end
#
# Exit code 0 when the transfer completed as the module sees it, 1 when it did not, 2 on a
# usage error or a missing module.
import os
import select
import sys

try:
    import xmodem
except ImportError:
    sys.stderr.write("xmodem_peer: python3-xmodem is missing\n")
    sys.exit(2)

ANSWER_SECONDS = 10


def getc(size, timeout=1):
    data = b""
    while len(data) < size:
        ready, _, _ = select.select([0], [], [], timeout)
        if not ready:
            return data or None
        chunk = os.read(0, size - len(data))
        if not chunk:
            return data or None
        data += chunk
    return data


def putc(data, timeout=1):
    os.write(1, data)
    return len(data)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("send", "receive"):
        sys.stderr.write("usage: xmodem_peer.py send|receive FILE\n")
        return 2
    modem = xmodem.XMODEM(getc, putc, mode="xmodem")
    if sys.argv[1] == "send":
        with open(sys.argv[2], "rb") as stream:
            done = modem.send(stream, timeout=ANSWER_SECONDS, quiet=True)
    else:
        with open(sys.argv[2], "wb") as stream:
            done = modem.recv(stream, crc_mode=0, timeout=ANSWER_SECONDS, quiet=True) is not None
    sys.stderr.write("xmodem_peer: %s\n" % ("complete" if done else "failed"))
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main())
