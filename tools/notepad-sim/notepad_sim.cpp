// notepad-sim: a simulated Notepad on a pty of its own.
//
// It plays the Notepad's side of one XMODEM checksum transfer (NAK to start, 128-byte blocks,
// 0x1A fill) on the master side of a new pty. Without a command it prints the slave's path and
// waits for a program to open it; with a command it runs the command with VESKA_COMn set to the
// slave and ends when the command ends, with the command's exit code. The Notepad's view of the
// transfer goes to standard error as one line "notepad-sim: <outcome> ...".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "notepad-sim/notepad_core.h"

namespace {

const char kUsage[] =
    "usage: notepad-sim (--send FILE | --receive FILE) [options] [-- COMMAND [ARG...]]\n"
    "  --send FILE         the Notepad sends FILE to the PC\n"
    "  --receive FILE      the Notepad receives a file from the PC and stores it in FILE\n"
    "  --com N             with a command: set VESKA_COMn (1..4, default 1)\n"
    "  --baud N            pace the Notepad's bytes as on a line of N baud, 8N1 (default: unpaced)\n"
    "  --fault F           none, no-answer, late:MS, corrupt[:N], repeat[:N], nak-storm[:N[:COUNT]],\n"
    "                      cancel[:N], stray[:N[:COUNT]], crc, hang-up[:N]   (N = block, from 1)\n"
    "  --nak-interval MS   receiving: silence after which the Notepad says NAK again (default 10000)\n"
    "  --start-delay MS    receiving: the first NAK after this (default 300 with a command, else 0)\n"
    "  --timeout S         give up after S seconds (default 600)\n";

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(out);
}

bool ParseInt(const char* text, long lo, long hi, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= lo && value <= hi;
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "notepad-sim: %s\n%s", why, kUsage);
  std::exit(2);
}

struct Options {
  NotepadConfig Config;
  std::string FileName;
  int Com = 1;
  long TimeoutSeconds = 600;
  bool StartDelayGiven = false;
  std::vector<std::string> Command;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  bool roleGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    long n = 0;
    if (a == "--") {
      for (++i; i < argc; ++i) o.Command.push_back(argv[i]);
      break;
    } else if (a == "--send" || a == "--receive") {
      o.Config.Role = a == "--send" ? NotepadRole::Send : NotepadRole::Receive;
      o.FileName = value();
      roleGiven = true;
    } else if (a == "--com") {
      if (!ParseInt(value(), 1, 4, n)) Usage("--com takes 1 to 4");
      o.Com = int(n);
    } else if (a == "--baud") {
      if (!ParseInt(value(), 50, 4000000, n)) Usage("--baud takes 50 to 4000000");
      o.Config.ByteMicros = 10000000 / n;  // 8N1: ten bit times per byte
    } else if (a == "--fault") {
      auto f = NotepadParseFault(value());
      if (!f) Usage("unknown fault");
      o.Config.Fault = *f;
    } else if (a == "--nak-interval") {
      if (!ParseInt(value(), 1, 3600000, n)) Usage("--nak-interval takes milliseconds");
      o.Config.NakIntervalMicros = n * 1000;
    } else if (a == "--start-delay") {
      if (!ParseInt(value(), 0, 3600000, n)) Usage("--start-delay takes milliseconds");
      o.Config.StartDelayMicros = n * 1000;
      o.StartDelayGiven = true;
    } else if (a == "--timeout") {
      if (!ParseInt(value(), 1, 86400, o.TimeoutSeconds)) Usage("--timeout takes seconds");
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      Usage(("unknown argument " + a).c_str());
    }
  }
  if (!roleGiven) Usage("--send or --receive is required");
  using K = NotepadFaultKind;
  const K kind = o.Config.Fault.Kind;
  const bool senderOnly = kind == K::CorruptBlock || kind == K::RepeatBlock;
  const bool receiverOnly = kind == K::NakStorm || kind == K::CrcRequest;
  if (senderOnly && o.Config.Role != NotepadRole::Send) Usage("that fault needs --send");
  if (receiverOnly && o.Config.Role != NotepadRole::Receive) Usage("that fault needs --receive");
  if (o.Config.Role == NotepadRole::Send && !ReadWholeFile(o.FileName, o.Config.File))
    Usage(("cannot read " + o.FileName).c_str());
  if (!o.Command.empty() && !o.StartDelayGiven) o.Config.StartDelayMicros = 300000;
  return o;
}

struct Pty {
  int Master = -1;
  int Slave = -1;  // held open so that the master never reads a hang-up between two users
  std::string SlavePath;
};

