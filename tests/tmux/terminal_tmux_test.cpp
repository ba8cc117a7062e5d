// The menu face on real terminals (tmux): raw byte sequences that name nothing, Home and End in
// all their forms, clicks in X10 and SGR form, pasted text, small and resized screens, a
// terminal without colours, a terminal without an alternate screen, Ctrl-C and Ctrl-\ in a
// box, and the transfer window's clock during a wait, Ctrl-Z and fg.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "menu_face_pane.h"
#include "support.h"

namespace {

// veska's menu face in a pane, then "ENDE" written where the cursor was left.
std::string MenuFace(const TempDir& dir, const std::string& env) {
  return MenuFaceInPane(dir, env, "printf ENDE; sleep 60");
}

void WaitForFile(const std::string& path) { WaitForPaneFile(path); }

// Raw bytes into the pane ("1b 5b 31 7e" as {0x1b, '[', '1', '~'}).
void Bytes(TmuxSession& tmux, const std::string& bytes) { PaneBytes(tmux, bytes); }

// The column (in cells) of `needle` on a UTF-8 screen line, or -1.
int Column(const std::string& line, const std::string& needle) {
  size_t at = line.find(needle);
  if (at == std::string::npos) return -1;
  int cells = 0;
  for (size_t i = 0; i < at; ++i)
    if ((uint8_t(line[i]) & 0xC0) != 0x80) ++cells;
  return cells;
}

// The row and column of `needle` on the screen; {-1, -1} when it is not there.
std::pair<int, int> Find(TmuxSession& tmux, const std::string& needle) {
  std::vector<std::string> lines = tmux.Lines();
  for (size_t y = 0; y < lines.size(); ++y)
    if (int x = Column(lines[y], needle); x >= 0) return {int(y), x};
  return {-1, -1};
}

// Datei > Empfangen > Text/Datei: the file dialog.
void OpenReceiveDialog(TmuxSession& tmux) {
  OpenEntry(tmux, {"Datei", "Empfangen", "Text/Datei"});
  ASSERT_TRUE(tmux.WaitFor("Dateien")) << tmux.Screen();
}

// Sequences that name no key, and mouse reports at a place where nothing is: none may type,
// press or close anything.
const std::string kNothingSequences[] = {
    "\x1b[M !!",          // X10 press at the top left corner (the system menu entry's row)
    "\x1b[M#!!",          // and its release
    "\x1b[99;5z",         // a CSI that names nothing
    "\x1b[?1;2c",         // a terminal's answer to a question
    "\x1b[I",             // focus reports
    "\x1b[O",
    "\x1b[27;5;13~",      // modifyOtherKeys' Ctrl-Enter
    "\x1b[<64;1;25M",     // the wheel over the status line
    "\x1bO5z",
};

class TerminalFace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed here";
    if (!FileExistsOnHost(NotepadSimBinary())) GTEST_SKIP() << "notepad-sim is not built";
  }
};

