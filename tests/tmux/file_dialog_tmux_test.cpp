// The file dialog in a real terminal: tmux runs the dialog probe, the test types and reads the
// screen.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"

namespace {


// Polls 500 times at 20 ms, so it gives up after about ten seconds. A size above zero is required
// because the probe's fopen creates the file empty before anything is written; existence alone
// could let the caller read too early.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Each key is followed by a wait for the text it must bring up, so the next key cannot arrive
// before the dialog has caught up. The typed neu.txt is never created: the dialog has to return a
// name that does not exist yet.
TEST(DialogInTerminal, EntersASubdirectoryGoesUpAndReturnsTheTypedName) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed here";
  TempDir tmp;
  ASSERT_EQ(::mkdir(tmp.File("SUB").c_str(), 0755), 0);
  WriteFileBytes(tmp.File("SUB/X.TXT"), "x");
  WriteFileBytes(tmp.File("A.TXT"), "a");
  const std::string result = tmp.File("result");
  char real[4096];
  // Links in the temporary path are resolved first, since the same string is expected on the
  // screen and in the result file.
  ASSERT_NE(::realpath(tmp.Path().c_str(), real), nullptr);
  const std::string dir = real;

  TmuxSession tmux("cd '" + dir + "' && env LANG=C.UTF-8 '" + std::string(DIALOG_PROBE) + "' '" + result + "'");
  ASSERT_TRUE(tmux.WaitFor("Text senden")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor(dir + "/*.*")) << tmux.Screen();

  tmux.Keys({"M-d"});  // to the list
  tmux.Text("S");      // a capital: the search among the directories
  // Only the highlighted entry, relative to the directory shown. The full path awaited after Enter
  // is what proves that SUB was entered.
  ASSERT_TRUE(tmux.WaitFor("SUB/*.*")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(dir + "/SUB/*.*")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("X.TXT")) << tmux.Screen();

  tmux.Keys({"Down"});  // X.TXT, then ../
  ASSERT_TRUE(tmux.WaitFor("../*.*")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("/SUB/*.*")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor(dir + "/*.*")) << tmux.Screen();
  // A.TXT exists only in the parent, so seeing it means the list was read again and not just the
  // path line changed.
  ASSERT_TRUE(tmux.WaitFor("A.TXT")) << tmux.Screen();

  tmux.Keys({"M-n"});  // to the name line, whose text is selected: typing replaces it
  tmux.Text("neu.txt");
  ASSERT_TRUE(tmux.WaitFor("neu.txt")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(WaitForFile(result)) << tmux.Screen();
  // The probe writes the value returned by ExecView, here 800, then the path, each ending in a
  // newline.
  EXPECT_EQ(ReadFileBytes(result), "800\n" + dir + "/neu.txt\n");
}

}  // namespace

