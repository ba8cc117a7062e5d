// The PC's sixteen text-mode colours on a terminal.
//
//   TRgb                 a colour as 0xRRGGBB
//   kPcPalette           the colours of the PC's text mode (light grey #AAAAAA, brown #AA5500)
//   PaletteXterm256      the colour a 256-colour terminal shows for entries 16-255 (fixed cube
//                        and grey ramp; entries 0-15 are the terminal's own)
//   PaletteNearest256    the entry of 16-255 that comes nearest to a colour
#pragma once

#include <cstdint>

using TRgb = uint32_t;

// Indexed by the PC's colour number: blue is 1, red 4, bright colours 8-15.
constexpr TRgb kPcPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

TRgb PaletteXterm256(int index);  // 16..255
int PaletteNearest256(TRgb colour);
