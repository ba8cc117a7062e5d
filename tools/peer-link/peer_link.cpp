// peer-link: two programs on the two ends of one serial link made of ptys and sockets.
//
//   peer-link [--pace BPS] [--timeout S] [--linger S] [--stagger MS] [--trace FILE] [--log FILE]
//             END COMMAND [ARG...] ++ END COMMAND [ARG...]
//
// END says how a program reaches the link:
//   sock   standard input and output on a socketpair (lrzsz's rx wants this: on a pty it flushes
//          its input after every ACK and loses its last ACK when it exits)
//   pty    standard input and output on the slave of a new pty, set raw
//   comN   a new pty whose slave is handed over as VESKA_COMn (N = 1..4); standard input and
//          output stay those of peer-link
// Between the two ends a relay copies bytes both ways, each way paced at BPS bytes per second
// when --pace is given (absolute deadlines, so that sleep jitter does not add up). The first
// program is started first, the second --stagger milliseconds later (default 0), so that a
// receiver's first NAK does not come before the sender has opened its port. When one of them ends, the other gets --linger seconds (default 5)
// to end by itself. Standard error of sock and pty programs goes to --log (default /dev/null).
// At the end one line per program goes to standard error:
//   peer-link: a exit=N wall=S user=S sys=S
// and peer-link ends with 0 when both programs ended with 0, else with 1.
// --trace writes one line per relayed byte: "<a|b> <hex> <micros since start>", where a is a
// byte that the first program sent.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "peer-link: %s\n"
               "usage: peer-link [--pace BPS] [--timeout S] [--linger S] [--stagger MS] [--trace FILE] [--log FILE]\n"
               "                 (sock|pty|comN) COMMAND... ++ (sock|pty|comN) COMMAND...\n",
               why);
  std::exit(2);
}

struct End {
  std::string Kind;  // sock, pty, comN
  std::vector<std::string> Command;
  int RelayFd = -1;  // the relay's side
  int ChildFd = -1;  // the program's side (socket or pty slave)
  std::string SlavePath;
  pid_t Pid = -1;
  bool Exited = false;
  int Status = 0;
  rusage Usage{};
  int64_t StartedAt = 0;
  int64_t EndedAt = 0;
  bool Closed = false;  // the relay side reads end of file
};

struct Direction {
  std::deque<uint8_t> Queue;
  int64_t NextDeadline = 0;  // the earliest moment the next byte may pass
  char Name;
};

bool MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool OpenEnd(End& e) {
  if (e.Kind == "sock") {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    e.RelayFd = sv[0];
    e.ChildFd = sv[1];
  } else if (e.Kind == "pty" || e.Kind.rfind("com", 0) == 0) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* name = ptsname(master);
    if (name == nullptr) return false;
    e.SlavePath = name;
    // The slave stays open here too, so that the master never reads a hang-up while the
    // program has not opened it yet or has closed it already.
    e.ChildFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (e.ChildFd < 0 || !MakeRaw(e.ChildFd)) return false;
    e.RelayFd = master;
  } else {
    return false;
  }
  SetNonBlocking(e.RelayFd);
  return true;
}

void StartEnd(End& e, const std::string& logPath) {
  const pid_t parent = getpid();
  e.StartedAt = NowMicros();
  e.Pid = fork();
  if (e.Pid != 0) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  if (e.Kind == "sock" || e.Kind == "pty") {
    dup2(e.ChildFd, 0);
    dup2(e.ChildFd, 1);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log >= 0) dup2(log, 2);
  } else {
    const std::string name = "VESKA_COM" + e.Kind.substr(3);
    setenv(name.c_str(), e.SlavePath.c_str(), 1);
  }
  std::vector<char*> argv;
  for (const std::string& s : e.Command) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "peer-link: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

void ReadInto(End& from, Direction& d, int64_t now, int64_t interval) {
  if (from.Closed) return;
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = read(from.RelayFd, buf, sizeof buf);
    if (n > 0) {
      if (d.Queue.empty() && d.NextDeadline < now) d.NextDeadline = now;
      d.Queue.insert(d.Queue.end(), buf, buf + n);
      (void)interval;
      continue;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      // A socket whose program ended reads 0; a pty master reads EIO only without any slave.
      if (from.Kind == "sock") from.Closed = true;
    }
    break;
  }
}

