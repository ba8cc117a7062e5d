// The anchor of the waiting figure: a loop that does nothing but wait in poll() on a quiet pty,
// one step of the platform's idle wait at a time. Prints the CPU share of one core it used.
//   xmodem_idle_anchor SECONDS STEP_MICROS
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  const long step = argc > 2 ? std::atol(argv[2]) : 2000;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) return 1;
  const double start = Now();
  while (Now() - start < seconds) {
    pollfd p{slave, POLLIN, 0};
    timespec ts{0, step * 1000};
    ppoll(&p, 1, &ts, nullptr);
  }
  const double wall = Now() - start;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("%.2f\n", 100 * (Seconds(u.ru_utime) + Seconds(u.ru_stime)) / wall);
  return 0;
}
