// Helpers of the reliability tests.
//
//   PtyNotepad        the Notepad's side of a transfer on a pty of its own, run by the test
//                     itself, so that the test knows how far the transfer has come
//   PaneCommand       a command line for a tmux pane that notes its pid, exit code and stty
//   InDir             options for a run of the program in `dir`, with no COM port set but `env`
#pragma once

#include <termios.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "notepad-sim/notepad_core.h"
#include "support/veska_support.h"

class PtyNotepad {
 public:
  explicit PtyNotepad(NotepadConfig config);
  ~PtyNotepad();
  PtyNotepad(const PtyNotepad&) = delete;
  PtyNotepad& operator=(const PtyNotepad&) = delete;

  bool Ready() const { return pty_.Slave >= 0; }
  const std::string& SlavePath() const { return pty_.SlavePath; }
  // The slave's settings as the program found them and as they are now.
  const termios& SettingsBefore() const { return before_; }
  termios SettingsNow() const;
  // Polls until the Notepad has sent (or, receiving, acknowledged) `blocks` blocks.
  bool WaitForBlocks(int blocks, int timeoutMs);
  // Polls until the Notepad's transfer has ended.
  bool WaitForEnd(int timeoutMs);
  NotepadOutcome Outcome();
  std::string Received();
  // Everything the program has said on the line so far.
  std::string FromPc();

 private:
  void Run();
  NotepadCore core_;
  PtyPair pty_;
  termios before_{};
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A pane command that runs `program args` in `dir` with `env` (NAME=value ...), noting
// stty.before, pid.txt (the program's own pid), rc.txt (its exit code) and stty.after. With
// `redirect`, standard output and error go to out.txt and err.txt.
std::string PaneCommand(const std::string& dir, const std::string& env, const std::string& program,
                        const std::string& args, bool redirect);


struct RunOptions;
class TempDir;
RunOptions InDir(const TempDir& dir, std::vector<std::string> env = {}, int timeoutMs = 120000);
