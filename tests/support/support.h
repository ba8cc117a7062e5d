// Helpers shared by the test suite.
//
//   RunProgram      runs a built program in a session of its own, with optional pty terminal
//   VeskaBinary     the built veska executable
//   TempDir         a scratch directory removed at the end of the test
//   HaltCatcher     in-process tests: Halt throws HaltCaught instead of ending the process
//   ReadFileBytes, WriteFileBytes
//   Eventually      polls a condition until it holds or the time is up
//   XModemBlock     the block that carries transfer data (Payload and Filled: veska_support)
//
// The host helpers below them (clock, ptys, child programs, test data) are veska_support's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/veska_support.h"

struct RunResult {
  int ExitCode = -1;  // -1 when killed by a signal
  int Signal = 0;
  bool TimedOut = false;
  std::string Out;
  std::string Err;
};

struct RunOptions {
  std::vector<std::string> Env;  // NAME=value, added to (or replacing in) the test's environment
  std::vector<std::string> Unset;  // names removed from the environment
  std::string Cwd;
  std::string Stdin;
  int TimeoutMs = 60000;
};

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options = {});

std::string VeskaBinary();
std::string NotepadSimBinary();  // the built simulated Notepad
std::string FindOnPath(const std::string& program);  // "" when PATH has no such program
// A python3 that imports `module`: the first on PATH, else the system's (Debian's python3-*
// packages belong to it); "" for none.
std::string PythonWithModule(const std::string& module);
std::string BuildDir();
std::string SourceDir();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExistsOnHost(const std::string& path);
// The names in a folder (without . and ..), sorted: what a run left there.
std::vector<std::string> FolderNames(const std::string& path);

// Polls `probe` every 20 ms until it is true; false after `timeoutMs`.
bool Eventually(const std::function<bool()>& probe, int timeoutMs = 15000);

// One checksum block as it travels: SOH, number, complement, 128 data bytes from `from` (0x1A
// past the end), checksum.
std::vector<uint8_t> XModemBlock(uint8_t number, const std::vector<uint8_t>& data, size_t from = 0);

// Runs `body` in a child process as a user without privileges ("nobody" when the tests run as
// root, who may read and write everything) and gives its result: what `body` returned, 99 when
// the user could not be changed, 100 when the child did not end normally.
int AsUnprivileged(const std::function<int()>& body);

struct HaltCaught {
  int Code;
};

// While alive, Halt ends by throwing HaltCaught (after running the chain and the undo list).
class HaltCatcher {
 public:
  HaltCatcher();
  ~HaltCatcher();
};

// A program running beside the test (a simulated Notepad, a peer), in a session of its own.
// It is killed when the object goes.
class Background {
 public:
  Background(const std::string& path, const std::vector<std::string>& args, const RunOptions& options = {});
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // The next line of its standard output ("" when none came within the time).
  std::string ReadLine(int timeoutMs = 10000);
  // Waits for its end; the output not read yet is in Out and Err.
  RunResult Wait(int timeoutMs = 60000);
  bool Running() const { return pid_ > 0; }

 private:
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pendingOut_;
  std::string pendingErr_;
};

// A real terminal: a tmux server of the test's own running one pane of 80 x 25 (no status bar,
// the pane kept after its command ends).
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& shellCommand, int width = 80, int height = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  static bool Available();
  RunResult Tmux(std::vector<std::string> args);
  std::string Screen();                           // capture-pane -p, UTF-8
  std::string ScreenWithAttributes();             // the same with colours and attributes (-e)
  std::vector<std::string> Lines();               // the same, line by line
  std::string Line(int y);
  void Keys(const std::vector<std::string>& keys);  // send-keys by name ("Enter", "F10", "M-x")
  void Text(const std::string& text);              // send-keys -l
  // A lone Escape, followed by a pause longer than the escape delay.
  void Escape();
  // A click of the left button on a cell (0-based), as X10 mouse bytes.
  void Click(int x, int y);
  // Polls the pane until `needle` shows (or is gone); false after `timeoutMs`.
  bool WaitFor(const std::string& needle, int timeoutMs = 10000);
  // Polls until any of `needles` shows; false after `timeoutMs`.
  bool WaitForAny(const std::vector<std::string>& needles, int timeoutMs = 10000);
  bool WaitGone(const std::string& needle, int timeoutMs = 10000);
  // Polls until line `y` reads `expected` (blanks at the end ignored).
  bool WaitLine(int y, const std::string& expected, int timeoutMs = 10000);
  // The pane's command has ended.
  bool WaitDead(int timeoutMs = 10000);

 private:
  std::string socket_;
};
