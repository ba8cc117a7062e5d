// The menu face in a tmux pane: the steps the terminal suites share.
//
//   MenuFaceInPane         the shell line that runs veska's menu face in `dir`, with the pane's
//                          terminal settings noted before and after and the exit code in rc.txt
//                          (each file put in place whole), then `after`
//   PastTheAboutBox        the start-up box closed with Enter
//   HighlightEntry         the menus closed: the menu entry at `labels` highlighted, as
//                          menu_path.h finds it; OpenEntry: and chosen with Enter
//   ExpectTerminalRestored the settings after the end are the settings before
//   WaitForPaneFile        polls until the pane's shell has put a file in place (rc.txt)
//   PaneBytes              raw bytes into the pane, as a terminal sends them
//   NotepadReceivingArgs   notepad-sim's arguments for a Notepad that waits for a file from the
//                          menu face
//   IdlePort               a pty that stands for a port the menu face can use (the test holds
//                          its other side; nothing is ever said on it)
//   MenuFacePaneTest       a test that skips without tmux or the simulated Notepad
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

std::string MenuFaceInPane(const TempDir& dir, const std::string& env, const std::string& after = "");
void PastTheAboutBox(TmuxSession& tmux);
void HighlightEntry(TmuxSession& tmux, const std::vector<std::string>& labels);
void OpenEntry(TmuxSession& tmux, const std::vector<std::string>& labels);
void ExpectTerminalRestored(const TempDir& dir);
void WaitForPaneFile(const std::string& path);
void PaneBytes(TmuxSession& tmux, const std::string& bytes);
std::vector<std::string> NotepadReceivingArgs(const std::string& file);

class IdlePort {
 public:
  IdlePort();
  ~IdlePort();
  IdlePort(const IdlePort&) = delete;
  IdlePort& operator=(const IdlePort&) = delete;
  const std::string& Device() const { return device_; }
  std::string Env() const { return "VESKA_COM1=" + device_; }  // for MenuFaceInPane

 private:
  int master_ = -1;
  std::string device_;
};

class MenuFacePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed here";
    if (!FileExistsOnHost(NotepadSimBinary())) GTEST_SKIP() << "notepad-sim is not built";
  }
};
