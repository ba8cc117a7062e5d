/*
 * Starts programs for tests, collects their output and how they ended, and drives a tmux pane as a
 * terminal. A run goes through Spawn, DrainUntilClosed and Finish; Background splits that path in
 * two, so that a test can read lines while the program still runs. TmuxSession performs each
 * action as a separate tmux client started with RunProgram, so a screen is a snapshot and its
 * waits capture it again and again. Smaller helpers deal with files, privileges and the halt hook.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/dos/dos.h"

namespace {

// The fallback counts only when the variable is absent; one that is set but empty gives "".
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

[[noreturn]] void ThrowHalt(int code) { throw HaltCaught{code}; }

}  // namespace

// The build and source directories are compiled in; the environment may point elsewhere.
std::string BuildDir() { return EnvOr("VESKA_BUILD_DIR", VESKA_DEFAULT_BUILD_DIR); }
std::string SourceDir() { return EnvOr("VESKA_SOURCE_DIR", VESKA_DEFAULT_SOURCE_DIR); }
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && FileExistsOnHost(dir + "/" + program)) return dir + "/" + program;
  return "";
}

std::string PythonWithModule(const std::string& module) {
  // The import is really run, since only exit code 0 shows that this interpreter can load the
  // module. An empty first candidate (no python3 on PATH) is skipped.
  for (const std::string& python : {FindOnPath("python3"), std::string("/usr/bin/python3")})
    if (!python.empty() && FileExistsOnHost(python) && RunProgram(python, {"-c", "import " + module}).ExitCode == 0)
      return python;
  return "";
}

std::string NotepadSimBinary() { return BuildDir() + "/notepad-sim"; }

std::string VeskaBinary() { return EnvOr("VESKA_BIN", (BuildDir() + "/veska").c_str()); }

namespace {

// The test's changes to the environment, in the form Spawn takes them.
std::vector<std::string> EnvironmentChanges(const RunOptions& options) {
  std::vector<std::string> changes = options.Unset;
  changes.insert(changes.end(), options.Env.begin(), options.Env.end());
  return changes;
}

// Reaps the child, so it may be called only once for a pid. Exit code 3 gives ExitCode 3 and
// Signal 0; death by SIGKILL leaves ExitCode at -1 and gives Signal 9.
RunResult Finish(pid_t pid, bool inTime, std::string out, std::string err) {
  RunResult result;
  result.TimedOut = !inTime;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  result.Out = std::move(out);
  result.Err = std::move(err);
  return result;
}

std::vector<std::string> Command(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The directory and environment of a run, as the spawn takes them.
SpawnOptions SpawnIn(const RunOptions& options) {
  SpawnOptions o;
  o.Cwd = options.Cwd;
  o.Env = EnvironmentChanges(options);
  return o;
}

}  // namespace

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options) {
  const std::vector<std::string> argv = Command(path, args);
  SpawnOptions o = SpawnIn(options);
  o.In = kSpawnPipe;  // no controlling terminal: the program must not touch the developer's terminal
  Child c = Spawn(argv, o);
  // A failed spawn gives the default result: ExitCode -1 with Signal 0 and TimedOut false.
  if (c.Pid < 0) return {};
  WriteAll(c.In, options.Stdin.data(), options.Stdin.size());
  // Closing the write end is what gives the program end of file; one that reads its input to the
  // end would otherwise keep waiting.
  close(c.In);
  std::string out, err;
  const bool inTime = DrainUntilClosed(c.Pid, c.Out, c.Err, options.TimeoutMs, out, err);
  return Finish(c.Pid, inTime, std::move(out), std::move(err));
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veska-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
  // The error_code overloads report failures here instead of throwing out of the destructor.
  std::error_code ec;
  // Make everything removable again (tests may drop write permissions).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // This comes before the increment that enters a directory: without its owner rights the
    // directory could not be listed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives "", just like an empty one.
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

std::vector<uint8_t> XModemBlock(uint8_t number, const std::vector<uint8_t>& data, size_t from) {
  std::vector<uint8_t> b = {0x01, number, uint8_t(255 - number)};
  uint8_t sum = 0;
  // With 130 bytes of data and `from` 128, two bytes come from the data and 126 are filler. The
  // sum covers these 128 bytes modulo 256 and leaves out the header; a block of nothing but filler
  // sums to 3328, which is 0.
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
  // stat follows links and accepts directories too, so a link whose target is gone counts as
  // absent.
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

bool Eventually(const std::function<bool()>& probe, int timeoutMs) {
  const int64_t end = NowMicros() + int64_t(timeoutMs) * 1000;
  while (NowMicros() < end) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look after the deadline catches a condition that came true during the last sleep, and
  // gives a timeout of 0 one probe.
  return probe();
}

int AsUnprivileged(const std::function<int()>& body) {
  // Without root, `body` runs in the test's own process, so its side effects in memory stay; in
  // the forked child they are lost.
  if (geteuid() != 0) return body();
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    // _exit skips the exit handlers and buffered output inherited from the test process. Only the
    // low 8 bits of the result reach the parent, so 256 would read as 0.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Catchers must not be nested: the destructor sets the hook to nullptr rather than to the previous
// one, so the end of an inner catcher disarms the outer one.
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
  // Only Cwd, Env and Unset of the options have an effect here; Stdin and TimeoutMs are not used.
  Child c = Spawn(Command(path, args), SpawnIn(options));
  pid_ = c.Pid;
  out_ = c.Out;
  err_ = c.Err;
}

Background::~Background() {
  // After Wait pid_ is -1, so a pid already reaped, which the system may have given to another
  // process, is not killed.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

std::string Background::ReadLine(int timeoutMs) {
  const int64_t deadline = NowMicros() + int64_t(timeoutMs) * 1000;
  for (;;) {
    // The buffer is searched before the pipe, as one read may bring several lines: after "a\nb\n"
    // this call returns "a" and the next one "b" without reading.
    auto nl = pendingOut_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pendingOut_.substr(0, nl);
      pendingOut_.erase(0, nl + 1);
      return line;
    }
    const int left = int((deadline - NowMicros()) / 1000);
    // An empty line also gives "", so the result alone does not tell it from a timeout. An
    // unfinished line stays in pendingOut_ for a later call or for Wait.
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
  const bool inTime = DrainUntilClosed(pid_, out_, err_, timeoutMs, pendingOut_, pendingErr_);
  out_ = err_ = -1;
  RunResult result = Finish(pid_, inTime, std::move(pendingOut_), std::move(pendingErr_));
  pid_ = -1;
  return result;
}

// ---- TmuxSession ----------------------------------------------------------------------------

namespace {
const char* const kTmuxPath = "/usr/bin/tmux";
int tmuxSessions = 0;
}  // namespace

bool TmuxSession::Available() { return access(kTmuxPath, X_OK) == 0; }

// The process id keeps the sockets of parallel test programs apart, the counter those of sessions
// within one program.
TmuxSession::TmuxSession(const std::string& shellCommand, int width, int height)
    : socket_("veska-test-" + std::to_string(getpid()) + "-" + std::to_string(++tmuxSessions)) {
  // The empty configuration keeps the user's settings out. Each ";" argument separates tmux
  // commands, so one client call creates the session and sets its options.
  Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height),
        shellCommand, ";", "set", "-g", "status", "off", ";", "set", "-g", "remain-on-exit", "on"});
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

RunResult TmuxSession::Tmux(std::vector<std::string> args) {
  // -L is an option of tmux itself and must stand before the command name; it directs every call
  // to this session's server.
  args.insert(args.begin(), {"-L", socket_});
  RunOptions o;
  o.TimeoutMs = 10000;
  o.Env = {"LANG=C.UTF-8"};  // the server reads the pane's output as UTF-8
  return RunProgram(kTmuxPath, args, o);
}

std::string TmuxSession::Screen() { return Tmux({"capture-pane", "-p", "-t", "0"}).Out; }

std::string TmuxSession::ScreenWithAttributes() { return Tmux({"capture-pane", "-p", "-e", "-t", "0"}).Out; }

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
  // X10 bytes are offset by 0x20 and count cells from 1, hence 0x21 for 0-based coordinates. A
  // press on cell (0, 0) sends 1b 5b 4d 20 21 21, and the release has 23 as its button byte.
  // Columns and rows up to 222 fit in a byte.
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
  return Eventually([&] { return rstrip(Line(y)) == rstrip(expected); }, timeoutMs);
}

void TmuxSession::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

// With -l the text is typed literally: "Enter" arrives as five letters, whereas Keys would press
// the key.
void TmuxSession::Text(const std::string& text) { Tmux({"send-keys", "-t", "0", "-l", text}); }

void TmuxSession::Escape() {
  Keys({"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

bool TmuxSession::WaitFor(const std::string& needle, int timeoutMs) {
  return Eventually([&] { return Screen().find(needle) != std::string::npos; }, timeoutMs);
}

bool TmuxSession::WaitForAny(const std::vector<std::string>& needles, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    // One capture serves all needles, so they are judged against the same screen.
    const std::string screen = Screen();
    for (const std::string& needle : needles)
      if (screen.find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TmuxSession::WaitGone(const std::string& needle, int timeoutMs) {
  return Eventually([&] { return Screen().find(needle) == std::string::npos; }, timeoutMs);
}

bool TmuxSession::WaitDead(int timeoutMs) {
  // The pane can still be asked after its command has ended because the constructor turned on
  // remain-on-exit.
  return Eventually(
      [&] { return Tmux({"display-message", "-p", "-t", "0", "#{pane_dead}"}).Out.find('1') != std::string::npos; },
      timeoutMs);
}