bool OpenPty(Pty& p) {
  p.Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.Master < 0 || grantpt(p.Master) != 0 || unlockpt(p.Master) != 0) return false;
  const char* name = ptsname(p.Master);
  if (name == nullptr) return false;
  p.SlavePath = name;
  p.Slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.Slave < 0) return false;
  termios t{};
  if (tcgetattr(p.Slave, &t) != 0) return false;
  cfmakeraw(&t);
  if (tcsetattr(p.Slave, TCSANOW, &t) != 0) return false;
  const int flags = fcntl(p.Master, F_GETFL);
  return fcntl(p.Master, F_SETFL, flags | O_NONBLOCK) == 0;
}

void HangUp(Pty& p) {
  if (p.Master >= 0) close(p.Master);
  if (p.Slave >= 0) close(p.Slave);
  p.Master = p.Slave = -1;
}

pid_t StartCommand(const Options& o, const Pty& p) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the Notepad
  if (getppid() != parent) _exit(127);
  const std::string env = "VESKA_COM" + std::to_string(o.Com);
  setenv(env.c_str(), p.SlavePath.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& s : o.Command) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "notepad-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
  _exit(127);
}

// Moves what the master has and what the Notepad wants to say; false once the line is dead.
void Exchange(NotepadCore& core, Pty& p, int64_t now) {
  if (p.Master < 0) return;
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = read(p.Master, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) core.ReceiveFromPc(buf[i], now);
  }
  std::vector<uint8_t> out;
  uint8_t b = 0;
  while (core.SendToPc(b, now)) out.push_back(b);
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = write(p.Master, out.data() + done, out.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd w{p.Master, POLLOUT, 0};
      poll(&w, 1, 10);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (core.HungUp()) HangUp(p);
}

// To the microsecond: at 4800 baud a byte is due every 2083 us, and a wait rounded up to whole
// milliseconds would make a 3 ms line of it.
timespec WaitTimeout(const NotepadCore& core, int64_t now) {
  constexpr int64_t kMaxWaitMicros = 20000;
  const auto due = core.NextDueMicros();
  const int64_t left = due ? std::clamp<int64_t>(*due - now, 0, kMaxWaitMicros) : kMaxWaitMicros;
  return timespec{time_t(left / 1000000), long(left % 1000000) * 1000};
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  Pty pty;
  if (!OpenPty(pty)) {
    std::fprintf(stderr, "notepad-sim: cannot create a pty: %s\n", std::strerror(errno));
    return 2;
  }
  NotepadCore core(o.Config);
  const int64_t start = NowMicros();
  const int64_t deadline = start + int64_t(o.TimeoutSeconds) * 1000000;

  pid_t child = -1;
  if (o.Command.empty()) {
    std::printf("%s\n", pty.SlavePath.c_str());
    std::fflush(stdout);
  } else {
    child = StartCommand(o, pty);
  }

  int childStatus = 0;
  bool childDone = child < 0;
  int64_t doneAt = -1;
  for (;;) {
    const int64_t now = NowMicros();
    Exchange(core, pty, now);
    if (!childDone && waitpid(child, &childStatus, WNOHANG) == child) {
      childDone = true;
      Exchange(core, pty, NowMicros());
      break;
    }
    if (child < 0 && (core.Outcome() != NotepadOutcome::Running || pty.Master < 0)) {
      // Give the PC a moment to read the last answer before the pty goes away.
      if (doneAt < 0) doneAt = now;
      if (!core.NextDueMicros() && now - doneAt > 1000000) break;
    }
    if (now > deadline) {
      std::fprintf(stderr, "notepad-sim: timed out after %ld s\n", o.TimeoutSeconds);
      if (child > 0 && !childDone) {
        kill(child, SIGTERM);
        waitpid(child, &childStatus, 0);
      }
      break;
    }
    if (pty.Master >= 0) {
      pollfd r{pty.Master, POLLIN, 0};
      const timespec wait = WaitTimeout(core, NowMicros());
      ppoll(&r, 1, &wait, nullptr);
    } else {
      usleep(10000);
    }
  }

  if (o.Config.Role == NotepadRole::Receive && !WriteWholeFile(o.FileName, core.Received()))
    std::fprintf(stderr, "notepad-sim: cannot write %s\n", o.FileName.c_str());
  std::string pace;
  if (core.DataPhaseMicros() > 0) {
    char text[96];
    const double seconds = double(core.DataPhaseMicros()) / 1e6;
    std::snprintf(text, sizeof text, ", data phase %.3f s (%.1f B/s)", seconds,
                  double(core.BlocksAcked()) * 128 / seconds);
    pace = text;
  }
  std::fprintf(stderr, "notepad-sim: %s, %d blocks sent, %d acknowledged%s\n",
               NotepadOutcomeName(core.Outcome()).c_str(), core.BlocksSent(), core.BlocksAcked(), pace.c_str());
  HangUp(pty);
  if (child > 0) {
    if (WIFEXITED(childStatus)) return WEXITSTATUS(childStatus);
    return 128 + (WIFSIGNALED(childStatus) ? WTERMSIG(childStatus) : 0);
  }
  return core.Outcome() == NotepadOutcome::Complete ? 0 : 1;
}
