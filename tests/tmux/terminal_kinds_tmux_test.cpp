// The menu face in the kinds of terminal people have, inside tmux: eight colours that cannot be
// redefined (TERM=screen, TERM=xterm outside xterm), GNU screen itself, and a locale whose
// character set has no line drawing.
#include <cstdint>

#include <gtest/gtest.h>

#include "drawn_colours.h"
#include "menu_face_pane.h"
#include "support.h"

namespace {

class TerminalKinds : public MenuFacePaneTest {};

// The colours in force where `needle` starts on the coloured screen.
CellColours ColoursAt(const std::string& coloured, const std::string& needle) {
  const size_t at = coloured.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return ColoursAtEnd(coloured.substr(0, at == std::string::npos ? 0 : at));
}

// With the terminal's own eight colours (xterm's palette: light grey #E5E5E5, white and bright
// white as bold) the start-up box keeps its grey, and its title and its OK button read at 2:1 at
// least, measured from the colours the pane was given.
TEST_F(TerminalKinds, EightOwnColoursKeepTitlesAndButtonsReadable) {
  for (const char* term : {"TERM=screen", "TERM=xterm"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    TmuxSession tmux(MenuFaceInPane(dir, std::string("XTERM_VERSION= ") + term));
    ASSERT_TRUE(tmux.WaitFor("Information")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("OK")) << tmux.Screen();
    const std::string coloured = tmux.Tmux({"capture-pane", "-p", "-e", "-t", "0"}).Out;
    const CellColours title = ColoursAt(coloured, "Information");
    EXPECT_EQ(title.Background, "47");
    EXPECT_GE(OwnColoursContrast(title), 2.0) << title.Foreground << (title.Bold ? " bold" : "");
    const CellColours button = ColoursAt(coloured, "OK");
    EXPECT_GE(OwnColoursContrast(button), 2.0) << button.Foreground << " on " << button.Background;
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitGone("Information")) << tmux.Screen();
    tmux.Keys({"M-x"});
    WaitForPaneFile(dir.File("rc.txt"));
    ExpectTerminalRestored(dir);
  }
}

// GNU screen holds a lone ESC while the program has mouse tracking on, until the next key comes.
// Under screen the menu face asks for none: Esc alone closes the start-up box.
TEST_F(TerminalKinds, EscActsAloneUnderGnuScreen) {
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
// "âââ": without a locale the frames, the desktop and the shadows go out in the
// terminal's alternate characters and ASCII, and no byte of the line drawing's UTF-8 is written
// (the pane, which is UTF-8 itself, would show it well). Letters stay UTF-8.
TEST_F(TerminalKinds, WithoutALocaleFramesComeFromTheAlternateCharacters) {
  TempDir dir;
  TmuxSession tmux("cd '" + dir.Path() + "' && while [ ! -e go ]; do sleep 0.02; done; " +
                   MenuFaceInPane(dir, "LC_ALL= LC_CTYPE= LANG=C TERM=xterm XTERM_VERSION="));
  tmux.Tmux({"pipe-pane", "-t", "0", "-o", "cat > '" + dir.File("written.bin") + "'"});
  WriteFileBytes(dir.File("go"), "");
  ASSERT_TRUE(tmux.WaitFor("Information")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Information")) << tmux.Screen();
  tmux.Keys({"M-x"});
  WaitForPaneFile(dir.File("rc.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n");
  tmux.Tmux({"pipe-pane", "-t", "0"});  // closes the pipe: everything written is in the file
  const std::string written = ReadFileBytes(dir.File("written.bin"));
  EXPECT_NE(written.find("f\xc3\xbcr Notepad"), std::string::npos) << "the umlaut as UTF-8";
  EXPECT_NE(written.find("\x1b(0"), std::string::npos) << "the terminal's alternate characters";
  int drawnAsUtf8 = 0;  // U+2500-U+25BF: lines, blocks, shades
  for (size_t at = written.find("\xe2"); at != std::string::npos; at = written.find("\xe2", at + 1)) {
    const uint8_t next = at + 1 < written.size() ? uint8_t(written[at + 1]) : 0;
    if (next >= 0x94 && next <= 0x96) ++drawnAsUtf8;
  }
  EXPECT_EQ(drawnAsUtf8, 0);
  ExpectTerminalRestored(dir);
}

}  // namespace