void WriteFrom(Direction& d, End& to, int64_t now, int64_t interval, FILE* trace, int64_t start) {
  while (!d.Queue.empty()) {
    size_t count = d.Queue.size();
    if (interval > 0) {
      if (now < d.NextDeadline) return;
      count = 1;
    }
    std::vector<uint8_t> chunk(d.Queue.begin(), d.Queue.begin() + std::ptrdiff_t(count));
    const ssize_t n = write(to.RelayFd, chunk.data(), chunk.size());
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EINTR) d.Queue.clear();  // the far end is gone
      return;
    }
    if (trace)
      for (ssize_t i = 0; i < n; ++i) std::fprintf(trace, "%c %02x %lld\n", d.Name, chunk[size_t(i)], (long long)(now - start));
    d.Queue.erase(d.Queue.begin(), d.Queue.begin() + n);
    if (interval > 0) d.NextDeadline += interval;
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  long pace = 0;
  long timeoutSeconds = 600;
  long lingerSeconds = 5;
  long staggerMs = 0;
  std::string tracePath;
  std::string logPath = "/dev/null";
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](long& v) {
      if (i + 1 >= argc) Usage("missing value");
      v = std::strtol(argv[++i], nullptr, 10);
    };
    if (a == "--pace") {
      number(pace);
    } else if (a == "--timeout") {
      number(timeoutSeconds);
    } else if (a == "--linger") {
      number(lingerSeconds);
    } else if (a == "--stagger") {
      number(staggerMs);
    } else if (a == "--trace") {
      if (i + 1 >= argc) Usage("missing value");
      tracePath = argv[++i];
    } else if (a == "--log") {
      if (i + 1 >= argc) Usage("missing value");
      logPath = argv[++i];
    } else {
      break;
    }
  }
  End ends[2];
  for (int k = 0; k < 2; ++k) {
    if (i >= argc) Usage("an end is missing");
    ends[k].Kind = argv[i++];
    for (; i < argc && std::string(argv[i]) != "++"; ++i) ends[k].Command.push_back(argv[i]);
    if (ends[k].Command.empty()) Usage("a command is missing");
    if (k == 0) {
      if (i >= argc) Usage("++ is missing");
      ++i;
    }
    if (!OpenEnd(ends[k])) Usage(("cannot set up the end " + ends[k].Kind).c_str());
  }
  FILE* trace = tracePath.empty() ? nullptr : std::fopen(tracePath.c_str(), "w");
  const int64_t interval = pace > 0 ? 1000000 / pace : 0;
  const int64_t start = NowMicros();
  const int64_t deadline = start + int64_t(timeoutSeconds) * 1000000;
  Direction aToB{{}, 0, 'a'};
  Direction bToA{{}, 0, 'b'};

  StartEnd(ends[0], logPath);
  if (ends[0].Kind == "sock") close(ends[0].ChildFd);  // the program's socket end lives in it only
  // Meanwhile the relay runs, so that nothing the first program says is held up.
  for (const int64_t second = NowMicros() + staggerMs * 1000; NowMicros() < second;) {
    const int64_t now = NowMicros();
    ReadInto(ends[0], aToB, now, interval);
    ReadInto(ends[1], bToA, now, interval);
    WriteFrom(aToB, ends[1], now, interval, trace, start);
    WriteFrom(bToA, ends[0], now, interval, trace, start);
    usleep(1000);
  }
  StartEnd(ends[1], logPath);
  if (ends[1].Kind == "sock") close(ends[1].ChildFd);

  int64_t firstEnded = -1;
  for (;;) {
    const int64_t now = NowMicros();
    ReadInto(ends[0], aToB, now, interval);
    ReadInto(ends[1], bToA, now, interval);
    WriteFrom(aToB, ends[1], now, interval, trace, start);
    WriteFrom(bToA, ends[0], now, interval, trace, start);
    for (End& e : ends) {
      if (e.Exited) continue;
      if (wait4(e.Pid, &e.Status, WNOHANG, &e.Usage) == e.Pid) {
        e.Exited = true;
        e.EndedAt = NowMicros();
        if (firstEnded < 0) firstEnded = e.EndedAt;
      }
    }
    if (ends[0].Exited && ends[1].Exited) break;
    const bool lingerOver = firstEnded >= 0 && now - firstEnded > int64_t(lingerSeconds) * 1000000;
    if (lingerOver || now > deadline) {
      if (now > deadline) std::fprintf(stderr, "peer-link: timed out after %ld s\n", timeoutSeconds);
      for (End& e : ends) {
        if (e.Exited) continue;
        kill(e.Pid, SIGTERM);
        if (wait4(e.Pid, &e.Status, 0, &e.Usage) == e.Pid) {
          e.Exited = true;
          e.EndedAt = NowMicros();
        }
      }
      break;
    }
    // Wait for input, for room, or for the next paced byte; never longer than 5 ms (to see a
    // program end).
    int waitMs = 5;
    pollfd fds[2];
    for (int k = 0; k < 2; ++k) {
      Direction& toHere = k == 0 ? bToA : aToB;
      short events = ends[k].Closed ? 0 : POLLIN;
      if (!toHere.Queue.empty()) {
        if (interval == 0 || now >= toHere.NextDeadline)
          events |= POLLOUT;
        else
          waitMs = std::min<int>(waitMs, int((toHere.NextDeadline - now + 999) / 1000));
      }
      fds[k] = pollfd{ends[k].RelayFd, events, 0};
    }
    if (interval > 0) {
      // Sleep to the exact deadline when it is nearer than a millisecond.
      for (Direction* d : {&aToB, &bToA}) {
        if (d->Queue.empty() || d->NextDeadline <= now) continue;
        const int64_t left = d->NextDeadline - now;
        if (left < 1000) {
          timespec ts{0, long(left) * 1000};
          nanosleep(&ts, nullptr);
          waitMs = 0;
        }
      }
    }
    poll(fds, 2, waitMs);
  }
  if (trace) std::fclose(trace);
  bool allZero = true;
  for (int k = 0; k < 2; ++k) {
    const End& e = ends[k];
    const int code = WIFEXITED(e.Status) ? WEXITSTATUS(e.Status) : 128 + WTERMSIG(e.Status);
    allZero &= code == 0;
    std::fprintf(stderr, "peer-link: %c exit=%d wall=%.3f user=%.3f sys=%.3f\n", k == 0 ? 'a' : 'b', code,
                 double(e.EndedAt - e.StartedAt) / 1e6,
                 double(e.Usage.ru_utime.tv_sec) + double(e.Usage.ru_utime.tv_usec) / 1e6,
                 double(e.Usage.ru_stime.tv_sec) + double(e.Usage.ru_stime.tv_usec) / 1e6);
  }
  return allZero ? 0 : 1;
}
