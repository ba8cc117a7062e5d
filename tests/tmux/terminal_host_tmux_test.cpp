// The menu face and its host in a real terminal (tmux): Alt as xterm and urxvt send it and the
// modes that ask for ESC instead, a port opened for each transfer (a Notepad that hung
// up and a new one behind the same path), the port's reason in the box, the colours of eight-
// colour terminals and the user's palette given back, GNU screen, and terminals whose character
// set is not UTF-8 (luit) or unknown (LANG=C).
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "drawn_colours.h"
#include "menu_face_pane.h"
#include "support.h"

namespace {

// Datei > Empfangen > Text/Datei into `name`, confirmed, up to the start of the transfer.
void StartPlainReceive(TmuxSession& tmux, const std::string& name) {
  OpenEntry(tmux, {"Datei", "Empfangen", "Text/Datei"});
  ASSERT_TRUE(tmux.WaitFor("Text oder andere Datei empfangen")) << tmux.Screen();
  tmux.Text(name);
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Bestätigung")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Bestätigung")) << tmux.Screen();
}

class TerminalHost : public MenuFacePaneTest {};

// Everything the menu face writes to the terminal, from its start (the pane waits for "go" until
// the pipe is in place, then runs the shell commands `before`) past the about box to Alt-X; the
// terminal as it was afterwards.
std::string WrittenFromStartToEnd(const TempDir& dir, const std::string& env, const std::string& before = "") {
  TmuxSession tmux("cd '" + dir.Path() + "' && while [ ! -e go ]; do sleep 0.02; done; " + before +
                   MenuFaceInPane(dir, env));
  tmux.Tmux({"pipe-pane", "-t", "0", "-o", "cat > '" + dir.File("written.bin") + "'"});
  WriteFileBytes(dir.File("go"), "");
  PastTheAboutBox(tmux);
  tmux.Keys({"M-x"});
  WaitForPaneFile(dir.File("rc.txt"));
  ExpectTerminalRestored(dir);
  tmux.Tmux({"pipe-pane", "-t", "0"});  // closes the pipe: everything written is in the file
  return ReadFileBytes(dir.File("written.bin"));
}

// xterm is asked for Alt as ESC (metaSendsEscape, altSendsEscape) after its own setting is saved,
// and the setting is put back at the end.
TEST_F(TerminalHost, AltAsEscIsAskedForAtTheStartAndGivenBackAtTheEnd) {
  TempDir dir;
  const std::string written = WrittenFromStartToEnd(dir, "");
  const size_t save = written.find("\x1b[?1036;1039s");
  const size_t on = written.find("\x1b[?1036h\x1b[?1039h");
  const size_t off = written.find("\x1b[?1039l\x1b[?1036l\x1b[?1036;1039r");
  ASSERT_NE(save, std::string::npos) << "the user's own setting is saved first";
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos) << "and put back";
  EXPECT_LT(save, on);
  EXPECT_LT(on, off);
  EXPECT_EQ(written.find("\x1b[?1036h", off), std::string::npos) << "nothing asked for after the end";
}

// xterm with Debian's defaults sends Alt + letter with the eighth bit set: Alt-N as "î" (c3 ae),
// Alt-X as "ø" (c3 b8); urxvt with meta8 sends the same bits unencoded (ee, f8), no UTF-8 at
// all. With the focus on the file list Alt-N goes to the name line and types nothing; in the
// menus Alt-X ends the program.
TEST_F(TerminalHost, EightBitAltKeysActWhereNoTextIsTyped) {
  const struct {
    const char* Terminal;
    const char* AltN;
    const char* AltX;
  } forms[] = {{"xterm", "\xc3\xae", "\xc3\xb8"}, {"urxvt -meta8", "\xee", "\xf8"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.Terminal);
    TempDir dir;
    IdlePort port;
    TmuxSession tmux(MenuFaceInPane(dir, port.Env(), "printf ENDE; sleep 60"));
    PastTheAboutBox(tmux);
    OpenEntry(tmux, {"Datei", "Empfangen", "Text/Datei"});
    ASSERT_TRUE(tmux.WaitFor("Text oder andere Datei empfangen")) << tmux.Screen();
    tmux.Text("brief");
    ASSERT_TRUE(tmux.WaitFor("brief")) << tmux.Screen();
    tmux.Keys({"Tab"});
    PaneBytes(tmux, f.AltN);  // back to the name line
    tmux.Text("X");           // typed there, so the screen shows that Alt-N was handled
    ASSERT_TRUE(tmux.WaitFor("X")) << tmux.Screen();
    const std::string screen = tmux.Screen();
    EXPECT_EQ(screen.find("\u00ee"), std::string::npos) << screen;
    EXPECT_NE(screen.find("X"), std::string::npos) << screen;
    tmux.Escape();
    ASSERT_TRUE(tmux.WaitGone("Text oder andere Datei empfangen")) << tmux.Screen();
    PaneBytes(tmux, f.AltX);
    WaitForPaneFile(dir.File("rc.txt"));
    EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n");
    ExpectTerminalRestored(dir);
  }
}

