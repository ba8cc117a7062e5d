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
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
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

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double ThreadCpu() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Pty {
  int Master = -1;
  std::string Slave;
};

Pty OpenPty() {
  Pty p;
  p.Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (p.Master < 0 || grantpt(p.Master) != 0 || unlockpt(p.Master) != 0) {
    std::perror("serial-bench: pty");
    std::exit(1);
  }
  p.Slave = ptsname(p.Master);
  return p;
}

std::vector<uint8_t> Payload(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 4800;
  for (auto& b : data) {
    x = x * 1103515245 + 12345;
    b = uint8_t(x >> 16);
  }
  return data;
}

void WriteAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) done += size_t(n);
    else if (n < 0 && errno != EINTR) return;
  }
}

void Report(double wall, double cpu, size_t bytes) {
  std::printf("wall=%.6f cpu=%.6f bytes=%zu\n", wall, cpu, bytes);
}

ScriptedKeys noKeys;  // no key is ever pressed, and the developer's terminal stays untouched

void OpenSerial(const Pty& pty, bool irq) {
  setenv("VESKA_COM1", pty.Slave.c_str(), 1);
  SetKeySource(&noKeys);
  HostInstallSignalHandlers();
  SerialInit();
  if (!SerialOpen(0, irq)) {
    std::fprintf(stderr, "serial-bench: COM1 cannot be opened\n");
    std::exit(1);
  }
}

// The XMODEM engine's wait: try the byte, look at the line error, the key and the clock.
void WaitFor(double seconds) {
  const double end = Now() + seconds;
  uint8_t b = 0;
  while (Now() < end) {
    if (SerialReceiveByte(b)) continue;
    SerialLineError();
    KeyPressed();
    GetTime();
  }
}

int Wait(bool irq, double seconds) {
  Pty pty = OpenPty();
  OpenSerial(pty, irq);
  const double t0 = Now(), c0 = ThreadCpu();
  WaitFor(seconds);
  Report(Now() - t0, ThreadCpu() - c0, 0);
  return 0;
}

int Receive(bool irq, size_t size) {
  Pty pty = OpenPty();
  OpenSerial(pty, irq);
  const std::vector<uint8_t> data = Payload(size);
  const double t0 = Now(), c0 = ThreadCpu();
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
  const double wall = Now() - t0, cpu = ThreadCpu() - c0;
  writer.join();
  if (!same) {
    std::fprintf(stderr, "serial-bench: the bytes differ\n");
    return 1;
  }
  Report(wall, cpu, got);
  return 0;
}

int Send(bool irq, size_t size) {
  Pty pty = OpenPty();
  OpenSerial(pty, irq);
  const std::vector<uint8_t> data = Payload(size);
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
  const double t0 = Now(), c0 = ThreadCpu();
  for (size_t i = 0; i < size; ++i)
    while (!SerialSendByte(data[i])) KeyPressed();
  while (drained < size) KeyPressed();  // the last bytes leave when the program waits
  const double wall = Now() - t0, cpu = ThreadCpu() - c0;
  reader.join();
  if (back != data) {
    std::fprintf(stderr, "serial-bench: the bytes differ\n");
    return 1;
  }
  Report(wall, cpu, size);
  return 0;
}

int RawRead(size_t size) {
  Pty pty = OpenPty();
  int slave = open(pty.Slave.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  const std::vector<uint8_t> data = Payload(size);
  const double t0 = Now(), c0 = ThreadCpu();
  std::thread writer([&] { WriteAll(pty.Master, data); });
  size_t got = 0;
  uint8_t buf[4096];
  while (got < size) {
    ssize_t n = read(slave, buf, sizeof buf);
    if (n <= 0) break;
    got += size_t(n);
  }
  const double wall = Now() - t0, cpu = ThreadCpu() - c0;
  writer.join();
  Report(wall, cpu, got);
  return 0;
}

int RawWrite(size_t size) {
  Pty pty = OpenPty();
  int slave = open(pty.Slave.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  const std::vector<uint8_t> data = Payload(size);
  std::thread reader([&] {
    uint8_t buf[4096];
    size_t got = 0;
    while (got < size) {
      ssize_t n = read(pty.Master, buf, sizeof buf);
      if (n <= 0) break;
      got += size_t(n);
    }
  });
  const double t0 = Now(), c0 = ThreadCpu();
  WriteAll(slave, data);
  tcdrain(slave);
  reader.join();
  Report(Now() - t0, ThreadCpu() - c0, size);
  return 0;
}

int BareIdle(double seconds) {
  Pty pty = OpenPty();
  int slave = open(pty.Slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  const double t0 = Now(), c0 = ThreadCpu();
  while (Now() - t0 < seconds) {
    pollfd p{slave, POLLIN, 0};
    timespec ts{0, 2000000};
    ppoll(&p, 1, &ts, nullptr);
  }
  Report(Now() - t0, ThreadCpu() - c0, 0);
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
