// serial-bench: SERIAL over a pty pair that the program makes itself (VESKA_COM1 = its slave).
//
//   serial-bench wait <polled|irq> <seconds>    the engine's wait loop for a byte that never comes
//   serial-bench receive <polled|irq> <bytes>   a writer thread floods the master; SERIAL takes it all
//   serial-bench send <polled|irq> <bytes>      SERIAL sends; a reader thread drains the master
//   serial-bench rawread <bytes>                anchor: plain read() of the same flood from a raw
//                                               pty slave, no emulation in between
//   serial-bench rawwrite <bytes>               anchor: plain write() of the bytes into a raw pty
//                                               slave, a reader thread draining the master
//   serial-bench idle <seconds>                 anchor: the host's own cost of waking up, a bare
//                                               poll() of 2 ms on a silent pty in a loop
//
// Prints one line "wall=<s> cpu=<s> bytes=<n>"; cpu is the main thread's user + system time.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "serial/serial.h"
#include "support/veska_support.h"

namespace {

double ThreadCpu() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A pty pair whose slave SERIAL opens by its path; `flags` as PtyOpen takes them.
PtyPair OpenPty(unsigned flags = kPtyNoSlave) {
  PtyPair p;
  if (!PtyOpen(p, flags)) {
    std::perror("serial-bench: pty");
    std::exit(1);
  }
  return p;
}

std::vector<uint8_t> Data(size_t size) {
  const std::string bytes = Payload(size, 4800);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void WriteAll(int fd, const std::vector<uint8_t>& data) { ::WriteAll(fd, data.data(), data.size()); }

void Report(double wall, double cpu, size_t bytes) {
  std::printf("wall=%.6f cpu=%.6f bytes=%zu\n", wall, cpu, bytes);
}

ScriptedKeys noKeys;  // no key is ever pressed, and the developer's terminal stays untouched

void OpenSerial(const PtyPair& pty, bool irq) {
  setenv("VESKA_COM1", pty.SlavePath.c_str(), 1);
  SetKeySource(&noKeys);
  HostInstallSignalHandlers();
  SerialInit();
  if (!SerialOpen({0, irq})) {
    std::fprintf(stderr, "serial-bench: COM1 cannot be opened\n");
    std::exit(1);
  }
}

// The XMODEM engine's wait: try the byte, look at the line error, the key and the clock.
void WaitFor(double seconds) {
  const double end = NowSeconds() + seconds;
  uint8_t b = 0;
  while (NowSeconds() < end) {
    if (SerialReceiveByte(b)) continue;
    SerialLineError();
    KeyPressed();
    GetTime();
  }
}

int Wait(bool irq, double seconds) {
  PtyPair pty = OpenPty();
  OpenSerial(pty, irq);
  const double t0 = NowSeconds(), c0 = ThreadCpu();
  WaitFor(seconds);
  Report(NowSeconds() - t0, ThreadCpu() - c0, 0);
  return 0;
}

int Receive(bool irq, size_t size) {
  PtyPair pty = OpenPty();
  OpenSerial(pty, irq);
  const std::vector<uint8_t> data = Data(size);
  const double t0 = NowSeconds(), c0 = ThreadCpu();
  std::thread writer([&] { WriteAll(pty.Master, data); });
  size_t got = 0;
  bool same = true;
  while (got < size) {
    uint8_t b = 0;
    if (SerialReceiveByte(b)) {
      same &= b == data[got];
      ++got;
    } else {
      KeyPressed();
    }
  }
  const double wall = NowSeconds() - t0, cpu = ThreadCpu() - c0;
  writer.join();
  if (!same) {
    std::fprintf(stderr, "serial-bench: the bytes differ\n");
    return 1;
  }
  Report(wall, cpu, got);
  return 0;
}

int Send(bool irq, size_t size) {
  PtyPair pty = OpenPty();
  OpenSerial(pty, irq);
  const std::vector<uint8_t> data = Data(size);
  std::atomic<size_t> drained{0};
  std::vector<uint8_t> back;
  back.reserve(size);
  std::thread reader([&] {
    uint8_t buf[4096];
    while (drained < size) {
      ssize_t n = read(pty.Master, buf, sizeof buf);
      if (n <= 0) break;
      back.insert(back.end(), buf, buf + n);
      drained += size_t(n);
    }
  });
  const double t0 = NowSeconds(), c0 = ThreadCpu();
  for (size_t i = 0; i < size; ++i)
    while (!SerialSendByte(data[i])) KeyPressed();
  // The last bytes leave when the program waits; the reader thread's progress wakes no wait of
  // the program's, so each is asked to end after a millisecond.
  while (drained < size) {
    PlatformWakeBy(Time().NowMicros() + 1000);
    KeyPressed();
  }
  const double wall = NowSeconds() - t0, cpu = ThreadCpu() - c0;
  reader.join();
  if (back != data) {
    std::fprintf(stderr, "serial-bench: the bytes differ\n");
    return 1;
  }
  Report(wall, cpu, size);
  return 0;
}

int RawRead(size_t size) {
  PtyPair pty = OpenPty(kPtyRaw);
  const int slave = pty.Slave;
  const std::vector<uint8_t> data = Data(size);
  const double t0 = NowSeconds(), c0 = ThreadCpu();
  std::thread writer([&] { WriteAll(pty.Master, data); });
  size_t got = 0;
  uint8_t buf[4096];
  while (got < size) {
    ssize_t n = read(slave, buf, sizeof buf);
    if (n <= 0) break;
    got += size_t(n);
  }
  const double wall = NowSeconds() - t0, cpu = ThreadCpu() - c0;
  writer.join();
  Report(wall, cpu, got);
  return 0;
}

int RawWrite(size_t size) {
  PtyPair pty = OpenPty(kPtyRaw);
  const int slave = pty.Slave;
  const std::vector<uint8_t> data = Data(size);
  std::thread reader([&] {
    uint8_t buf[4096];
    size_t got = 0;
    while (got < size) {
      ssize_t n = read(pty.Master, buf, sizeof buf);
      if (n <= 0) break;
      got += size_t(n);
    }
  });
  const double t0 = NowSeconds(), c0 = ThreadCpu();
  WriteAll(slave, data);
  tcdrain(slave);
  reader.join();
  Report(NowSeconds() - t0, ThreadCpu() - c0, size);
  return 0;
}

int BareIdle(double seconds) {
  PtyPair pty = OpenPty(kPtySlaveNonBlocking);
  const int slave = pty.Slave;
  const double t0 = NowSeconds(), c0 = ThreadCpu();
  while (NowSeconds() - t0 < seconds) {
    pollfd p{slave, POLLIN, 0};
    timespec ts{0, 2000000};
    ppoll(&p, 1, &ts, nullptr);
  }
  Report(NowSeconds() - t0, ThreadCpu() - c0, 0);
  return 0;
}

[[noreturn]] void Usage() {
  std::fputs("serial-bench wait|receive|send <polled|irq> <n> | rawread|rawwrite <bytes> | idle <seconds>\n", stderr);
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Usage();
  const std::string what = argv[1];
  if (what == "rawread") return RawRead(size_t(std::atol(argv[2])));
  if (what == "rawwrite") return RawWrite(size_t(std::atol(argv[2])));
  if (what == "idle") return BareIdle(std::atof(argv[2]));
  if (argc < 4) Usage();
  const bool irq = std::string(argv[2]) == "irq";
  int rc = 64;
  if (what == "wait") rc = Wait(irq, std::atof(argv[3]));
  else if (what == "receive") rc = Receive(irq, size_t(std::atol(argv[3])));
  else if (what == "send") rc = Send(irq, size_t(std::atol(argv[3])));
  else Usage();
  std::fflush(stdout);
  Halt(rc);  // the exit chain closes the port and the undo list gives the pty back
}