namespace {

// The dialog on names that the host has and a DOS list never had: names that code page 437
// cannot show, names longer than their columns, and a directory larger than a list.
struct HostNameCase {
  const char* Name;
  std::function<void(const std::string& dir)> Make;  // fills the directory shown
  // An ASSERT in here leaves only this function, so the loop has to check for a fatal failure
  // after the call.
  std::function<void(TmuxSession&, const std::string& dir)> Steps;  // ends the dialog, or not
  std::string Chosen;  // the host name that the dialog ended with, after the directory and "/"
};

std::string Under(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// Falls back to the path as given when it cannot be resolved, for example because it does not
// exist.
std::string RealPath(const std::string& path) {
  char real[4096];
  return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

TEST(DialogInTerminal, HostNamesThatADosListNeverHad) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed here";
  const std::string longName = std::string("Jahresabrechnung_der_Vereinskasse_2023.txt");
  const HostNameCase cases[] = {
      {"Latin-1 names show as ? and are chosen by their own bytes",
       [](const std::string& t) {
         WriteFileBytes(Under(t, "caf\xe9.txt"), "e acute");
         WriteFileBytes(Under(t, "caf\xe8.txt"), "e grave");
       },
       [](TmuxSession& tmux, const std::string&) {
         // Both names look the same on the screen, so only the bytes in the result file tell them
         // apart. The e8 name is listed before e9 although it was created second, hence one Down
         // reaches e9.
         tmux.Keys({"M-d", "Down"});  // the second of the two "caf?.txt"
         ASSERT_TRUE(tmux.WaitFor("caf?.txt")) << tmux.Screen();
         tmux.Keys({"Enter"});
       },
       "caf\xe9.txt"},
      {"a long name is cut in the list with its sign and shown whole below it",
       [&](const std::string& t) { WriteFileBytes(Under(t, longName), std::string(1234, 'x')); },
       [&](TmuxSession& tmux, const std::string&) {
         tmux.Keys({"M-d", "Down", "Up"});
         ASSERT_TRUE(tmux.WaitFor(" " + longName + " ")) << tmux.Screen();  // the information view
         // The column holds 13 characters: 12 of the name, then the sign, directly followed by the
         // frame. The name itself has 42.
         EXPECT_NE(tmux.Screen().find(" " + longName.substr(0, 12) + "\u00bb\u2502"), std::string::npos) << tmux.Screen();
         tmux.Keys({"Enter"});
       },
       longName},
      {"a name as long as the list's column is shown whole, without the sign",
       [](const std::string& t) { WriteFileBytes(Under(t, "Brief_an_J\u00fcrg"), "b"); },
       [](TmuxSession& tmux, const std::string&) {
         tmux.Keys({"M-d", "Down", "Up"});
         // Exactly 13 characters, though 14 bytes in UTF-8, so a width counted in bytes would cut
         // it. The 1 is the file's size.
         ASSERT_TRUE(tmux.WaitFor(" Brief_an_J\u00fcrg           1   ")) << tmux.Screen();
         const std::string screen = tmux.Screen();
         EXPECT_NE(screen.find(" Brief_an_J\u00fcrg\u2502"), std::string::npos) << screen;
         EXPECT_EQ(screen.find("\u00bb"), std::string::npos) << screen;
         tmux.Keys({"Enter"});
       },
       "Brief_an_J\u00fcrg"},
      {"a long directory name is cut with its sign and keeps its slash",
       [](const std::string& t) {
         ::mkdir(Under(t, "Sechzehn_Zeichen").c_str(), 0755);
         WriteFileBytes(Under(t, "Sechzehn_Zeichen/innen.txt"), "i");
       },
       [](TmuxSession& tmux, const std::string&) {
         // The slash takes one of the 13 places too: 11 letters, the sign and "/".
         ASSERT_TRUE(tmux.WaitFor("Sechzehn_Ze\u00bb/\u2502")) << tmux.Screen();  // cut, with its sign and "/"
         tmux.Keys({"M-d", "Down", "Up", "Enter"});  // enters it
         ASSERT_TRUE(tmux.WaitFor("innen.txt")) << tmux.Screen();
         tmux.Keys({"Enter"});
       },
       "Sechzehn_Zeichen/innen.txt"},
      {"a directory beyond the cap still lists its subdirectories and the way up",
       [](const std::string& t) {
         for (int i = 0; i < 12000; ++i) {
           const int fd = ::open(Under(t, "f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
           if (fd >= 0) ::close(fd);
         }
         ::mkdir(Under(t, "UNTER").c_str(), 0755);
         WriteFileBytes(Under(t, "UNTER/drin.txt"), "d");
       },
       [](TmuxSession& tmux, const std::string&) {
         ASSERT_TRUE(tmux.WaitFor("Zu viele Dateien !", 30000)) << tmux.Screen();
         tmux.Keys({"Enter"});
         // The box has to be gone before the next keys, which are meant for the dialog's list.
         ASSERT_TRUE(tmux.WaitGone("Zu viele Dateien !")) << tmux.Screen();
         tmux.Keys({"M-d"});
         tmux.Text("U");  // a capital: the search among the directories
         ASSERT_TRUE(tmux.WaitFor("UNTER/*.*")) << tmux.Screen();
         tmux.Keys({"Down"});
         ASSERT_TRUE(tmux.WaitFor("../*.*")) << tmux.Screen();
         tmux.Keys({"Up"});
         ASSERT_TRUE(tmux.WaitFor("UNTER/*.*")) << tmux.Screen();
         tmux.Keys({"Enter"});
         ASSERT_TRUE(tmux.WaitFor("drin.txt")) << tmux.Screen();
         tmux.Keys({"Enter"});
       },
       "UNTER/drin.txt"},
  };
  for (const HostNameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Destroyed in reverse order, so the session goes before the directory it runs in.
    TempDir tmp;
    ::mkdir(tmp.File("d").c_str(), 0755);
    c.Make(tmp.File("d"));
    // Kept beside "d", not in it, so the directory shown holds just what Make put there.
    const std::string result = tmp.File("result");
    // Resolved only now, because realpath needs the directory to exist.
    const std::string dir = RealPath(tmp.File("d"));
    TmuxSession tmux("cd '" + dir + "' && env LANG=C.UTF-8 '" + std::string(DIALOG_PROBE) + "' '" + result + "'");
    // The overfull directory brings up its box at the start, so either text counts as started;
    // reading 12000 entries may need the longer limit.
    ASSERT_TRUE(tmux.WaitForAny({"Text senden", "Zu viele Dateien !"}, 30000)) << tmux.Screen();
    c.Steps(tmux, dir);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForFile(result)) << tmux.Screen();
    EXPECT_EQ(ReadFileBytes(result), "800\n" + dir + "/" + c.Chosen + "\n");
  }
}

}  // namespace