// One run of the menu face: a receive completes and the Notepad hangs up; a new Notepad comes
// behind the same path (a re-plugged adapter's link); the next receive reaches it and completes.
TEST_F(TerminalHost, AReceiveAfterTheNotepadHungUpReachesTheNewOneBehindTheSamePath) {
  TempDir dir;
  WriteFileBytes(dir.File("erster.txt"), "vom ersten Notepad\r\n");
  WriteFileBytes(dir.File("zweiter.txt"), "vom zweiten Notepad\r\n");
  const std::string link = dir.File("com1");
  auto pointLinkAt = [&](const std::string& slave) {
    unlink(link.c_str());
    ASSERT_EQ(symlink(slave.c_str(), link.c_str()), 0);
  };
  Background first(NotepadSimBinary(), {"--send", dir.File("erster.txt"), "--timeout", "120"});
  const std::string slave1 = first.ReadLine();
  ASSERT_FALSE(slave1.empty());
  pointLinkAt(slave1);
  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + link));
  PastTheAboutBox(tmux);
  StartPlainReceive(tmux, "a.txt");
  ASSERT_TRUE(tmux.WaitFor("komplett empfangen !", 30000)) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("komplett empfangen !")) << tmux.Screen();
  EXPECT_EQ(first.Wait(20000).ExitCode, 0);  // it has ended: its pty is gone

  Background second(NotepadSimBinary(), {"--send", dir.File("zweiter.txt"), "--timeout", "120"});
  const std::string slave2 = second.ReadLine();
  ASSERT_FALSE(slave2.empty());
  pointLinkAt(slave2);
  StartPlainReceive(tmux, "b.txt");
  ASSERT_TRUE(tmux.WaitFor("komplett empfangen !", 30000)) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("nicht komplett"), std::string::npos) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("komplett empfangen !")) << tmux.Screen();
  EXPECT_EQ(second.Wait(20000).ExitCode, 0);
  tmux.Keys({"M-x"});
  WaitForPaneFile(dir.File("rc.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("a.txt")).rfind("vom ersten Notepad\r\n", 0), 0u);
  EXPECT_EQ(ReadFileBytes(dir.File("b.txt")).rfind("vom zweiten Notepad\r\n", 0), 0u);
  ExpectTerminalRestored(dir);
}

// A port that cannot be used: as soon as a transfer is chosen, before the file dialog, the box
// says why below "COM-Port nicht verwendbar"; no file is made.
TEST_F(TerminalHost, ThePortBoxShowsTheReason) {
  TempDir dir;
  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=/dev/null"));
  PastTheAboutBox(tmux);
  OpenEntry(tmux, {"Datei", "Empfangen", "Text/Datei"});
  ASSERT_TRUE(tmux.WaitFor("COM-Port nicht verwendbar")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("/dev/null: kein serielles Gerät (kein Terminal)")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("Text oder andere Datei empfangen"), std::string::npos) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("COM-Port nicht verwendbar")) << tmux.Screen();
  tmux.Keys({"M-x"});
  WaitForPaneFile(dir.File("rc.txt"));
  ExpectTerminalRestored(dir);
}

