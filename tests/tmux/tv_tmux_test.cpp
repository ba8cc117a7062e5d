// The framework on a real terminal: tmux runs the probe; the tests read the pane and type.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/cp437/cp437.h"
#include "support.h"

namespace {

bool HaveTmux() { return TmuxSession::Available(); }

using Pane = TmuxSession;

std::string RStrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WaitForText(const std::string& path, const std::string& needle) {
  for (int i = 0; i < 500; ++i) {
    if (ReadAll(path).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string U(const std::string& cp437) { return Cp437ToUtf8(cp437, true); }
std::string Rep(const std::string& cp437, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += cp437;
  return s;
}

// A screen row of 80 columns with the standard box (columns 20 to 59) holding `inner` (38
// cells between the side lines) on the desktop pattern.
std::string BoxRow(const std::string& left, const std::string& inner, const std::string& right) {
  return U(Rep("\xB0", 20) + left + inner + right + Rep("\xB0", 20));
}

// 38 cells: `text` starting at box column `column` (1-based inside the frame).
std::string Inner(int column, const std::string& text) {
  std::string s(38, ' ');
  s.replace(size_t(column - 1), text.size(), text);
  return s;
}

// The probe under a shell that records the terminal's modes before and after and the exit code.
struct ProbeRun {
  TempDir dir;
  std::string Out() const { return dir.File("out"); }
  std::string Command(const std::string& locale = "LANG=C.UTF-8", const std::string& mode = "") const {
    return "env " + locale + " sh -c 'cd " + dir.Path() + " && stty -g > before; " TV_PROBE
           " out " + mode + "; echo $? > rc.next; stty -g > after.next; mv rc.next rc; mv after.next after'";
  }
  std::string Rc() { return ReadAll(dir.File("rc")); }
  bool WaitEnd() {
    for (int i = 0; i < 500; ++i) {
      if (!ReadAll(dir.File("after")).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void ExpectTerminalAsBefore() {
    EXPECT_FALSE(ReadAll(dir.File("before")).empty());
    EXPECT_EQ(ReadAll(dir.File("before")), ReadAll(dir.File("after"))) << "stty -g before and after";
  }
};

class TvInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed; the real-terminal tests need it";
  }
};

TEST_F(TvInTmux, MessageBoxesAndMenuWithKeysAndMouse) {
  ProbeRun run;
  Pane pane(run.Command(), 80, 25);

  // The confirmation box, exactly: frame glyphs, title with umlaut, centred lines, buttons.
  ASSERT_TRUE(pane.WaitLine(8, BoxRow("\xC9", "\xCD[\xFE]" + Rep("\xCD", 8) + " Best\x84tigung " +
                                                  Rep("\xCD", 13), "\xBB")))
      << pane.Line(8);
  EXPECT_EQ(RStrip(pane.Line(0)), U("  \xF0  Datei"));
  EXPECT_EQ(RStrip(pane.Line(1)), U(Rep("\xB0", 80)));
  EXPECT_EQ(pane.Line(9), BoxRow("\xBA", Inner(1, ""), "\xBA"));
  EXPECT_EQ(pane.Line(10), BoxRow("\xBA", Inner(10, "Starten Sie bitte das"), "\xBA"));
  EXPECT_EQ(pane.Line(11), BoxRow("\xBA", Inner(9, "Senden auf dem Notepad"), "\xBA"));
  EXPECT_EQ(pane.Line(12), BoxRow("\xBA", Inner(11, "ABBRECHEN mit ESC !"), "\xBA"));
  EXPECT_EQ(pane.Line(13), BoxRow("\xBA", Inner(1, ""), "\xBA"));
  EXPECT_EQ(pane.Line(14),
            BoxRow("\xBA", Inner(9, "   OK    \xDC   Abbruch \xDC"), "\xBA"));
  EXPECT_EQ(pane.Line(15), BoxRow("\xBA", Inner(10, Rep("\xDF", 9) + "   " + Rep("\xDF", 9)), "\xBA"));
  EXPECT_EQ(pane.Line(16), BoxRow("\xC8", Rep("\xCD", 38), "\xBC"));
  EXPECT_EQ(RStrip(pane.Line(24)), U(" F10 f\x81r Men\x81  Alt-X zum Beenden"));

  // Tab to Abbruch, then the hot letter of OK.
  pane.Keys({"Tab"});
  pane.Keys({"k"});
  ASSERT_TRUE(WaitForText(run.Out(), "box1 10"));

  // The error box; its OK button (box column 15, row 6) is clicked.
  ASSERT_TRUE(pane.WaitFor(U(" Fehler ")));
  EXPECT_EQ(pane.Line(10), BoxRow("\xBA", Inner(11, "Ung\x81ltiges Laufwerk"), "\xBA"));
  EXPECT_EQ(pane.Line(11), BoxRow("\xBA", Inner(11, "oder Verzeichnis !"), "\xBA"));
  pane.Click(20 + 15 + 4, 8 + 6);
  ASSERT_TRUE(WaitForText(run.Out(), "box2 10"));
  ASSERT_TRUE(pane.WaitLine(8, U(Rep("\xB0", 80))));

  // F10 highlights the system menu; Right moves to Datei; Enter opens its box.
  pane.Keys({"F10"});
  ASSERT_TRUE(pane.WaitLine(24, U(" F10 f\x81r Men\x81  Alt-X zum Beenden \xB3 Systeminformationen")));
  pane.Keys({"Right"});
  ASSERT_TRUE(pane.WaitFor(U("\xB3 Datei senden/empfangen, Programm verlassen")));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor(U("\xB3 Senden einer Datei zum Notepad")));
  // The box below "Datei" (bar column 4): single-line frame, the submenu mark, the key text.
  std::vector<std::string> l = pane.Lines();
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ(RStrip(l[1]).substr(0, U(Rep("\xB0", 4) + "\xDA").size()), U(Rep("\xB0", 4) + "\xDA"));
  EXPECT_NE(l[2].find(U("\xB3 Senden")), std::string::npos) << l[2];
  EXPECT_NE(l[2].find(U("\x10 \xB3")), std::string::npos) << l[2];
  EXPECT_NE(l[3].find(U("\xB3 Beenden   Alt-X  \xB3")), std::string::npos) << l[3];
  EXPECT_NE(l[4].find(U("\xC0")), std::string::npos) << l[4];

  // Into Senden, Enter on Text/Datei: the command's box; a lone Escape closes it.
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor(U("\xB3 einfache Datei oder Textdatei senden")));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor("Befehl 112"));
  pane.Escape();
  ASSERT_TRUE(WaitForText(run.Out(), "cmd 112 11"));

  // Alt-I is the shortcut of Notepad-Info; its box is closed with Enter.
  ASSERT_TRUE(pane.WaitLine(10, U(Rep("\xB0", 80))));
  pane.Keys({"M-i"});
  ASSERT_TRUE(pane.WaitFor("Befehl 252"));
  pane.Keys({"Enter"});
  ASSERT_TRUE(WaitForText(run.Out(), "cmd 252 10"));

  // The mouse on the bar: Datei opens, a click on Beenden ends the program.
  ASSERT_TRUE(pane.WaitLine(10, U(Rep("\xB0", 80))));
  pane.Click(6, 0);
  ASSERT_TRUE(pane.WaitFor(U("\xB3 Senden einer Datei zum Notepad")));
  pane.Click(8, 3);
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_NE(ReadAll(run.Out()).find("end"), std::string::npos);
  EXPECT_EQ(run.Rc(), "0\n");
  run.ExpectTerminalAsBefore();
}

// The message box cases of the headless tests, on the real terminal: the probe shows them in
// this order (see kBoxCases in tv_probe.cpp).
struct TmuxBoxCase {
  std::string marker;                  // a text that only this box shows
  std::vector<std::string> buttonRow;  // row 6 of the box: 38 cells between the side lines
  std::function<void(Pane&)> answer;
  int result;
};

std::string ButtonsAt(std::vector<std::pair<int, std::string>> buttons) {
  std::string s(38, ' ');
  for (auto& [column, face] : buttons) {
    s.replace(size_t(column - 1), 9, face);
    s[size_t(column - 1 + 9)] = char(0xDC);
  }
  return s;
}

TEST_F(TvInTmux, MessageBoxCases) {
  const std::string ok = "   OK    ";
  const std::string cancel = " Abbruch ";
  auto keys = [](std::vector<std::string> k) { return [k](Pane& p) { p.Keys(k); }; };
  auto closeIcon = [](Pane& p) { p.Click(20 + 3, 8); };
  const std::vector<TmuxBoxCase> cases = {
      {"Fall 1", {ButtonsAt({{9, ok}, {21, cancel}})}, [](Pane& p) { p.Escape(); }, 11},
      {"Fall 2", {ButtonsAt({{9, ok}, {21, cancel}})}, closeIcon, 11},
      {"Fall 3", {ButtonsAt({{9, ok}, {21, cancel}})}, keys({"BTab", "Enter"}), 11},
      {"Fall 4", {ButtonsAt({{9, ok}, {21, cancel}})}, keys({"Space"}), 10},
      {"Fall 5", {ButtonsAt({{15, ok}})}, keys({"M-k"}), 10},
      {"Fall 6", {std::string(38, ' ')},
       [](Pane& p) {
         p.Keys({"Enter"});
         p.Keys({"k"});
         p.Escape();
       },
       11},
      {"Fall 7", {std::string(38, ' ')}, closeIcon, 11},
      {"Fall 8", {}, keys({"n"}), 13},
      {"komplett gesendet !", {ButtonsAt({{15, ok}})}, keys({"Enter"}), 10},
      {"Fall 10", {ButtonsAt({{3, "   Ja    "}, {15, "  Nein   "}, {27, ok}})}, keys({"j"}), 12},
  };
  ProbeRun run;
  Pane pane(run.Command("LANG=C.UTF-8", "boxes"), 80, 25);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TmuxBoxCase& c = cases[i];
    SCOPED_TRACE(c.marker);
    ASSERT_TRUE(pane.WaitFor(c.marker));
    if (!c.buttonRow.empty()) {
      EXPECT_EQ(pane.Line(14), BoxRow("\xBA", c.buttonRow[0], "\xBA"));
    }
    if (i == 7) {
      // Four buttons in the rectangle of 46 columns at desktop (17, 5): on screen row 12.
      EXPECT_EQ(pane.Line(12), U(Rep("\xB0", 17) + "   Ja    \xDC    Nein   \xDC     OK    \xDC" +
                                 "   Abbruch \xDC" + Rep("\xB0", 17)));
    }
    if (i == 8) {
      EXPECT_EQ(pane.Line(10), BoxRow("\xBA", Inner(13, "Die Datei wurde"), "\xBA"));
      EXPECT_EQ(pane.Line(11), BoxRow("\xBA", Inner(11, "komplett gesendet !"), "\xBA"));
    }
    c.answer(pane);
    ASSERT_TRUE(WaitForText(run.Out(), "case " + std::to_string(i + 1) + " " + std::to_string(c.result)))
        << ReadAll(run.Out());
  }
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.Rc(), "0\n");
  run.ExpectTerminalAsBefore();
}

