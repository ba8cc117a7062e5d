// The file dialog in a real terminal: tmux runs the dialog probe, the test types and reads the
// screen.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Drives the dialog probe inside a detached tmux server and checks what a user would see.
// TmuxSession starts the server and sends it keys, and its waits poll the captured pane, since a
// key sent takes effect at some later moment. So the test waits for the expected text before it
// sends the next key. The chosen path comes back through a result file, not through the screen.
const char* const kTmux = "/usr/bin/tmux";

class TmuxSession {
 public:
  explicit TmuxSession(const std::string& command) : socket_("veska-filedlg-" + std::to_string(::getpid())) {
    // The ";" arguments chain three tmux commands into one call. With no status line the pane
    // keeps all 25 rows, and remain-on-exit leaves the last screen readable after the probe ends.
    Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", command, ";", "set", "-g",
          "status", "off", ";", "set", "-g", "remain-on-exit", "on"});
  }
  // Runs also when a failed ASSERT leaves the test early, so no server outlives it.
  ~TmuxSession() { Tmux({"kill-server"}); }

  RunResult Tmux(std::vector<std::string> args) {
    // The socket option must precede the tmux command. It selects a server of this process alone,
    // so kill-server cannot hit a user's own sessions.
    args.insert(args.begin(), {"-L", socket_});
    RunOptions o;
    o.TimeoutMs = 10000;
    return RunProgram(kTmux, args, o);
  }
  std::string Screen() { return Tmux({"capture-pane", "-p"}).Out; }
  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "0"});
    Tmux(keys);
  }
  // With -l the text goes out as characters, never looked up as key names.
  void Text(const std::string& text) { Tmux({"send-keys", "-t", "0", "-l", text}); }
  // Polls the pane until `needle` shows (at most ten seconds).
  bool WaitFor(const std::string& needle) {
    for (int i = 0; i < 500; ++i) {
      if (Screen().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitGone(const std::string& needle) {
    for (int i = 0; i < 500; ++i) {
      if (Screen().find(needle) == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string socket_;
};

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    struct stat st {};
    // An existing but still empty file does not count yet.
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(DialogInTerminal, EntersASubdirectoryGoesUpAndReturnsTheTypedName) {
  if (::access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed here";
  TempDir tmp;
  ASSERT_EQ(::mkdir(tmp.File("SUB").c_str(), 0755), 0);
  WriteFileBytes(tmp.File("SUB/X.TXT"), "x");
  WriteFileBytes(tmp.File("A.TXT"), "a");
  const std::string result = tmp.File("result");
  char real[4096];
  ASSERT_NE(::realpath(tmp.Path().c_str(), real), nullptr);
  const std::string dir = real;

  TmuxSession tmux("cd '" + dir + "' && env LANG=C.UTF-8 '" + std::string(DIALOG_PROBE) + "' '" + result + "'");
  ASSERT_TRUE(tmux.WaitFor("Text senden")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor(dir + "/*.*")) << tmux.Screen();

  tmux.Keys({"M-d"});  // to the list
  tmux.Text("S");      // a capital: the search among the directories
  ASSERT_TRUE(tmux.WaitFor("SUB/*.*")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(dir + "/SUB/*.*")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("X.TXT")) << tmux.Screen();

  tmux.Keys({"Down"});  // X.TXT, then ../
  ASSERT_TRUE(tmux.WaitFor("../*.*")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("/SUB/*.*")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor(dir + "/*.*")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("A.TXT")) << tmux.Screen();

  tmux.Keys({"M-n"});  // to the name line, whose text is selected: typing replaces it
  tmux.Text("neu.txt");
  ASSERT_TRUE(tmux.WaitFor("neu.txt")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(WaitForFile(result)) << tmux.Screen();
  // Only the bare name was typed; the directory in front shows that the dialog had really left
  // SUB.
  EXPECT_EQ(ReadFileBytes(result), "800\n" + dir + "/neu.txt\n");
}

}  // namespace
