#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/dos/dos.h"

extern char** environ;

namespace {

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

[[noreturn]] void ThrowHalt(int code) { throw HaltCaught{code}; }

// Reads a child's standard output and error until both close; closes the two fds. False when
// the time ran out first (the child is then killed).
bool DrainUntilClosed(pid_t pid, int outFd, int errFd, int timeoutMs, std::string& out, std::string& err) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  bool inTime = true;
  while (open > 0) {
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      inTime = false;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  return inTime;
}

}  // namespace

// The build and source directories are compiled in; the environment may point elsewhere.
std::string BuildDir() { return EnvOr("VESKA_BUILD_DIR", VESKA_DEFAULT_BUILD_DIR); }
std::string SourceDir() { return EnvOr("VESKA_SOURCE_DIR", VESKA_DEFAULT_SOURCE_DIR); }
std::string VeskaBinary() { return EnvOr("VESKA_BIN", (BuildDir() + "/veska").c_str()); }

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    return {};

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : options.Unset) drop |= (u == name);
    for (const auto& o : options.Env) drop |= (o.substr(0, o.find('=')) == name);
    if (!drop) env.push_back(entry);
  }
  for (const auto& o : options.Env) env.push_back(o);

  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: the program must not touch the developer's terminal
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (!options.Cwd.empty() && chdir(options.Cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (!options.Stdin.empty()) {
    ssize_t ignored = write(inPipe[1], options.Stdin.data(), options.Stdin.size());
    (void)ignored;
  }
  close(inPipe[1]);

  RunResult result;
  result.TimedOut = !DrainUntilClosed(pid, outPipe[0], errPipe[0], options.TimeoutMs, result.Out, result.Err);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veska-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests may drop write permissions).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Payload(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>((i * 131 + seed * 17 + i / 256) & 0xFF);
    if (c == 0x1A) c = 0x1B;
    s[i] = static_cast<char>(c);
  }
  return s;
}

std::string Filled(std::string s) {
  s.resize((s.size() + 127) / 128 * 128, '\x1A');
  return s;
}

std::vector<uint8_t> Filled(std::vector<uint8_t> data) {
  data.resize((data.size() + 127) / 128 * 128, 0x1A);
  return data;
}

std::vector<uint8_t> XModemBlock(uint8_t number, const std::vector<uint8_t>& data, size_t from) {
  std::vector<uint8_t> b = {0x01, number, uint8_t(255 - number)};
  uint8_t sum = 0;
  for (size_t i = 0; i < 128; ++i) {
    const uint8_t d = from + i < data.size() ? data[from + i] : 0x1A;
    b.push_back(d);
    sum = uint8_t(sum + d);
  }
  b.push_back(sum);
  return b;
}

bool FileExistsOnHost(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

int AsUnprivileged(const std::function<int()>& body) {
  if (geteuid() != 0) return body();
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

HaltCatcher::HaltCatcher() {
  ResetHaltStateForTests();
  SetHaltExit(ThrowHalt);
}

HaltCatcher::~HaltCatcher() {
  SetHaltExit(nullptr);
  ResetHaltStateForTests();
}

// ---- Background -----------------------------------------------------------------------------

Background::Background(const std::string& path, const std::vector<std::string>& args,
                       const RunOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (!options.Cwd.empty() && chdir(options.Cwd.c_str()) != 0) _exit(126);
    for (const auto& u : options.Unset) unsetenv(u.c_str());
    for (const auto& e : options.Env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  pid_ = pid;
  out_ = outPipe[0];
  err_ = errPipe[0];
}

Background::~Background() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

std::string Background::ReadLine(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto nl = pendingOut_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pendingOut_.substr(0, nl);
      pendingOut_.erase(0, nl + 1);
      return line;
    }
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || out_ < 0) return "";
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[1024];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return "";
    pendingOut_.append(buf, size_t(n));
  }
}

RunResult Background::Wait(int timeoutMs) {
  RunResult result;
  result.TimedOut = !DrainUntilClosed(pid_, out_, err_, timeoutMs, pendingOut_, pendingErr_);
  out_ = err_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  result.Out = std::move(pendingOut_);
  result.Err = std::move(pendingErr_);
  return result;
}

// ---- TmuxSession ----------------------------------------------------------------------------

namespace {
const char* const kTmuxPath = "/usr/bin/tmux";
int tmuxSessions = 0;
}  // namespace

bool TmuxSession::Available() { return access(kTmuxPath, X_OK) == 0; }

TmuxSession::TmuxSession(const std::string& shellCommand, int width, int height)
    : socket_("veska-test-" + std::to_string(getpid()) + "-" + std::to_string(++tmuxSessions)) {
  Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height),
        shellCommand, ";", "set", "-g", "status", "off", ";", "set", "-g", "remain-on-exit", "on"});
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

RunResult TmuxSession::Tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {"-L", socket_});
  RunOptions o;
  o.TimeoutMs = 10000;
  o.Env = {"LANG=C.UTF-8"};  // the server reads the pane's output as UTF-8
  return RunProgram(kTmuxPath, args, o);
}

std::string TmuxSession::Screen() { return Tmux({"capture-pane", "-p", "-t", "0"}).Out; }

std::vector<std::string> TmuxSession::Lines() {
  std::vector<std::string> lines;
  std::istringstream in(Screen());
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string TmuxSession::Line(int y) {
  std::vector<std::string> lines = Lines();
  return y >= 0 && y < int(lines.size()) ? lines[size_t(y)] : "";
}

void TmuxSession::Click(int x, int y) {
  for (int button : {0, 3}) {  // press, release
    char b[3][8];
    std::snprintf(b[0], sizeof b[0], "%02x", 0x20 + button);
    std::snprintf(b[1], sizeof b[1], "%02x", 0x21 + x);
    std::snprintf(b[2], sizeof b[2], "%02x", 0x21 + y);
    Tmux({"send-keys", "-t", "0", "-H", "1b", "5b", "4d", b[0], b[1], b[2]});
  }
}

bool TmuxSession::WaitLine(int y, const std::string& expected, int timeoutMs) {
  auto rstrip = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (rstrip(Line(y)) == rstrip(expected)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TmuxSession::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::Text(const std::string& text) { Tmux({"send-keys", "-t", "0", "-l", text}); }

void TmuxSession::Escape() {
  Keys({"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

bool TmuxSession::WaitFor(const std::string& needle, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (Screen().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TmuxSession::WaitGone(const std::string& needle, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (Screen().find(needle) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TmuxSession::WaitDead(int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (Tmux({"display-message", "-p", "-t", "0", "#{pane_dead}"}).Out.find('1') != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
