/*
 * Wraps POSIX calls for time, ptys, child processes and fd input and output, and generates byte
 * patterns for tests. A child's life runs through Spawn, which builds arguments, environment and
 * pipes before it forks, then through Drain or DrainUntilClosed, which collect output, and
 * ExitCodeOf, which turns a wait status into one number. Waiting for the child's pid is left to
 * the caller. An fd of -1 means "none" throughout, and closing code relies on that to skip what
 * was never opened.
 */
#include "support/veska_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

// ---- The clock ------------------------------------------------------------------------------

int64_t NowMicros() {
  // Seconds are widened to 64 bits before the multiplication; nanoseconds are cut, not rounded, so
  // 2 s and 1500 ns give 2000001.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// ---- Ptys and ttys --------------------------------------------------------------------------

PtyPair::~PtyPair() { Close(); }

// The source is left with -1 in both fds, so its destructor closes nothing that now belongs here.
PtyPair::PtyPair(PtyPair&& other) noexcept
    : Master(std::exchange(other.Master, -1)),
      Slave(std::exchange(other.Slave, -1)),
      SlavePath(std::move(other.SlavePath)) {}

PtyPair& PtyPair::operator=(PtyPair&& other) noexcept {
  // Without this test a self-move would close the very fds it is meant to keep.
  if (this != &other) {
    Close();
    Master = std::exchange(other.Master, -1);
    Slave = std::exchange(other.Slave, -1);
    SlavePath = std::move(other.SlavePath);
  }
  return *this;
}

void PtyPair::Close() {
  if (Slave >= 0) close(Slave);
  if (Master >= 0) close(Master);
  Master = Slave = -1;
}

bool PtyOpen(PtyPair& pty, unsigned flags) {
  pty.Close();
  // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
  const int masterFlags = O_RDWR | O_NOCTTY | O_CLOEXEC | (flags & kPtyMasterNonBlocking ? O_NONBLOCK : 0);
  pty.Master = posix_openpt(masterFlags);
  const char* name = nullptr;
  // The slave can be opened only after grantpt and unlockpt, hence the order. ptsname returns a
  // static buffer, so the name is copied into SlavePath below.
  if (pty.Master < 0 || grantpt(pty.Master) != 0 || unlockpt(pty.Master) != 0 ||
      (name = ptsname(pty.Master)) == nullptr) {
    pty.Close();
    return false;
  }
  pty.SlavePath = name;
  // Returns before the slave is touched, so kPtyRaw and kPtySlaveNonBlocking have no effect
  // together with kPtyNoSlave.
  if (flags & kPtyNoSlave) return true;
  pty.Slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | (flags & kPtySlaveNonBlocking ? O_NONBLOCK : 0));
  if (pty.Slave < 0 || ((flags & kPtyRaw) && !MakeRaw(pty.Slave))) {
    pty.Close();
    return false;
  }
  return true;
}

bool MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// ---- Child programs -------------------------------------------------------------------------

namespace {

// This process's environment with the changes of `changes` (NAME=value sets, NAME removes).
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    // Whole names are compared, up to the '=', so a change to PATH leaves PATHX alone.
    for (const std::string& c : changes) changed |= c.substr(0, c.find('=')) == name;
    if (!changed) env.push_back(entry);
  }
  // "NAME=" sets an empty value, while "NAME" without '=' was dropped above and is not added back.
  for (const std::string& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

// The pointers lead into the strings themselves, so `strings` must outlive the result and stay
// unmodified. The closing null is the end mark that exec expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

void ClosePipe(int p[2]) {
  for (int i = 0; i < 2; ++i)
    if (p[i] >= 0) close(p[i]);
}

// In the child: standard fd `target` from `how` (a kSpawn value or an fd), `pipeEnd` its pipe.
void Connect(int target, int how, int pipeEnd) {
  if (how == kSpawnInherit) return;
  // Copies fd 1 as it stands now, so standard output must be connected before standard error.
  if (how == kSpawnToOut) {
    dup2(1, target);
  } else if (how == kSpawnPipe) {
    dup2(pipeEnd, target);
  } else if (how == kSpawnNull) {
    const int devNull = open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
    // open may return `target` itself if that fd was closed; then it is already in place and must
    // not be closed.
    if (devNull >= 0 && devNull != target) {
      dup2(devNull, target);
      close(devNull);
    }
  } else if (how != target) {
    dup2(how, target);
  } else {
    fcntl(target, F_SETFD, 0);  // the fd itself, kept across exec
  }
}

[[noreturn]] void RunInChild(const SpawnOptions& o, pid_t parent, int inPipe[2], int outPipe[2], int errPipe[2],
                             char* const* argv, char* const* envp) {
  if (o.DieWithParent) {
    // The parent may have died before prctl took effect, and no signal would then come; a changed
    // getppid reveals that.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
  }
  if (o.NewSession) {
    // Only a session leader without a controlling terminal can acquire one by opening a tty, so
    // setsid comes first. Closing `t` does not give the terminal up.
    setsid();
    if (!o.ControllingTerminal.empty()) {
      const int t = open(o.ControllingTerminal.c_str(), O_RDWR);  // a session leader's first tty is its own
      if (t < 0) _exit(126);
      close(t);
    }
  }
  Connect(0, o.In, inPipe[0]);
  Connect(1, o.Out, outPipe[1]);
  Connect(2, o.Err, errPipe[1]);
  // Comes after the terminal is opened, so a relative terminal path is resolved in the old
  // directory, but a relative program path in the new one.
  if (!o.Cwd.empty() && chdir(o.Cwd.c_str()) != 0) _exit(126);
  if (o.SearchPath)
    execvpe(argv[0], argv, envp);
  else
    execve(argv[0], argv, envp);
  // Reached only when exec failed. _exit skips exit handlers and the stdio buffers copied from the
  // parent by fork.
  if (!o.Who.empty()) std::fprintf(stderr, "%s: cannot run %s: %s\n", o.Who.c_str(), argv[0], std::strerror(errno));
  _exit(127);
}

}  // namespace

