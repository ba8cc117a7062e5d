// peer-link: two programs on the two ends of one serial link made of ptys and sockets.
//
//   peer-link [--pace BPS] [--timeout S] [--linger S] [--stagger MS] [--trace FILE] [--log FILE]
//             [--fault KIND:WHO:N[:HEX]]... END COMMAND [ARG...] ++ END COMMAND [ARG...]
//
// END says how a program reaches the link:
//   sock   standard input and output on a socketpair (lrzsz's rx wants this: on a pty it flushes
//          its input after every ACK and loses its last ACK when it exits)
//   pty    standard input and output on the slave of a new pty, set raw
//   comN   a new pty whose slave is handed over as VESKA_COMn (N = 1..4); standard input and
//          output stay those of peer-link
// Between the two ends a relay copies bytes both ways, each way paced at BPS bytes per second
// when --pace is given: every byte passes one character time (1/BPS s) after it could start
// on the wire, the first after a quiet moment too, at absolute deadlines, so that sleep jitter
// does not add up. The first
// program is started first, the second --stagger milliseconds later (default 0), so that a
// receiver's first NAK does not come before the sender has opened its port. When one of them
// ends, the other gets --linger seconds (default 5) to end by itself. Standard error of sock and
// pty programs goes to --log (default /dev/null).
// At the end one line per program goes to standard error:
//   peer-link: a exit=N wall=S user=S sys=S
// and peer-link ends with 0 when both programs ended with 0, else with 1.
// --fault damages the line once, at the Nth byte that program WHO (a or b) sends: "double" lets
// it arrive twice, "corrupt" inverts its bits, "inject" puts the byte HEX (two hex digits)
// towards WHO right after it, ahead of whatever already waits for WHO.
// --trace writes one line per relayed byte: "<a|b> <hex> <micros since start>", where a is a
// byte that the first program sent.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "support/veska_support.h"

namespace {

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "peer-link: %s\n"
               "usage: peer-link [--pace BPS] [--timeout S] [--linger S] [--stagger MS] [--trace FILE] [--log FILE]\n"
               "                 (sock|pty|comN) COMMAND... ++ (sock|pty|comN) COMMAND...\n",
               why);
  std::exit(2);
}

enum class FaultKind { Double, Corrupt, Inject };

struct Fault {
  FaultKind Kind;
  char Who;     // 'a' or 'b': whose bytes are counted
  long Nth;     // 1 = the first byte that program sends
  uint8_t Byte; // inject: the byte put towards Who
};

struct Options {
  std::vector<Fault> Faults;
  long Pace = 0;
  long TimeoutSeconds = 600;
  long LingerSeconds = 5;
  long StaggerMs = 0;
  std::string TracePath;
  std::string LogPath = "/dev/null";
};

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
  long Read = 0;  // bytes read from the sending program so far
};

// The two programs and the relay between them.
struct Link {
  End Ends[2];
  Direction AToB{{}, 0, 'a'};
  Direction BToA{{}, 0, 'b'};
  std::vector<Fault> Faults;
  int64_t Interval = 0;  // micros per byte when paced, else 0
  int64_t Start = 0;
  FILE* Trace = nullptr;
  int Log = -1;  // standard error of sock and pty programs
};

// ---- The command line -----------------------------------------------------------------------

Fault ParseFault(const std::string& text) {
  char kind[16] = {}, who = 0;
  long nth = 0;
  unsigned hex = 0;
  const int fields = std::sscanf(text.c_str(), "%15[a-z]:%c:%ld:%x", kind, &who, &nth, &hex);
  const std::string k = kind;
  Fault f{FaultKind::Double, who, nth, uint8_t(hex)};
  if (k == "corrupt") f.Kind = FaultKind::Corrupt;
  else if (k == "inject") f.Kind = FaultKind::Inject;
  else if (k != "double") Usage("unknown fault");
  if (fields < 3 || (who != 'a' && who != 'b') || nth < 1 || (f.Kind == FaultKind::Inject && fields < 4))
    Usage("a fault is KIND:WHO:N[:HEX]");
  return f;
}

// The options before the first END; `i` is left at it.
Options ParseOptions(int argc, char** argv, int& i) {
  Options o;
  for (i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage("missing value");
      return argv[++i];
    };
    if (a == "--pace") {
      o.Pace = std::strtol(value(), nullptr, 10);
    } else if (a == "--timeout") {
      o.TimeoutSeconds = std::strtol(value(), nullptr, 10);
    } else if (a == "--linger") {
      o.LingerSeconds = std::strtol(value(), nullptr, 10);
    } else if (a == "--stagger") {
      o.StaggerMs = std::strtol(value(), nullptr, 10);
    } else if (a == "--trace") {
      o.TracePath = value();
    } else if (a == "--log") {
      o.LogPath = value();
    } else if (a == "--fault") {
      o.Faults.push_back(ParseFault(value()));
    } else {
      break;
    }
  }
  return o;
}

