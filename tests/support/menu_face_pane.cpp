/*
 * Runs the menu face from a shell line in a tmux pane and drives it by key names, with the route
 * to an entry taken from MenuWay. The shell line leaves files in the test's directory, and the
 * waiting helpers poll for these to learn that the program has ended. IdlePort supplies a pty
 * device for the port setting and must outlive the program that uses it.
 */
#include "menu_face_pane.h"

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "menu_path.h"

std::string MenuFaceInPane(const TempDir& dir, const std::string& env, const std::string& after) {
  // If cd or stty fails, the program is skipped and rc.txt gets that failure's code.
  std::string line = "cd '" + dir.Path() + "' && stty -g > stty.before && env LANG=C.UTF-8 " + env + " '" +
                     VeskaBinary() + "'; echo $? > rc.next; stty -g > stty.next; mv rc.next rc.txt; " +
                     "mv stty.next stty.after";
  return after.empty() ? line : line + "; " + after;
}

void PastTheAboutBox(TmuxSession& tmux) {
  ASSERT_TRUE(tmux.WaitFor("Information")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Information")) << tmux.Screen();
}

void HighlightEntry(TmuxSession& tmux, const std::vector<std::string>& labels) {
  std::vector<std::string> keys;
  for (MenuKey k : MenuWay(labels)) {
    switch (k) {
      case MenuKey::Menu: keys.push_back("F10"); break;
      case MenuKey::Right: keys.push_back("Right"); break;
      case MenuKey::Down: keys.push_back("Down"); break;
      case MenuKey::Enter: keys.push_back("Enter"); break;
    }
  }
  tmux.Keys(keys);
}

void OpenEntry(TmuxSession& tmux, const std::vector<std::string>& labels) {
  HighlightEntry(tmux, labels);
  tmux.Keys({"Enter"});
}

void ExpectTerminalRestored(const TempDir& dir) {
  // stty.after is renamed after rc.txt, so seeing rc.txt is not enough; this polls for about 6
  // seconds.
  for (int i = 0; i < 300 && !FileExistsOnHost(dir.File("stty.after")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Keeps two empty results from passing as equal.
  EXPECT_FALSE(ReadFileBytes(dir.File("stty.before")).empty());
  EXPECT_EQ(ReadFileBytes(dir.File("stty.after")), ReadFileBytes(dir.File("stty.before")));
}

void WaitForPaneFile(const std::string& path) {
  // Gives up silently after about 10 seconds, so the caller must check the file.
  for (int i = 0; i < 500 && !FileExistsOnHost(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void PaneBytes(TmuxSession& tmux, const std::string& bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "0", "-H"};
  // Unsigned, so that 0x81 prints as "81" and not sign-extended.
  for (unsigned char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", c);
    args.push_back(hex);
  }
  tmux.Tmux(args);
}

// The Notepad's first NAK comes long before the menu face opens the port, which drops what waits
// there; a NAK every second instead of every ten starts the transfer without a real window.
std::vector<std::string> NotepadReceivingArgs(const std::string& file) {
  return {"--receive", file, "--timeout", "120", "--nak-interval", "1000"};
}

IdlePort::IdlePort() {
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
  // The name must be read while the slave is still open.
  device_ = ttyname(slave);
  close(slave);
}

IdlePort::~IdlePort() {
  if (master_ >= 0) close(master_);
}
