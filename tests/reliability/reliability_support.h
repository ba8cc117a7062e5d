// Helpers of the reliability tests.
//
//   PtyNotepad        the Notepad's side of a transfer on a pty of its own, run by the test
//                     itself, so that the test knows how far the transfer has come
//   PaneCommand       a command line for a tmux pane that notes its pid, exit code and stty
//   Payload, Filled   test data without 0x1A, and the same filled up to whole blocks
#pragma once

#include <termios.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "notepad-sim/notepad_core.h"

class PtyNotepad {
 public:
  explicit PtyNotepad(NotepadConfig config);
  ~PtyNotepad();
  PtyNotepad(const PtyNotepad&) = delete;
  PtyNotepad& operator=(const PtyNotepad&) = delete;

  bool Ready() const { return slave_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }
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
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  termios before_{};
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool SameSettings(const termios& a, const termios& b);

// A pane command that runs `program args` in `dir` with `env` (NAME=value ...), noting
// stty.before, pid.txt (the program's own pid), rc.txt (its exit code) and stty.after. With
// `redirect`, standard output and error go to out.txt and err.txt.
std::string PaneCommand(const std::string& dir, const std::string& env, const std::string& program,
                        const std::string& args, bool redirect);


// Polls `probe` for at most `ms` milliseconds.
bool Eventually(const std::function<bool()>& probe, int ms = 15000);