// END COMMAND... ++ END COMMAND...
void ParseEnds(int argc, char** argv, int i, End (&ends)[2]) {
  for (int k = 0; k < 2; ++k) {
    if (i >= argc) Usage("an end is missing");
    ends[k].Kind = argv[i++];
    for (; i < argc && std::string(argv[i]) != "++"; ++i) ends[k].Command.push_back(argv[i]);
    if (ends[k].Command.empty()) Usage("a command is missing");
    if (k == 0) {
      if (i >= argc) Usage("++ is missing");
      ++i;
    }
  }
}

// ---- The line -------------------------------------------------------------------------------

// A socketpair or a raw pty between the relay and one program.
bool OpenLine(End& e) {
  if (e.Kind == "sock") {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    e.RelayFd = sv[0];
    e.ChildFd = sv[1];
    return SetNonBlocking(e.RelayFd);
  }
  if (e.Kind == "pty" || e.Kind.rfind("com", 0) == 0) {
    // The slave stays open here too, so that the master never reads a hang-up while the
    // program has not opened it yet or has closed it already.
    PtyPair pty;
    if (!PtyOpen(pty, kPtyMasterNonBlocking | kPtyRaw)) return false;
    e.SlavePath = pty.SlavePath;
    e.RelayFd = std::exchange(pty.Master, -1);
    e.ChildFd = std::exchange(pty.Slave, -1);
    return true;
  }
  return false;
}

void StartProgram(End& e, int log) {
  SpawnOptions o;
  o.NewSession = false;
  o.DieWithParent = true;
  o.SearchPath = true;
  o.Who = "peer-link";
  if (e.Kind == "sock" || e.Kind == "pty") {
    o.In = o.Out = e.ChildFd;
    o.Err = log >= 0 ? log : kSpawnInherit;
  } else {
    o.In = o.Out = o.Err = kSpawnInherit;
    o.Env = {"VESKA_COM" + e.Kind.substr(3) + "=" + e.SlavePath};
  }
  e.StartedAt = NowMicros();
  e.Pid = Spawn(e.Command, o).Pid;
  if (e.Kind == "sock") close(e.ChildFd);  // the program's socket end lives in it only
}

// ---- The relay ------------------------------------------------------------------------------

// One byte from the program that sends in `d`, with the line's faults; `back` leads to it.
void Enqueue(const Link& link, Direction& d, Direction& back, uint8_t b) {
  ++d.Read;
  bool doubled = false;
  const Fault* inject = nullptr;
  for (const Fault& f : link.Faults) {
    if (f.Who != d.Name || f.Nth != d.Read) continue;
    if (f.Kind == FaultKind::Corrupt) b = uint8_t(~b);
    if (f.Kind == FaultKind::Double) doubled = true;
    if (f.Kind == FaultKind::Inject) inject = &f;
  }
  d.Queue.push_back(b);
  if (doubled) d.Queue.push_back(b);
  if (inject != nullptr) back.Queue.push_front(inject->Byte);
}

// A byte that finds the wire quiet starts crossing now and has crossed one character time
// later: paced, no byte passes for free, the first after a pause no more than the others.
void StartOnQuietWire(const Link& link, Direction& d, int64_t now) {
  if (d.Queue.empty() && d.NextDeadline < now + link.Interval) d.NextDeadline = now + link.Interval;
}

void ReadInto(Link& link, End& from, Direction& d, Direction& back, int64_t now) {
  if (from.Closed) return;
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = read(from.RelayFd, buf, sizeof buf);
    if (n > 0) {
      StartOnQuietWire(link, d, now);
      StartOnQuietWire(link, back, now);
      for (ssize_t i = 0; i < n; ++i) Enqueue(link, d, back, buf[i]);
      continue;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      // A socket whose program ended reads 0; a pty master reads EIO only without any slave.
      if (from.Kind == "sock") from.Closed = true;
    }
    break;
  }
}

void WriteFrom(Link& link, Direction& d, End& to, int64_t now) {
  while (!d.Queue.empty()) {
    size_t count = d.Queue.size();
    if (link.Interval > 0) {
      if (now < d.NextDeadline) return;
      count = 1;
    }
    std::vector<uint8_t> chunk(d.Queue.begin(), d.Queue.begin() + std::ptrdiff_t(count));
    const ssize_t n = write(to.RelayFd, chunk.data(), chunk.size());
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EINTR) d.Queue.clear();  // the far end is gone
      return;
    }
    if (link.Trace)
      for (ssize_t i = 0; i < n; ++i)
        std::fprintf(link.Trace, "%c %02x %lld\n", d.Name, chunk[size_t(i)], (long long)(now - link.Start));
    d.Queue.erase(d.Queue.begin(), d.Queue.begin() + n);
    if (link.Interval > 0) d.NextDeadline += link.Interval;
  }
}