// Without a locale the letters stay UTF-8, and the frames are the terminal's alternate
// characters: single lines, the close icon as its bullet, the desktop as its checker board (a
// terminal started under C would show the UTF-8 of the double lines as mojibake).
TEST_F(TvInTmux, GlyphsWithoutAUtf8Locale) {
  auto BoxRow = [](const std::string& left, const std::string& inner, const std::string& right) {
    return U(Rep("\xB1", 20) + left + inner + right + Rep("\xB1", 20));
  };
  ProbeRun run;
  Pane pane(run.Command("-u LANG LC_ALL=C"), 80, 25);
  ASSERT_TRUE(pane.WaitLine(8, BoxRow("\xDA", "\xC4[\xFA]" + Rep("\xC4", 8) + " Best\x84tigung " +
                                                  Rep("\xC4", 13), "\xBF")))
      << pane.Line(8);
  EXPECT_EQ(RStrip(pane.Line(24)), U(" F10 f\x81r Men\x81  Alt-X zum Beenden"));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor(U(" Fehler ")));
  EXPECT_EQ(pane.Line(10), BoxRow("\xB3", Inner(11, "Ung\x81ltiges Laufwerk"), "\xB3"));
  pane.Keys({"Enter"});
  ASSERT_TRUE(WaitForText(run.Out(), "box2 10"));
  pane.Keys({"M-x"});
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.Rc(), "0\n");
  run.ExpectTerminalAsBefore();
}

