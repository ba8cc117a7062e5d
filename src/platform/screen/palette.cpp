#include "platform/screen/palette.h"

#include <array>

#include <algorithm>
#include <cctype>
#include <cmath>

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

// A channel's share of the light, from its sRGB value.
double Linear(TRgb colour, int shift) {
  const double c = double(colour >> shift & 0xFF) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(TRgb c) { return 0.2126 * Linear(c, 16) + 0.7152 * Linear(c, 8) + 0.0722 * Linear(c, 0); }

constexpr double kReadableContrast = 2.0;

// The contrast of PC foreground `fg` on PC background `bg` in the terminal's own colours. A
// bright foreground is sent as bold, which one terminal shows bright and the next does not:
// the worse of the two counts.
double OwnColoursContrast(int fg, int bg) {
  const TRgb back = kTerminalOwnPalette[kPcToTerminalColour[bg & 7]];
  const int own = kPcToTerminalColour[fg & 7];
  double contrast = PaletteContrast(kTerminalOwnPalette[own], back);
  if (fg & 8) contrast = std::min(contrast, PaletteContrast(kTerminalOwnPalette[own + 8], back));
  return contrast;
}

}  // namespace

double PaletteContrast(TRgb a, TRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

// The colours tried in turn where the PC's own does not keep 2:1: its other brightness, dark grey,
// blue, then black and the light greys, so that a bright text (a title, a default button, a hot
// letter) stays apart from the black one beside it.
int ReadableOnOwnColours(int fg, int bg) {
  if (OwnColoursContrast(fg, bg) >= kReadableContrast) return fg;
  const int tried[] = {fg ^ 8, 8, 1, 0, 7, 15};
  for (int candidate : tried)
    if (OwnColoursContrast(candidate, bg) >= kReadableContrast) return candidate;
  return fg;
}

// Worked out once for every pair of the PC's colours, as the screen driver asks for every cell.
int PaletteReadableOnOwnColours(int fg, int bg) {
  static const auto table = [] {
    std::array<std::array<uint8_t, 16>, 16> t{};
    for (int f = 0; f < 16; ++f)
      for (int b = 0; b < 16; ++b) t[f][b] = uint8_t(ReadableOnOwnColours(f, b));
    return t;
  }();
  if (fg < 0 || fg > 15 || bg < 0 || bg > 15) return ReadableOnOwnColours(fg, bg);
  return table[fg][bg];
}

TRgb PaletteXterm256(int index) {
  if (index >= 232) {
    const TRgb level = TRgb(8 + 10 * (index - 232));
    return level << 16 | level << 8 | level;
  }
  // Red counts in steps of 36, green in 6 and blue in 1: index 196 gives i = 180, so levels 5, 0,
  // 0 and 0xFF0000.
  const int i = index - 16;
  return TRgb(kCubeLevels[i / 36]) << 16 | TRgb(kCubeLevels[i / 6 % 6]) << 8 | TRgb(kCubeLevels[i % 6]);
}

int PaletteNearest256(TRgb colour) {
  int best = 16;
  // The strict comparison keeps the lower index on a tie.
  for (int i = 17; i < 256; ++i)
    if (Distance(PaletteXterm256(i), colour) < Distance(PaletteXterm256(best), colour)) best = i;
  return best;
}

namespace {

constexpr char kColourAnswer[] = "\x1b]4;";
constexpr char kAttributesAnswer[] = "\x1b[?";  // digits and ";", then "c"
constexpr size_t kLongestColourValue = 40;

// A colour value the terminal gave is written back to it: only the characters such a value has.
bool SafeColourValue(const std::string& value) {
  if (value.empty() || value.size() > kLongestColourValue) return false;
  for (char c : value)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':' && c != '/' && c != '#' && c != '.') return false;
  return true;
}

// The value in the body of an OSC 4 answer: "N;value", or "value" alone (tmux 3.3 leaves N out).
std::string ColourValueOfAnswer(const std::string& body) {
  const size_t semicolon = body.find(';');
  const std::string value = semicolon == std::string::npos ? body : body.substr(semicolon + 1);
  return SafeColourValue(value) ? value : std::string();
}

// The end of the device attributes answer at `at` (past its "c"), or npos.
size_t AttributesAnswerEnd(const std::string& bytes, size_t at) {
  for (size_t i = at + sizeof kAttributesAnswer - 1; i < bytes.size(); ++i) {
    if (bytes[i] == 'c') return i + 1;
    if (!std::isdigit(static_cast<unsigned char>(bytes[i])) && bytes[i] != ';') return std::string::npos;
  }
  return std::string::npos;
}

}  // namespace

std::string PaletteColourQueries(const std::vector<int>& numbers) {
  std::string ask;
  for (int n : numbers) ask += kColourAnswer + std::to_string(n) + ";?\x07\x1b[c";
  return ask;
}

std::vector<std::string> PaletteTakeAnswers(const std::string& bytes, size_t count, size_t& answered,
                                            std::string& rest) {
  std::vector<std::string> values(count);
  answered = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.compare(at, sizeof kColourAnswer - 1, kColourAnswer) == 0) {
      const size_t from = at + sizeof kColourAnswer - 1;
      const size_t bell = bytes.find('\x07', from), st = bytes.find("\x1b\\", from);
      const size_t end = std::min(bell, st);
      if (end == std::string::npos) break;  // cut off: kept in `rest`
      if (answered < count) values[answered] = ColourValueOfAnswer(bytes.substr(from, end - from));
      at = end + (end == bell ? 1 : 2);
      continue;
    }
    if (bytes.compare(at, sizeof kAttributesAnswer - 1, kAttributesAnswer) == 0) {
      const size_t end = AttributesAnswerEnd(bytes, at);
      if (end != std::string::npos) {
        ++answered;
        at = end;
        continue;
      }
    }
    rest += bytes[at++];
  }
  rest += bytes.substr(at);
  return values;
}

std::string PaletteSetColour(int number, const std::string& value) {
  return kColourAnswer + std::to_string(number) + ";" + value + "\x1b\\";
}
