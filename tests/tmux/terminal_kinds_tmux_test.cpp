// The menu face in the kinds of terminal people have, inside tmux: GNU screen, and a terminal
// started without a locale.
#include <cstdint>

#include <gtest/gtest.h>

#include "menu_face_pane.h"
#include "support.h"

namespace {

class TerminalKinds : public MenuFacePaneTest {};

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