TEST_F(TvInTmux, DoubleClickInAList) {
  ProbeRun run;
  Pane pane(run.Command(), 80, 25);
  ASSERT_TRUE(pane.WaitFor(U(" Best\x84tigung ")));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor(U(" Fehler ")));
  pane.Keys({"Enter"});
  ASSERT_TRUE(WaitForText(run.Out(), "box2 10"));
  pane.Keys({"M-l"});
  // The list at desktop (22, 7): its second item on screen row 9.
  ASSERT_TRUE(pane.WaitFor(U(" B\x84r")));
  pane.Click(25, 9);
  pane.Click(25, 9);
  ASSERT_TRUE(WaitForText(run.Out(), "list 10 1"));
  pane.Keys({"M-x"});
  ASSERT_TRUE(run.WaitEnd());
  run.ExpectTerminalAsBefore();
}

TEST_F(TvInTmux, ErrorOutputWaitsUntilTheScreenIsGivenBack) {
  ProbeRun run;
  Pane pane(run.Command(), 80, 25);
  ASSERT_TRUE(pane.WaitFor(U(" Best\x84tigung ")));
  pane.Keys({"Enter"});
  ASSERT_TRUE(pane.WaitFor(U(" Fehler ")));
  pane.Keys({"Enter"});
  ASSERT_TRUE(WaitForText(run.Out(), "box2 10"));
  pane.Keys({"M-f"});
  ASSERT_TRUE(WaitForText(run.Out(), "stderr"));
  pane.Keys({"F10"});  // something to draw after the write
  ASSERT_TRUE(pane.WaitFor(U("\xB3 Systeminformationen")));
  for (const std::string& l : pane.Lines()) EXPECT_EQ(l.find("Meldung"), std::string::npos) << l;
  EXPECT_EQ(RStrip(pane.Line(1)), U(Rep("\xB0", 80)));
  pane.Escape();
  pane.Keys({"M-x"});
  ASSERT_TRUE(run.WaitEnd());
  // On the normal screen again (tmux may have moved it into the pane's history when the pane
  // lost its status row while the probe ran on the alternate screen).
  const std::string all = pane.Tmux({"capture-pane", "-p", "-S", "-100", "-t", "0"}).Out;
  EXPECT_NE(all.find("VESKA: Meldung auf stderr"), std::string::npos) << all;
  run.ExpectTerminalAsBefore();
}

