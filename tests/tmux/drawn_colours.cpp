/*
 * Works out which colours are in force at the end of a text with terminal escape sequences, and
 * how well they contrast. ColoursAtEnd replays the codes in order, later ones overriding earlier
 * ones; OwnColoursContrast rates its result by the terminal's own palette.
 */
#include "drawn_colours.h"

#include <algorithm>
#include <vector>

#include "platform/screen/palette.h"

namespace {

std::vector<std::string> Codes(const std::string& parameters) {
  std::vector<std::string> codes;
  std::string code;
  // The added ";" closes the last code: "1;44" gives "1" and "44", and "" gives one empty code,
  // which resets like "0".
  for (char ch : parameters + ";") {
    if (ch != ';') {
      code += ch;
      continue;
    }
    codes.push_back(code);
    code.clear();
  }
  return codes;
}

// The terminal colour number of "3N" or "4N"; -1 for anything else.
int EightColour(const std::string& code) {
  if (code.size() != 2 || code[1] < '0' || code[1] > '7') return -1;
  return code[1] - '0';
}

}  // namespace

CellColours ColoursAtEnd(const std::string& text) {
  CellColours c;
  for (size_t at = text.find("\x1b["); at != std::string::npos; at = text.find("\x1b[", at + 1)) {
    const size_t end = text.find('m', at);
    if (end == std::string::npos) break;
    const std::vector<std::string> codes = Codes(text.substr(at + 2, end - at - 2));
    for (size_t i = 0; i < codes.size(); ++i) {
      const std::string& k = codes[i];
      // Tested before the two-digit cases, which would also match "38" and "48". "38;5;12" is
      // taken whole, so its 5 and 12 are not read as codes.
      if ((k == "48" || k == "38") && i + 2 < codes.size() && codes[i + 1] == "5") {
        (k == "48" ? c.Background : c.Foreground) = k + ";5;" + codes[i + 2];
        i += 2;
      } else if (k.size() == 2 && k[0] == '4') {
        c.Background = k;
      } else if (k.size() == 2 && k[0] == '3') {
        c.Foreground = k;
      } else if (k == "1") {
        c.Bold = true;
      } else if (k == "22") {
        c.Bold = false;
      } else if (k == "0" || k.empty()) {
        c = CellColours{};
      }
    }
  }
  return c;
}

double OwnColoursContrast(const CellColours& c) {
  const int fg = c.Foreground.rfind('3', 0) == 0 ? EightColour(c.Foreground) : -1;
  const int bg = c.Background.rfind('4', 0) == 0 ? EightColour(c.Background) : -1;
  // Default and 256-colour values have no number here and give 0.
  if (fg < 0 || bg < 0) return 0;
  const TRgb back = kTerminalOwnPalette[bg];
  double contrast = PaletteContrast(kTerminalOwnPalette[fg], back);
  // Bold may be drawn in the bright colour, 8 entries further on, so the lower contrast counts.
  if (c.Bold) contrast = std::min(contrast, PaletteContrast(kTerminalOwnPalette[fg + 8], back));
  return contrast;
}
