/*
 * Converts text between code page 437 and Unicode, with UTF-8 as the outer form. Outbound, each
 * byte is looked up by its value and the code point is appended as one to four UTF-8 bytes.
 * Inbound, UTF-8 is decoded one sequence at a time and looked up in a reverse map built from the
 * same high-half table, so the two directions agree on 0x80-0xFF. Input that cannot be converted
 * becomes a question mark.
 */
#include "platform/cp437/cp437.h"

#include <array>
#include <unordered_map>

namespace {

// Screen glyphs of the control range 0x00-0x1F (0x00 shows as a blank).
constexpr std::array<char32_t, 32> kControlGlyphs = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// 0x80-0xFF.
constexpr std::array<char32_t, 128> kHighHalf = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// Built at the first call and never destroyed, so a call made while static objects are torn down
// still finds it. The control glyphs are not entered: U+263A has no way back to 0x01.
const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<char32_t, uint8_t>;
    for (int i = 0; i < 128; ++i) (*t)[kHighHalf[i]] = uint8_t(0x80 + i);
    (*t)[U'\u2302'] = 0x7F;
    (*t)[U'\u03B2'] = 0xE1;  // Greek beta, often typed for sharp s on old systems
    return t;
  }();
  return *table;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t b) {
  if (b < 0x20) return kControlGlyphs[b];
  if (b == 0x7F) return U'\u2302';
  if (b < 0x80) return char32_t(b);
  return kHighHalf[b - 0x80];
}

// The ranges decide the length: U+00E4 gives C3 A4, U+2551 gives E2 95 91.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// With controlsAsGlyphs false, bytes below 0x20 pass unchanged, so line ends stay line ends. 0x7F
// becomes U+2302 in both modes.
std::string Cp437ToUtf8(const std::string& cp437, bool controlsAsGlyphs) {
  std::string out;
  // Only an estimate: a box-drawing byte grows to three, and the string then enlarges itself.
  out.reserve(cp437.size() + cp437.size() / 4);
  for (char ch : cp437) {
    uint8_t b = uint8_t(ch);
    if (b < 0x80 && (b >= 0x20 || !controlsAsGlyphs) && b != 0x7F) {
      out += ch;
    } else {
      AppendUtf8(out, Cp437ToUnicode(b));
    }
  }
  return out;
}

// Returns -1 when the code page has no such character. U+007F is one of these, since 0x7F stands
// for U+2302 here.
int UnicodeToCp437(char32_t c) {
  if (c < 0x7F) return int(c);
  auto& table = ReverseTable();
  auto it = table.find(c);
  return it == table.end() ? -1 : it->second;
}

// Each step consumes at least one byte and adds exactly one, so the result is never longer than
// the input.
std::string Utf8ToCp437(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t b = uint8_t(utf8[i]);
    char32_t c;
    size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
    } else {
      out += '?';
      ++i;
      continue;
    }
    // Tested before the loop, so a sequence cut off by the end of the string is not read past it.
    bool wellFormed = i + len <= utf8.size();
    for (size_t k = 1; wellFormed && k < len; ++k) {
      uint8_t cont = uint8_t(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) wellFormed = false;
      c = (c << 6) | (cont & 0x3F);
    }
    // Only the lead byte is skipped, so decoding resumes at the very next byte: C3 41 gives "?A".
    // A well-formed character without a mapping is skipped whole and gives a single question mark,
    // as E2 82 AC does.
    if (!wellFormed) {
      out += '?';
      ++i;
      continue;
    }
    int mapped = UnicodeToCp437(c);
    out += mapped < 0 ? '?' : char(mapped);
    i += len;
  }
  return out;
}
