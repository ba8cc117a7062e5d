// The PC's sixteen text-mode colours on a terminal.
//
//   TRgb                 a colour as 0xRRGGBB
//   kPcPalette           the colours of the PC's text mode (light grey #AAAAAA, brown #AA5500)
//   PaletteXterm256      the colour a 256-colour terminal shows for entries 16-255 (fixed cube
//                        and grey ramp; entries 0-15 are the terminal's own)
//   PaletteNearest256    the entry of 16-255 that comes nearest to a colour
//   kTerminalOwnPalette  a terminal's own sixteen colours where it cannot redefine them, as
//                        xterm shows them by default (by the terminal's numbers: red is 1)
//   PaletteContrast      the contrast ratio of two colours, 1:1 to 21:1
//   PaletteColourQueries the question for the terminal's present colours: for each number an OSC 4
//                        query, each followed by a device attributes request, which every
//                        terminal answers, so that an unanswered colour is known as such
//   PaletteTakeAnswers   the answers to those questions out of the bytes the terminal sent
//   PaletteSetColour     the string that sets a colour to a value the terminal gave
//   PaletteReadableOnOwnColours  the foreground to draw where only the terminal's own eight
//                        colours are there, bright ones as bold: the PC's when it keeps 2:1
//                        on the background, else the one that keeps the most
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TRgb = uint32_t;

// Indexed by the PC's colour number: blue is 1, red 4, bright colours 8-15.
constexpr TRgb kPcPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Indexed by the terminal's colour number: red is 1, blue 4, bright colours 8-15.
constexpr TRgb kTerminalOwnPalette[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// PC colour numbers (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr int kPcToTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

TRgb PaletteXterm256(int index);  // 16..255
int PaletteNearest256(TRgb colour);
double PaletteContrast(TRgb a, TRgb b);
// `fg` a PC colour 0-15, `bg` 0-7; the answer a PC colour 0-15.
int PaletteReadableOnOwnColours(int fg, int bg);

std::string PaletteColourQueries(const std::vector<int>& numbers);
// Answers to PaletteColourQueries for `count` colours, in order: a colour's value as the terminal
// gave it ("rgb:1212/3434/5656"), "" for one it did not answer; `answered` how many of the
// questions have been answered so far. Every other byte goes to `rest`, in order (keys typed
// meanwhile, an answer cut off).
std::vector<std::string> PaletteTakeAnswers(const std::string& bytes, size_t count, size_t& answered,
                                            std::string& rest);
std::string PaletteSetColour(int number, const std::string& value);
