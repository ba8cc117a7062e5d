#include "platform/screen/palette.h"

namespace {

constexpr int kCubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

int Red(TRgb c) { return int(c >> 16 & 0xFF); }
int Green(TRgb c) { return int(c >> 8 & 0xFF); }
int Blue(TRgb c) { return int(c & 0xFF); }

// Squared distance, each channel weighted by how much the eye makes of it.
int Distance(TRgb a, TRgb b) {
  const int r = Red(a) - Red(b), g = Green(a) - Green(b), bl = Blue(a) - Blue(b);
  return 3 * r * r + 6 * g * g + bl * bl;
}

}  // namespace

TRgb PaletteXterm256(int index) {
  if (index >= 232) {
    const TRgb level = TRgb(8 + 10 * (index - 232));
    return level << 16 | level << 8 | level;
  }
  const int i = index - 16;
  return TRgb(kCubeLevels[i / 36]) << 16 | TRgb(kCubeLevels[i / 6 % 6]) << 8 | TRgb(kCubeLevels[i % 6]);
}

int PaletteNearest256(TRgb colour) {
  int best = 16;
  for (int i = 17; i < 256; ++i)
    if (Distance(PaletteXterm256(i), colour) < Distance(PaletteXterm256(best), colour)) best = i;
  return best;
}