// Whatever each side has said goes on to the other, as far as the pace allows.
void RelayOnce(Link& link) {
  const int64_t now = NowMicros();
  ReadInto(link, link.Ends[0], link.AToB, link.BToA, now);
  ReadInto(link, link.Ends[1], link.BToA, link.AToB, now);
  WriteFrom(link, link.AToB, link.Ends[1], now);
  WriteFrom(link, link.BToA, link.Ends[0], now);
}

// The relay while the second program waits for its turn, so that nothing the first says is held up.
void RelayFor(Link& link, int64_t micros) {
  for (const int64_t until = NowMicros() + micros; NowMicros() < until;) {
    RelayOnce(link);
    usleep(1000);
  }
}

// Notes the programs that have ended; the moment of the first end goes to `firstEnded`.
void NoteEnds(Link& link, int64_t& firstEnded) {
  for (End& e : link.Ends) {
    if (e.Exited) continue;
    if (wait4(e.Pid, &e.Status, WNOHANG, &e.Usage) == e.Pid) {
      e.Exited = true;
      e.EndedAt = NowMicros();
      if (firstEnded < 0) firstEnded = e.EndedAt;
    }
  }
}

void StopPrograms(Link& link) {
  for (End& e : link.Ends) {
    if (e.Exited) continue;
    kill(e.Pid, SIGTERM);
    if (wait4(e.Pid, &e.Status, 0, &e.Usage) == e.Pid) {
      e.Exited = true;
      e.EndedAt = NowMicros();
    }
  }
}

// Waits for input, for room, or for the next paced byte; never longer than 5 ms (to see a
// program end).
void WaitForTraffic(Link& link, int64_t now) {
  int waitMs = 5;
  pollfd fds[2];
  for (int k = 0; k < 2; ++k) {
    const Direction& toHere = k == 0 ? link.BToA : link.AToB;
    short events = link.Ends[k].Closed ? 0 : POLLIN;
    if (!toHere.Queue.empty()) {
      if (link.Interval == 0 || now >= toHere.NextDeadline)
        events |= POLLOUT;
      else
        waitMs = std::min<int>(waitMs, int((toHere.NextDeadline - now + 999) / 1000));
    }
    fds[k] = pollfd{link.Ends[k].RelayFd, events, 0};
  }
  if (link.Interval > 0) {
    // Sleep to the exact deadline when it is nearer than a millisecond.
    for (const Direction* d : {&link.AToB, &link.BToA}) {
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

// The relay until both programs have ended, or the one left has lingered too long, or the time
// is up.
void RelayUntilBothEnd(Link& link, const Options& o) {
  const int64_t deadline = link.Start + int64_t(o.TimeoutSeconds) * 1000000;
  int64_t firstEnded = -1;
  for (;;) {
    const int64_t now = NowMicros();
    RelayOnce(link);
    NoteEnds(link, firstEnded);
    if (link.Ends[0].Exited && link.Ends[1].Exited) return;
    const bool lingerOver = firstEnded >= 0 && now - firstEnded > int64_t(o.LingerSeconds) * 1000000;
    if (lingerOver || now > deadline) {
      if (now > deadline) std::fprintf(stderr, "peer-link: timed out after %ld s\n", o.TimeoutSeconds);
      StopPrograms(link);
      return;
    }
    WaitForTraffic(link, now);
  }
}

// ---- The verdict ----------------------------------------------------------------------------

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// One line per program; 0 when both ended with 0.
int Judge(const Link& link) {
  bool allZero = true;
  for (int k = 0; k < 2; ++k) {
    const End& e = link.Ends[k];
    const int code = ExitCodeOf(e.Status);
    allZero &= code == 0;
    std::fprintf(stderr, "peer-link: %c exit=%d wall=%.3f user=%.3f sys=%.3f\n", k == 0 ? 'a' : 'b', code,
                 double(e.EndedAt - e.StartedAt) / 1e6, Seconds(e.Usage.ru_utime), Seconds(e.Usage.ru_stime));
  }
  return allZero ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int i = 1;
  const Options o = ParseOptions(argc, argv, i);
  Link link;
  ParseEnds(argc, argv, i, link.Ends);
  for (End& e : link.Ends)
    if (!OpenLine(e)) Usage(("cannot set up the end " + e.Kind).c_str());
  link.Trace = o.TracePath.empty() ? nullptr : std::fopen(o.TracePath.c_str(), "w");
  link.Log = open(o.LogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  link.Faults = o.Faults;
  link.Interval = o.Pace > 0 ? 1000000 / o.Pace : 0;
  link.Start = NowMicros();

  StartProgram(link.Ends[0], link.Log);
  RelayFor(link, o.StaggerMs * 1000);
  StartProgram(link.Ends[1], link.Log);
  RelayUntilBothEnd(link, o);

  if (link.Trace) std::fclose(link.Trace);
  if (link.Log >= 0) close(link.Log);
  return Judge(link);
}
