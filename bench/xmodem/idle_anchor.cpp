// The anchor of the waiting figure: a loop that does nothing but wait in poll() on a quiet pty,
// one step of the platform's idle wait at a time. Prints the CPU share of one core it used.
//   xmodem_idle_anchor SECONDS STEP_MICROS
#include <poll.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "support/veska_support.h"

namespace {

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  const long step = argc > 2 ? std::atol(argv[2]) : 2000;
  PtyPair pty;
  if (!PtyOpen(pty, kPtySlaveNonBlocking)) return 1;
  const double start = NowSeconds();
  while (NowSeconds() - start < seconds) {
    pollfd p{pty.Slave, POLLIN, 0};
    timespec ts{0, step * 1000};
    ppoll(&p, 1, &ts, nullptr);
  }
  const double wall = NowSeconds() - start;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("%.2f\n", 100 * (Seconds(u.ru_utime) + Seconds(u.ru_stime)) / wall);
  return 0;
}