TEST_F(TvInTmux, SigtermRestoresTheTerminal) {
  ProbeRun run;
  Pane pane(run.Command(), 80, 25);
  ASSERT_TRUE(pane.WaitFor(U(" Best\x84tigung ")));
  std::string out = ReadAll(run.Out());
  ASSERT_EQ(out.rfind("pid ", 0), 0u);
  pid_t pid = pid_t(std::stol(out.substr(4)));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.Rc(), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_EQ(ReadAll(run.Out()).find("box1"), std::string::npos);
  run.ExpectTerminalAsBefore();
}

TEST_F(TvInTmux, FollowsTheTerminalSize) {
  ProbeRun run;
  Pane pane(run.Command(), 80, 25);
  ASSERT_TRUE(pane.WaitFor(U(" Best\x84tigung ")));
  pane.Tmux({"resize-window", "-t", "0", "-x", "100", "-y", "30"});
  // The status line moves to the new last row; the desktop fills the new width.
  ASSERT_TRUE(pane.WaitLine(29, U(" F10 f\x81r Men\x81  Alt-X zum Beenden")));
  EXPECT_EQ(RStrip(pane.Line(2)), U(Rep("\xB0", 100)));
  pane.Keys({"Escape"});
  ASSERT_TRUE(WaitForText(run.Out(), "box1 11"));
  // The next box is centred on the new desktop of 100 x 28: columns 30 to 69, rows 9 to 17.
  ASSERT_TRUE(pane.WaitFor(U(" Fehler ")));
  EXPECT_EQ(RStrip(pane.Line(10)).substr(0, U(Rep("\xB0", 30) + "\xC9").size()),
            U(Rep("\xB0", 30) + "\xC9"));
  pane.Keys({"Enter"});
  ASSERT_TRUE(WaitForText(run.Out(), "box2 10"));
  pane.Keys({"M-x"});
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.Rc(), "0\n");
  run.ExpectTerminalAsBefore();
}

}  // namespace