// The start-up box as the pane shows it with its colours (capture-pane -e), under `env` and no
// XTERM_VERSION but the one `env` gives; the program is ended afterwards.
std::string ColouredStartUpBox(const std::string& env) {
  TempDir dir;
  TmuxSession tmux(MenuFaceInPane(dir, "XTERM_VERSION= " + env));
  EXPECT_TRUE(tmux.WaitFor("Information")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("OK")) << tmux.Screen();
  const std::string coloured = tmux.Tmux({"capture-pane", "-p", "-e", "-t", "0"}).Out;
  tmux.Keys({"Enter"});
  EXPECT_TRUE(tmux.WaitGone("Information")) << tmux.Screen();
  tmux.Keys({"M-x"});
  WaitForPaneFile(dir.File("rc.txt"));
  ExpectTerminalRestored(dir);
  return coloured;
}

// The dialog's light grey as the PC had it, #AAAAAA: with 256 colours the nearest fixed entry
// (248, #A8A8A8; white is 231), not the terminal's own colour 7 (#E5E5E5 in xterm); so too in
// xterm under Debian's TERM=xterm (eight colours in its description), which xterm's
// XTERM_VERSION tells apart.
TEST_F(TerminalHost, TheStartUpBoxIsDrawnInThePcsLightGrey) {
  const struct {
    const char* Env;
    const char* Grey;   // the title's background
    const char* White;  // and its colour
  } cases[] = {{"TERM=xterm-256color", "48;5;248", "38;5;231"},
               {"TERM=xterm XTERM_VERSION='XTerm(379)'", "48;5;248", "38;5;231"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Env);
    const std::string coloured = ColouredStartUpBox(c.Env);
    const size_t title = coloured.find("Information");
    ASSERT_NE(title, std::string::npos);
    const CellColours at = ColoursAtEnd(coloured.substr(0, title));
    EXPECT_EQ(at.Background, c.Grey);
    EXPECT_EQ(at.Foreground, c.White);
  }
}

// The colours in force where `needle` starts on the coloured screen.
CellColours ColoursAt(const std::string& coloured, const std::string& needle) {
  const size_t at = coloured.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return ColoursAtEnd(coloured.substr(0, at == std::string::npos ? 0 : at));
}

// With the terminal's own eight colours (xterm's palette: light grey #E5E5E5, white and bright
// white as bold) the start-up box keeps its grey, and its title and its OK button read at 2:1 at
// least, measured from the colours the pane was given.
TEST_F(TerminalHost, EightOwnColoursKeepTitlesAndButtonsReadable) {
  for (const char* term : {"TERM=screen", "TERM=xterm"}) {
    SCOPED_TRACE(term);
    const std::string coloured = ColouredStartUpBox(term);
    const CellColours title = ColoursAt(coloured, "Information");
    EXPECT_EQ(title.Background, "47");
    EXPECT_GE(OwnColoursContrast(title), 2.0) << title.Foreground << (title.Bold ? " bold" : "");
    const CellColours button = ColoursAt(coloured, "OK");
    EXPECT_GE(OwnColoursContrast(button), 2.0) << button.Foreground << " on " << button.Background;
  }
}