// The acceptance case: at the confirmation box before a receive into an existing file, the six
// bytes of an old-style mouse report and an unknown CSI change nothing.
class ConfirmationBox : public TerminalFace, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConfirmationBox, UnknownSequencesPressNothing) {
  TempDir dir;
  const std::string old = "alter Inhalt, der bleiben mu\u00df\r\n";
  WriteFileBytes(dir.File("da.txt"), old);
  Background notepad(NotepadSimBinary(), {"--send", "/dev/null", "--fault", "no-answer", "--timeout", "120"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  TmuxSession tmux(MenuFace(dir, "TERM=" + std::string(GetParam()) + " VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  OpenReceiveDialog(tmux);
  tmux.Text("da.txt");
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Bestätigung")) << tmux.Screen();
  // The sign that the box has taken the bytes: Tab sent behind them moves its focus from OK to
  // Abbruch (a change of colours only), and the box shows just that.
  const std::string before = tmux.ScreenWithAttributes();
  tmux.Keys({"Tab"});
  ASSERT_TRUE(Eventually([&] { return tmux.ScreenWithAttributes() != before; })) << "Tab moves the focus";
  const std::string tabbed = tmux.ScreenWithAttributes();
  tmux.Keys({"BTab"});
  ASSERT_TRUE(Eventually([&] { return tmux.ScreenWithAttributes() == before; })) << "and Shift-Tab back";
  for (const std::string& s : kNothingSequences) Bytes(tmux, s);
  tmux.Keys({"Tab"});
  EXPECT_TRUE(Eventually([&] { return tmux.ScreenWithAttributes() == tabbed; }))
      << "the box must stay as it was, but for the focus\n" << tmux.Screen();
  EXPECT_EQ(ReadFileBytes(dir.File("da.txt")), old);
  EXPECT_EQ(tmux.Screen().find("Übertragung"), std::string::npos);
  tmux.Escape();
  ASSERT_TRUE(tmux.WaitGone("Bestätigung")) << tmux.Screen();
  tmux.Keys({"M-x"});
  WaitForFile(dir.File("rc.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("da.txt")), old);
  ExpectTerminalRestored(dir);
}

// The same bytes whatever the terminal's description says its mouse sends.
INSTANTIATE_TEST_SUITE_P(Terms, ConfirmationBox, ::testing::Values("screen", "xterm-256color", "xterm", "linux"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// Under xterm-256color (whose description says ESC O H for Home), the other forms of Home and
// End move the cursor too and type nothing; unknown sequences type nothing.
TEST_F(TerminalFace, HomeAndEndInEveryFormMoveTheCursorInTheNameLine) {
  TempDir dir;
  IdlePort port;
  TmuxSession tmux(MenuFace(dir, "TERM=xterm-256color " + port.Env()));
  PastTheAboutBox(tmux);
  OpenReceiveDialog(tmux);
  tmux.Text("abc");
  ASSERT_TRUE(tmux.WaitFor("abc")) << tmux.Screen();
  const std::pair<const char*, const char*> forms[] = {
      {"\x1b[1~", "\x1b[4~"}, {"\x1b[7~", "\x1b[8~"}, {"\x1b[H", "\x1b[F"},
      {"\x1bOH", "\x1bOF"},   {"\x1b[1;2H", "\x1b[1;2F"},
  };
  std::string expected = "abc";
  for (const auto& [home, end] : forms) {
    Bytes(tmux, home);
    tmux.Text("<");
    Bytes(tmux, end);
    tmux.Text(">");
    expected = "<" + expected + ">";
    ASSERT_TRUE(tmux.WaitFor(expected)) << home + 1 << "\n" << tmux.Screen();
  }
  for (const std::string& s : kNothingSequences) Bytes(tmux, s);
  tmux.Text("!");
  ASSERT_TRUE(tmux.WaitFor(expected + "!")) << "nothing typed in between\n" << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("1~"), std::string::npos);
  tmux.Escape();
  ASSERT_TRUE(tmux.WaitGone("Dateien")) << tmux.Screen();
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

// Text pasted while the terminal frames pastes goes into the name line; its line end presses
// nothing.
TEST_F(TerminalFace, PastedTextGoesIntoTheNameLineWithoutPressingOk) {
  TempDir dir;
  IdlePort port;
  TmuxSession tmux(MenuFace(dir, port.Env()));
  PastTheAboutBox(tmux);
  OpenReceiveDialog(tmux);
  tmux.Tmux({"set-buffer", "brief.txt\n"});
  tmux.Tmux({"paste-buffer", "-p", "-t", "0"});
  ASSERT_TRUE(tmux.WaitFor("brief.txt")) << tmux.Screen();
  // A character typed behind the paste joins the name: the line end before it pressed nothing.
  tmux.Text("!");
  ASSERT_TRUE(tmux.WaitFor("brief.txt!")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("Dateien"), std::string::npos) << "the dialog is still open";
  EXPECT_EQ(tmux.Screen().find("Bestätigung"), std::string::npos);
  tmux.Escape();
  ASSERT_TRUE(tmux.WaitGone("Dateien"));
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

struct ClickForm {
  const char* Name;
  bool Sgr;
};
void PrintTo(const ClickForm& c, std::ostream* os) { *os << c.Name; }

class ClickInTerminal : public TerminalFace, public ::testing::WithParamInterface<ClickForm> {};

TEST_P(ClickInTerminal, AClickOnOkClosesTheBox) {
  TempDir dir;
  TmuxSession tmux(MenuFace(dir, ""));
  PastTheAboutBox(tmux);
  tmux.Keys({"M-i"});
  ASSERT_TRUE(tmux.WaitFor("Einstellung Ihres Notepads:")) << tmux.Screen();
  auto [y, x] = Find(tmux, " OK ");
  ASSERT_GE(y, 0) << tmux.Screen();
  x += 1;
  if (GetParam().Sgr) {
    const std::string at = std::to_string(x + 1) + ";" + std::to_string(y + 1);
    Bytes(tmux, "\x1b[<0;" + at + "M");
    Bytes(tmux, "\x1b[<0;" + at + "m");
  } else {
    tmux.Click(x, y);
  }
  ASSERT_TRUE(tmux.WaitGone("Einstellung Ihres Notepads:")) << tmux.Screen();
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

INSTANTIATE_TEST_SUITE_P(Forms, ClickInTerminal,
                         ::testing::Values(ClickForm{"X10", false}, ClickForm{"Sgr", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// On 40 x 12 the file dialog is larger than the desktop: its title and the name line show, and
// Tab brings every control onto the screen in turn.
TEST_F(TerminalFace, TheFileDialogOn40x12ShowsTitleNameLineAndEveryControlInTurn) {
  TempDir dir;
  IdlePort port;
  TmuxSession tmux(MenuFace(dir, port.Env()), 40, 12);
  PastTheAboutBox(tmux);
  OpenReceiveDialog(tmux);
  ASSERT_TRUE(tmux.WaitFor("Text oder andere")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Name")) << tmux.Screen();
  tmux.Text("xyz");
  EXPECT_TRUE(tmux.WaitFor("xyz")) << "typed where it can be seen\n" << tmux.Screen();
  tmux.Keys({"Tab"});  // the list
  tmux.Keys({"Tab"});  // OK
  EXPECT_TRUE(tmux.WaitFor("OK")) << tmux.Screen();
  tmux.Keys({"Tab"});  // Abbruch
  EXPECT_TRUE(tmux.WaitFor("Abbruch")) << tmux.Screen();
  tmux.Keys({"Tab"});  // back to the name line, the title again
  EXPECT_TRUE(tmux.WaitFor("Text oder andere")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("xyz"));
  tmux.Escape();
  ASSERT_TRUE(tmux.WaitGone("Text oder andere")) << tmux.Screen();
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

TEST_F(TerminalFace, TheFileDialogOn60x20ShowsAllItsControls) {
  TempDir dir;
  IdlePort port;
  TmuxSession tmux(MenuFace(dir, port.Env()), 60, 20);
  PastTheAboutBox(tmux);
  OpenReceiveDialog(tmux);
  const std::string screen = tmux.Screen();
  for (const char* part : {"Text oder andere Datei empfangen", "Name", "Dateien", "OK", "Abbruch"})
    EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
  EXPECT_EQ(Find(tmux, "Text oder").first, 1) << "the title right under the menu bar";
  tmux.Escape();
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

// The read calls of the program that runs in the pane (the pane's shell's child) so far.
long ProgramReads(TmuxSession& tmux) {
  const std::string shell = tmux.Tmux({"display-message", "-p", "-t", "0", "#{pane_pid}"}).Out;
  const long shellPid = std::atol(shell.c_str());
  std::ifstream children("/proc/" + std::to_string(shellPid) + "/task/" + std::to_string(shellPid) + "/children");
  long pid = 0;
  children >> pid;
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    long value = 0;
    io >> value;
    if (key == "syscr:") return value;
  }
  return -1;
}

// What was typed into the pane has been read: the program read since `readsBefore`, and nothing
// waits in the terminal's input queue any more.
bool InputTaken(TmuxSession& tmux, long readsBefore) {
  std::string tty = tmux.Tmux({"display-message", "-p", "-t", "0", "#{pane_tty}"}).Out;
  tty.erase(tty.find_last_not_of('\n') + 1);
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool taken = Eventually([&] {
    int waiting = -1;
    return ProgramReads(tmux) > readsBefore && ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
  });
  close(fd);
  return taken;
}

TEST_F(TerminalFace, ATerminalTooSmallSaysSoAndTheProgramGoesOnWhenItGrows) {
  TempDir dir;
  TmuxSession tmux(MenuFace(dir, ""), 30, 8);
  ASSERT_TRUE(tmux.WaitFor("zu klein")) << tmux.Screen();
  const long reads = ProgramReads(tmux);
  ASSERT_GE(reads, 0);
  tmux.Keys({"Enter"});  // acts on nothing
  ASSERT_TRUE(InputTaken(tmux, reads)) << "the Enter was never read";
  tmux.Tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"});
  ASSERT_TRUE(tmux.WaitFor("Information")) << "the about box is still there\n" << tmux.Screen();
  EXPECT_TRUE(tmux.WaitGone("zu klein"));
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Information"));
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

// A box centred on 132 x 43 is centred again on 80 x 25 (its frame starts at column 20).
TEST_F(TerminalFace, AResizeCentresTheBoxAgain) {
  TempDir dir;
  TmuxSession tmux(MenuFace(dir, ""), 132, 43);
  PastTheAboutBox(tmux);
  tmux.Keys({"M-i"});
  ASSERT_TRUE(tmux.WaitFor("Einstellung Ihres Notepads:")) << tmux.Screen();
  EXPECT_EQ(Find(tmux, "╔").second, 46) << tmux.Screen();
  tmux.Tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"});
  bool centred = false;
  for (int i = 0; i < 200 && !centred; ++i) {
    centred = Find(tmux, "╔").second == 20 && Find(tmux, "╔").first == 8;
    if (!centred) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(centred) << tmux.Screen();
  EXPECT_EQ(tmux.Line(24).find("░"), std::string::npos) << "the status line is redrawn at the bottom";
  tmux.Keys({"Enter"});
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

// capture-pane -e: per cell of line `y`, whether it is shown in reverse video.
std::vector<bool> ReverseCells(TmuxSession& tmux, int y) {
  std::string all = tmux.ScreenWithAttributes();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(all.substr(start, nl - start));
  std::vector<bool> cells;
  bool reverse = false;
  for (int row = 0; row <= y && row < int(lines.size()); ++row) {
    const std::string& l = lines[size_t(row)];
    for (size_t i = 0; i < l.size();) {
      if (l[i] == 0x1b && i + 1 < l.size() && l[i + 1] == '[') {
        size_t m = l.find('m', i);
        if (m == std::string::npos) break;
        std::string params = l.substr(i + 2, m - i - 2);
        size_t p = 0;
        do {
          size_t semi = params.find(';', p);
          std::string n = params.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
          if (n.empty() || n == "0") reverse = false;
          if (n == "7") reverse = true;
          if (n == "27") reverse = false;
          p = semi == std::string::npos ? std::string::npos : semi + 1;
        } while (p != std::string::npos);
        i = m + 1;
        continue;
      }
      if (row == y && (uint8_t(l[i]) & 0xC0) != 0x80) cells.push_back(reverse);
      ++i;
    }
  }
  return cells;
}

// TERM=vt100 has no colours: the highlighted menu entry is in plain video on the reversed bar.
TEST_F(TerminalFace, OnAVt100TheHighlightedMenuEntryStandsOut) {
  TempDir dir;
  TmuxSession tmux(MenuFace(dir, "TERM=vt100"));
  PastTheAboutBox(tmux);
  HighlightEntry(tmux, {"Datei"});
  ASSERT_TRUE(tmux.WaitFor("Datei senden/empfangen")) << tmux.Screen();
  const std::string bar = tmux.Line(0);
  const int datei = Column(bar, "Datei");
  const int einstellungen = Column(bar, "Einstellungen");
  ASSERT_GE(datei, 0);
  ASSERT_GE(einstellungen, 0);
  std::vector<bool> reverse = ReverseCells(tmux, 0);
  ASSERT_GT(int(reverse.size()), einstellungen + 2);
  EXPECT_FALSE(reverse[size_t(datei + 1)]) << "the highlighted entry";
  EXPECT_TRUE(reverse[size_t(einstellungen + 1)]) << "another entry";
  tmux.Escape();
  tmux.Escape();
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

// TERM=linux has no alternate screen: at the end the screen is cleared and the cursor is on
// the last line.
TEST_F(TerminalFace, WithoutAnAlternateScreenTheEndClearsTheScreen) {
  TempDir dir;
  TmuxSession tmux(MenuFace(dir, "TERM=linux"));
  PastTheAboutBox(tmux);
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
  ASSERT_TRUE(tmux.WaitFor("ENDE")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  EXPECT_EQ(screen.find("░"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Datei"), std::string::npos) << screen;
  EXPECT_EQ(tmux.Line(24).rfind("ENDE", 0), 0u) << screen;
}

// Ctrl-C and Ctrl-\ in a box end the menu face as SIGINT and SIGQUIT do: exit codes 130 and
// 131, the terminal as it was.
struct StopKey {
  const char* Name;
  const char* Key;  // as tmux names it
  const char* ExitCode;
};

class StopKeyInABox : public TerminalFace, public ::testing::WithParamInterface<StopKey> {};

TEST_P(StopKeyInABox, EndsTheMenuFaceOrderly) {
  TempDir dir;
  TmuxSession tmux(MenuFace(dir, ""));
  PastTheAboutBox(tmux);
  tmux.Keys({"M-i"});
  ASSERT_TRUE(tmux.WaitFor("Einstellung Ihres Notepads:"));
  tmux.Keys({GetParam().Key});
  WaitForFile(dir.File("rc.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), GetParam().ExitCode);
  ExpectTerminalRestored(dir);
  ASSERT_TRUE(tmux.WaitFor("ENDE")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("Einstellung"), std::string::npos) << "the screen given back";
}

INSTANTIATE_TEST_SUITE_P(Keys, StopKeyInABox,
                         ::testing::Values(StopKey{"CtrlC", "C-c", "130\n"}, StopKey{"CtrlBackslash", "C-\\", "131\n"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Ctrl-Z in a shell with job control gives the terminal back and stops; `fg` takes it again and
// draws the whole menu face anew, which then goes on as before.
TEST_F(TerminalFace, CtrlZStopsWithTheTerminalGivenBackAndFgRedraws) {
  TempDir dir;
  TmuxSession tmux("env PS1='$ ' bash --norc --noprofile -i");
  auto command = [&](const std::string& line) {
    tmux.Text(line);
    tmux.Keys({"Enter"});
  };
  ASSERT_TRUE(tmux.WaitFor("$")) << tmux.Screen();
  command("cd '" + dir.Path() + "'; stty -g > stty.before; clear");
  command("env LANG=C.UTF-8 '" + VeskaBinary() + "'");
  PastTheAboutBox(tmux);
  tmux.Keys({"M-i"});
  ASSERT_TRUE(tmux.WaitFor("Einstellung Ihres Notepads:"));

  tmux.Keys({"C-z"});
  ASSERT_TRUE(tmux.WaitFor("Stopped")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("Einstellung Ihres Notepads:"), std::string::npos) << "the screen given back";

  command("fg");
  ASSERT_TRUE(tmux.WaitFor("Einstellung Ihres Notepads:")) << "drawn again\n" << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("Alt-X")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Einstellung Ihres Notepads:")) << tmux.Screen();
  tmux.Keys({"M-x"});
  ASSERT_TRUE(tmux.WaitGone("Alt-X")) << tmux.Screen();
  command("echo $? > rc.next; stty -g > stty.next; mv rc.next rc.txt; mv stty.next stty.after");
  WaitForFile(dir.File("rc.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n");
  ExpectTerminalRestored(dir);
}

// The clock of the transfer window moves every second while VESKA waits for a silent Notepad.
// What it shows is the real clock moving, so the test waits four real seconds.
TEST_F(TerminalFace, TheTransferClockMovesDuringTheWait) {
  TempDir dir;
  Background notepad(NotepadSimBinary(), {"--send", "/dev/null", "--fault", "no-answer", "--timeout", "120"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  TmuxSession tmux(MenuFace(dir, "VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  OpenReceiveDialog(tmux);
  tmux.Text("nichts.txt");
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Bestätigung")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Übertragung")) << tmux.Screen();
  for (const char* t : {"Zeit: 0:01", "Zeit: 0:02", "Zeit: 0:03", "Zeit: 0:04"})
    EXPECT_TRUE(tmux.WaitFor(t, 3000)) << t << "\n" << tmux.Screen();
  tmux.Escape();
  ASSERT_TRUE(tmux.WaitFor("Benutzerabbruch", 15000)) << tmux.Screen();
  tmux.Keys({"Enter"});
  tmux.Keys({"M-x"});
  ExpectTerminalRestored(dir);
}

}  // namespace
