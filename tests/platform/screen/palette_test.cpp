// The PC's colours on the common terminals: every text colour pair of the application's palette
// keeps a contrast of at least 2:1 in the default palettes of xterm, urxvt, tmux, the Linux
// console and a terminal of eight colours it cannot redefine (GNU screen), as the screen driver
// draws there. The table is printed: pair -> the RGB each terminal
// shows -> contrast.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/screen/palette.h"
#include "platform/tv/app.h"

namespace {

// How a terminal shows PC colour `pc` (0-15) as foreground or background.
using Shows = TRgb (*)(int pc);

// 256 colours (xterm-256color, rxvt-unicode-256color, tmux-256color, and xterm under Debian's
// TERM=xterm, which XTERM_VERSION tells apart): the nearest entries of the fixed cube and grey
// ramp, which xterm 379, urxvt 9.30 and tmux 3.3 (passing them on) show alike.
TRgb Nearest256(int pc) { return PaletteXterm256(PaletteNearest256(kPcPalette[pc])); }
// The Linux console (TERM=linux, eight colours, bright ones as bold): its default palette is
// the PC's own.
TRgb LinuxConsole(int pc) { return kPcPalette[pc]; }
// Direct colour (xterm-direct): the PC's colours exactly.
TRgb Direct(int pc) { return kPcPalette[pc]; }
// A terminal of eight colours that cannot redefine them (GNU screen, TERM=xterm elsewhere than
// in xterm), in xterm's palette: its own colours, bright ones as bold and shown bright. There the
// driver picks the text colour for contrast.
TRgb XtermEight(int pc) { return kTerminalOwnPalette[kPcToTerminalColour[pc & 7] + (pc & 8)]; }
// The same where bold is only bold: a bright colour shows as its dark one.
TRgb XtermEightBoldNotBright(int pc) { return kTerminalOwnPalette[kPcToTerminalColour[pc & 7]]; }

int AsThePcHasIt(int fg, int) { return fg; }

struct Terminal {
  const char* Name;
  Shows Colour;
  bool Held;  // the 2:1 floor holds here
  int (*Foreground)(int fg, int bg) = AsThePcHasIt;  // the text colour the driver draws
};

const Terminal kTerminals[] = {
    {"xterm-256color", Nearest256, true}, {"xterm (TERM=xterm)", Nearest256, true},
    {"urxvt-256color", Nearest256, true}, {"tmux-256color", Nearest256, true},
    {"linux", LinuxConsole, true},        {"xterm-direct", Direct, true},
    {"8 colours, xterm's", XtermEight, true, PaletteReadableOnOwnColours},
    {"8 colours, bold dark", XtermEightBoldNotBright, true, PaletteReadableOnOwnColours},
};

// The entries of the application's palette that carry text (frames carry the titles). The cyan
// window's entries stand in the palette, but no window of the program is cyan: they are shown,
// not held (its passive frame is 1.23:1 on the PC itself).
struct TextEntry {
  int Index;
  const char* What;
  bool Drawn = true;
};

const TextEntry kTextEntries[] = {
    {2, "menu normal"},          {3, "menu disabled"},        {4, "menu shortcut"},
    {5, "menu selected"},        {6, "menu sel. disabled"},   {7, "menu sel. shortcut"},
    {8, "blue frame passive"},   {9, "blue frame active"},    {13, "blue scroller"},
    {14, "blue scroller sel."},  {16, "cyan frame passive", false},  {17, "cyan frame active", false},
    {21, "cyan scroller", false},       {22, "cyan scroller sel.", false},  {24, "grey frame passive"},
    {25, "grey frame active"},   {29, "grey scroller"},       {30, "grey scroller sel."},
    {32, "dialog frame passive"}, {33, "dialog frame/title"}, {37, "static text"},
    {38, "label"},               {39, "label selected"},      {40, "label shortcut"},
    {41, "button"},              {42, "button default"},      {43, "button selected"},
    {44, "button disabled"},     {45, "button shortcut"},     {47, "cluster"},
    {48, "cluster selected"},    {49, "cluster shortcut"},    {50, "input line"},
    {51, "input selected"},      {57, "list"},                {58, "list focused"},
    {59, "list selected"},       {60, "list divider"},        {61, "information pane"},
    {62, "cluster disabled"},
};

std::string Hex(TRgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", unsigned(c));
  return text;
}

TEST(Palette, TheNearestEntriesOfThe256ColourTerminals) {
  const struct {
    int Pc;
    int Entry;
  } expected[] = {{0, 16}, {1, 19}, {2, 34}, {3, 37}, {4, 124}, {5, 127}, {6, 130}, {7, 248},
                  {8, 240}, {9, 63}, {10, 83}, {11, 87}, {12, 203}, {13, 207}, {14, 227}, {15, 231}};
  for (const auto& e : expected) EXPECT_EQ(PaletteNearest256(kPcPalette[e.Pc]), e.Entry) << "PC colour " << e.Pc;
  EXPECT_EQ(PaletteXterm256(248), 0xA8A8A8u);
  EXPECT_EQ(PaletteXterm256(130), 0xAF5F00u);
  EXPECT_NEAR(PaletteContrast(0xFFFFFF, 0xE5E5E5), 1.26, 0.01);  // the fault: bright white on #E5E5E5
  EXPECT_NEAR(PaletteContrast(0x000000, 0xFFFFFF), 21.0, 0.01);
}

TEST(Palette, EveryTextColourPairKeepsTwoToOneOnTheCommonTerminals) {
  const TPalette palette = AppColorPalette();
  std::printf("%-21s %-4s", "entry", "attr");
  for (const Terminal& t : kTerminals) std::printf(" | %-24s", t.Name);
  std::printf("\n");
  for (const TextEntry& e : kTextEntries) {
    const uint8_t attr = uint8_t(palette[e.Index]);
    const int fg = attr & 0x0F, bg = attr >> 4 & 0x07;
    std::printf("%2d %-18s %02X %c", e.Index, e.What, attr, e.Drawn ? ' ' : '*');
    for (const Terminal& t : kTerminals) {
      const TRgb f = t.Colour(t.Foreground(fg, bg)), b = t.Colour(bg);
      const double contrast = PaletteContrast(f, b);
      std::printf(" | %s on %s %5.2f", Hex(f).c_str(), Hex(b).c_str(), contrast);
      if (t.Held && e.Drawn) {
        EXPECT_GE(contrast, 2.0) << e.What << " (" << Hex(f) << " on " << Hex(b) << ") in " << t.Name;
      }
    }
    std::printf("\n");
  }
  std::printf("* in no window of the program\n");
}

// The terminal's answers to the colour questions, one device attributes answer closing each:
// xterm's form (number; value, BEL or ST), tmux 3.3's without the number, a colour not answered,
// keys typed in between, an answer cut off, and a value that is no colour (never written back).
TEST(Palette, AnswersToTheColourQuestionsAreTakenInOrder) {
  EXPECT_EQ(PaletteColourQueries({7, 4}), "\x1b]4;7;?\x07\x1b[c\x1b]4;4;?\x07\x1b[c");
  const std::string da = "\x1b[?64;1;2c";
  const struct {
    const char* What;
    std::string Bytes;
    std::vector<std::string> Values;
    size_t Answered;
    std::string Rest;
  } cases[] = {
      {"xterm", "\x1b]4;7;rgb:1212/3434/5656\x07" + da + "\x1b]4;4;rgb:0000/0000/eeee\x1b\\" + da,
       {"rgb:1212/3434/5656", "rgb:0000/0000/eeee"}, 2, ""},
      {"tmux, one colour set", da + "\x1b]4;rgb:1212/3434/5656\x1b\\" + da, {"", "rgb:1212/3434/5656"}, 2, ""},
      {"no colour answered", da + da, {"", ""}, 2, ""},
      {"keys in between", "x" + da + "\x1b[A" + da, {"", ""}, 2, "x\x1b[A"},
      {"cut off", da + "\x1b]4;4;rgb:00", {"", ""}, 1, "\x1b]4;4;rgb:00"},
      {"no colour", "\x1b]4;7;\x1b[2J;x\x07" + da + da, {"", ""}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    size_t answered = 0;
    std::string rest;
    EXPECT_EQ(PaletteTakeAnswers(c.Bytes, 2, answered, rest), c.Values);
    EXPECT_EQ(answered, c.Answered);
    EXPECT_EQ(rest, c.Rest);
  }
  EXPECT_EQ(PaletteSetColour(7, "rgb:1212/3434/5656"), "\x1b]4;7;rgb:1212/3434/5656\x1b\\");
}

}  // namespace