// A device the user may not open: the box names the group whose members may (the pty's group is
// made dialout here, the program runs as user nobody).
TEST_F(TerminalHost, ThePortBoxNamesTheGroupOfADeviceWithoutPermission) {
  const std::string setpriv = FindOnPath("setpriv");
  const group* dialout = getgrnam("dialout");
  if (geteuid() != 0 || setpriv.empty() || dialout == nullptr)
    GTEST_SKIP() << "running as user nobody needs root, setpriv and the group dialout";
  TempDir dir;
  chmod(dir.Path().c_str(), 0777);
  const std::vector<std::string> asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  std::vector<std::string> probe = asNobody;
  probe.insert(probe.end(), {VeskaBinary(), "/?"});
  if (RunProgram(setpriv, probe).ExitCode != 0) GTEST_SKIP() << "user nobody cannot run " << VeskaBinary();
  Background notepad(NotepadSimBinary(), {"--send", "/dev/null", "--timeout", "60"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  ASSERT_EQ(chown(slave.c_str(), uid_t(-1), dialout->gr_gid), 0);
  ASSERT_EQ(chmod(slave.c_str(), 0660), 0);
  std::string runAsNobody = "VESKA_COM1=" + slave + " '" + setpriv + "'";
  for (const std::string& a : asNobody) runAsNobody += " " + a;
  TmuxSession tmux(MenuFaceInPane(dir, runAsNobody));
  PastTheAboutBox(tmux);
  OpenEntry(tmux, {"Datei", "Empfangen", "Text/Datei"});
  ASSERT_TRUE(tmux.WaitFor("COM-Port nicht verwendbar")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor(slave + ": ")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Ihr Benutzer muß zur Gruppe dialout gehören.")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("COM-Port nicht verwendbar")) << tmux.Screen();
  tmux.Keys({"M-x"});
  WaitForPaneFile(dir.File("rc.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n");
}

// A terminal of eight colours that can redefine them and give its own back (a description
// made here in `dir`: xterm's strings, eight colours); the environment that names it.
std::string EightRedefinable(const TempDir& dir) {
  const std::string tic = FindOnPath("tic");
  if (tic.empty()) return "";
  WriteFileBytes(dir.File("veska8.src"),
                 "veska8|eight colours that can be redefined,\n"
                 "\tcolors#8, pairs#64, ccc,\n"
                 "\tinitc=\\E]4;%p1%d;rgb:%p2%{255}%*%{1000}%/%2.2X/%p3%{255}%*%{1000}%/%2.2X/"
                 "%p4%{255}%*%{1000}%/%2.2X\\E\\\\,\n"
                 "\toc=\\E]104\\007, use=xterm,\n");
  const RunResult compiled = RunProgram(tic, {"-x", "-o", dir.File("terminfo"), dir.File("veska8.src")});
  EXPECT_EQ(compiled.ExitCode, 0) << compiled.Err;
  return compiled.ExitCode == 0 ? "TERMINFO='" + dir.File("terminfo") + "' TERM=veska8" : "";
}

// Such a terminal's colours become the PC's at the start, light grey #AAAAAA and blue #0000AA
// among them, and the terminal's own come back at the end.
TEST_F(TerminalHost, RedefinedColoursAreThePcsAndAreGivenBack) {
  TempDir dir;
  const std::string terminal = EightRedefinable(dir);
  if (terminal.empty()) GTEST_SKIP() << "tic (ncurses-bin) is not installed here";
  const std::string written = WrittenFromStartToEnd(dir, terminal);
  const size_t grey = written.find("\x1b]4;7;rgb:AA/AA/AA\x1b\\");
  const size_t blue = written.find("\x1b]4;4;rgb:00/00/AA\x1b\\");
  const size_t back = written.rfind("\x1b]104\x07");
  ASSERT_NE(grey, std::string::npos) << "light grey as the PC's";
  ASSERT_NE(blue, std::string::npos) << "blue as the PC's";
  ASSERT_NE(back, std::string::npos) << "the terminal's own colours given back";
  EXPECT_LT(grey, back);
  EXPECT_EQ(written.find("\x1b]4;", back), std::string::npos) << "nothing redefined after the end";
}

// A colour the user had set over the terminal's own (here light grey, number 7, in the pane's
// palette, which tmux tells when asked) is read before it is redefined and set back after the
// terminal's own come back; the colours tmux does not tell stay the terminal's own.
TEST_F(TerminalHost, AColourTheUserHadSetIsSetBackAtTheEnd) {
  TempDir dir;
  const std::string terminal = EightRedefinable(dir);
  if (terminal.empty()) GTEST_SKIP() << "tic (ncurses-bin) is not installed here";
  const std::string written = WrittenFromStartToEnd(dir, terminal, "printf '\\033]4;7;rgb:12/34/56\\007'; ");
  const size_t asked = written.find("\x1b]4;7;?");
  const size_t grey = written.find("\x1b]4;7;rgb:AA/AA/AA\x1b\\");
  const size_t back = written.rfind("\x1b]104\x07");
  ASSERT_NE(asked, std::string::npos) << "the present colour asked for";
  ASSERT_NE(grey, std::string::npos) << "light grey as the PC's";
  ASSERT_NE(back, std::string::npos) << "the terminal's own colours given back";
  EXPECT_LT(asked, grey);
  const std::string after = written.substr(back);
  EXPECT_NE(after.find("\x1b]4;7;rgb:1212/3434/5656\x1b\\"), std::string::npos) << "the user's grey set back";
  EXPECT_EQ(after.find("\x1b]4;", after.find("\x1b]4;7;") + 1), std::string::npos) << "and no other colour";
}

// A Latin-1 terminal (luit between the pane and the program): the start-up box with its frame
// drawn in the terminal's line-drawing set and its umlaut in Latin-1, as the pane shows them;
// the button's shadow, which Latin-1 has no half blocks for, is left out.
TEST_F(TerminalHost, ALatin1TerminalUnderLuitShowsFramesAndUmlauts) {
  const std::string luit = FindOnPath("luit");
  if (luit.empty()) GTEST_SKIP() << "luit is not installed here (x11-utils)";
  if (std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1") == nullptr)
    GTEST_SKIP() << "the locale de_DE.ISO-8859-1 is not installed here (scripts/install-deps.sh makes it)";
  std::setlocale(LC_CTYPE, "C");
  TempDir dir;
  TmuxSession tmux(MenuFaceInPane(dir, "LANG=de_DE.ISO-8859-1 '" + luit + "' --"));
  ASSERT_TRUE(tmux.WaitFor("Information")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("für Notepad")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  for (const char* glyph : {"┌", "┐", "└", "┘", "│", "─", "▒"})
    EXPECT_NE(screen.find(glyph), std::string::npos) << glyph << "\n" << screen;
  EXPECT_EQ(screen.find("lqq"), std::string::npos) << "no line-drawing letters as text\n" << screen;
  for (const char* mark : {"\"\"\"", "___"})  // the OK button's shadow: no row of marks
    EXPECT_EQ(screen.find(mark), std::string::npos) << mark << "\n" << screen;
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Information")) << tmux.Screen();
  tmux.Keys({"M-x"});
  WaitForPaneFile(dir.File("rc.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n");
  ExpectTerminalRestored(dir);
}

// GNU screen holds a lone ESC while the program has mouse tracking on, until the next key comes.
// Under screen the menu face asks for none: Esc alone closes the start-up box.
TEST_F(TerminalHost, EscActsAloneUnderGnuScreen) {
  const std::string screen = FindOnPath("screen");
  if (screen.empty()) GTEST_SKIP() << "GNU screen is not installed here (scripts/install-deps.sh test)";
  TempDir dir;
  TmuxSession tmux(MenuFaceInPane(dir, "TMUX= SCREENRC=/dev/null '" + screen + "' -q -c /dev/null"));
  ASSERT_TRUE(tmux.WaitFor("Information", 20000)) << tmux.Screen();
  tmux.Escape();
  EXPECT_TRUE(tmux.WaitGone("Information")) << "Esc waited for another key\n" << tmux.Screen();
  tmux.Keys({"M-x"});
  WaitForPaneFile(dir.File("rc.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n");
  ExpectTerminalRestored(dir);
}

// A terminal started under LANG=C (xterm's own, not UTF-8) shows the UTF-8 of line drawing as
// "âââ": without a locale the frames, the desktop and the shadows go out in the terminal's
// alternate characters and ASCII, and no byte of the line drawing's UTF-8 is written (the pane,
// which is UTF-8 itself, would show it well). Letters stay UTF-8.
TEST_F(TerminalHost, WithoutALocaleFramesComeFromTheAlternateCharacters) {
  TempDir dir;
  const std::string written = WrittenFromStartToEnd(dir, "LC_ALL= LC_CTYPE= LANG=C TERM=xterm XTERM_VERSION=");
  EXPECT_NE(written.find("f\xc3\xbcr Notepad"), std::string::npos) << "the umlaut as UTF-8";
  EXPECT_NE(written.find("\x1b(0"), std::string::npos) << "the terminal's alternate characters";
  int drawnAsUtf8 = 0;  // U+2500-U+25BF: lines, blocks, shades
  for (size_t at = written.find("\xe2"); at != std::string::npos; at = written.find("\xe2", at + 1)) {
    const uint8_t next = at + 1 < written.size() ? uint8_t(written[at + 1]) : 0;
    if (next >= 0x94 && next <= 0x96) ++drawnAsUtf8;
  }
  EXPECT_EQ(drawnAsUtf8, 0);
}

}  // namespace