Child Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return {};
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  // Evaluation stops at the first failure; pipes not yet made still hold -1 and ClosePipe passes
  // over them.
  if ((options.In == kSpawnPipe && pipe2(inPipe, O_CLOEXEC) != 0) ||
      (options.Out == kSpawnPipe && pipe2(outPipe, O_CLOEXEC) != 0) ||
      (options.Err == kSpawnPipe && pipe2(errPipe, O_CLOEXEC) != 0)) {
    ClosePipe(inPipe);
    ClosePipe(outPipe);
    ClosePipe(errPipe);
    return {};
  }
  // Everything the child needs is made here: between fork and exec nothing allocates.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChangedEnvironment(options.Env);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) RunInChild(options, parent, inPipe, outPipe, errPipe, argp.data(), envp.data());
  Child c;
  c.Pid = pid;
  // The child's ends must be closed here: while this process held a write end of Out or Err,
  // reading would never reach end of file.
  if (inPipe[0] >= 0) close(inPipe[0]);
  if (outPipe[1] >= 0) close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  c.In = inPipe[1];
  c.Out = outPipe[0];
  c.Err = errPipe[0];
  if (pid < 0) {
    for (int* fd : {&c.In, &c.Out, &c.Err})
      if (*fd >= 0) close(*fd);
    return {};
  }
  // Only the reading ends change; the child's writing ends still block when a pipe is full.
  if (options.NonBlockingPipes) {
    if (c.Out >= 0) SetNonBlocking(c.Out);
    if (c.Err >= 0) SetNonBlocking(c.Err);
  }
  return c;
}

void Drain(int& fd, std::string& into) {
  if (fd < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, size_t(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    } else {
      close(fd);
      fd = -1;
      return;
    }
  }
}

bool DrainUntilClosed(pid_t pid, int out, int err, int timeoutMs, std::string& outText, std::string& errText) {
  // One deadline covers the whole loop, so a child that keeps writing cannot extend it.
  const int64_t deadline = NowMicros() + int64_t(timeoutMs) * 1000;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = (out >= 0) + (err >= 0);
  bool inTime = true;
  while (open > 0) {
    const int64_t left = (deadline - NowMicros()) / 1000;
    // Less than a whole millisecond left rounds to 0 and counts as expired. The killed child still
    // has to be waited for by the caller.
    if (left <= 0) {
      inTime = false;
      if (pid > 0) kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, int(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // poll ignores negative fds, so a closed stream stays in the array harmlessly. POLLHUP also
      // leads to a read, since data may remain before the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? outText : errText).append(buf, size_t(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  return inTime;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n > 0) {
      p += n;
      size -= size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd w{fd, POLLOUT, 0};
      poll(&w, 1, 10);
    } else {
      return false;
    }
  }
  return true;
}

int ExitCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // Signal 9 gives 137.
  return 128 + (WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0);
}

// ---- Test data ------------------------------------------------------------------------------

std::string Payload(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    // 131 is odd, so any 256 consecutive steps of i * 131 cover all byte values; i / 256 shifts
    // each block, so with seed 0 byte 0 is 0 and byte 256 is 1.
    unsigned char c = static_cast<unsigned char>((i * 131 + seed * 17 + i / 256) & 0xFF);
    if (c == 0x1A) c = 0x1B;
    s[i] = static_cast<char>(c);
  }
  return s;
}

std::string Filled(std::string s) {
  // Rounds up: 129 bytes become 256, while 0 and 128 stay as they are.
  s.resize((s.size() + 127) / 128 * 128, '\x1A');
  return s;
}

std::vector<uint8_t> Filled(std::vector<uint8_t> data) {
  data.resize((data.size() + 127) / 128 * 128, 0x1A);
  return data;
}
