// serial-line-tool: drives SERIAL over the host line of VESKA_COMn, for the end-to-end tests.
//
//   serial-line-tool <1..4> <polled|irq> echo <count>   sends every received byte back, <count> times
//   serial-line-tool <1..4> <polled|irq> hold           keeps the port open until a signal stops it
//
// Standard output: "offen" once the port is open; after echo, "fertig <line errors seen>".
// Exit code 0, or 2 when the port cannot be opened; the port is closed through the exit chain.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "serial/serial.h"

namespace {

void Say(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The engine's way of waiting: the key test makes the platform block briefly.
void WaitABit() { KeyPressed(); }

[[noreturn]] void Usage() {
  std::fputs("serial-line-tool <1..4> <polled|irq> echo <count> | hold\n", stderr);
  std::exit(64);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Usage();
  const int port = std::atoi(argv[1]) - 1;
  const std::string mode = argv[2];
  const std::string command = argv[3];
  if (port < 0 || port > 3 || (mode != "polled" && mode != "irq")) Usage();

  HostInstallSignalHandlers();
  SerialInit();
  if (!SerialOpen({uint8_t(port), mode == "irq"})) {
    Say("nicht offen");
    Halt(2);
  }
  Say("offen");

  if (command == "echo" && argc == 5) {
    const long count = std::atol(argv[4]);
    long lineErrors = 0;
    for (long i = 0; i < count; ++i) {
      uint8_t b = 0;
      while (!SerialReceiveByte(b)) {
        if (SerialLineError()) ++lineErrors;
        WaitABit();
      }
      while (!SerialSendByte(b)) WaitABit();
    }
    if (SerialLineError()) ++lineErrors;
    SerialClose();
    Say("fertig " + std::to_string(lineErrors));
    Halt(0);
  }
  if (command == "hold") {
    for (;;) WaitABit();
  }
  Usage();
}
