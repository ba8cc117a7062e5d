// The file dialog in a real terminal: tmux runs the dialog probe, the test types and reads the
// screen.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"

namespace {


bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(DialogInTerminal, EntersASubdirectoryGoesUpAndReturnsTheTypedName) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed here";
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
  EXPECT_EQ(ReadFileBytes(result), "800\n" + dir + "/neu.txt\n");
}

}  // namespace
