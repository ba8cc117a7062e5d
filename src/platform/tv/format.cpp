/*
 * Expands a printf-style format in one pass from left to right. Plain characters are copied; each
 * directive has its flags and width parsed, takes the next parameter in order, and its text is
 * widened by Pad. Parameters carry their own type, so a directive that does not fit its value
 * yields a substitute such as 0.
 */
#include "platform/tv/format.h"

#include <cstdlib>

namespace {

// The width is a minimum: a longer text comes back uncut. With fill '0' and width 5, "-42" becomes
// "-0042"; left alignment pads with spaces whatever the fill.
std::string Pad(std::string s, int width, bool left, char fill) {
  if (int(s.size()) >= width) return s;
  std::string padding(size_t(width) - s.size(), fill);
  if (left) return s + std::string(size_t(width) - s.size(), ' ');
  // Zero padding goes after the sign.
  if (fill == '0' && !s.empty() && s[0] == '-') return "-" + padding + s.substr(1);
  return padding + s;
}

// Keeps the low 32 bits, so -1 gives ffffffff. The loop runs at least once, which makes zero come
// out as "0".
std::string Hex(int64_t n, bool upper) {
  uint64_t u = uint64_t(n) & 0xFFFFFFFFull;
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[u & 0xF]);
    u >>= 4;
  } while (u != 0);
  return s;
}

}  // namespace

std::string FormatStr(const std::string& format, const TFormatParams& params) {
  std::string out;
  size_t next = 0;
  // A missing parameter reads as an empty text or as 0.
  auto take = [&]() -> TFormatValue {
    if (next < params.size()) return params[next++];
    // Counting on past the end lets the %s case tell a missing parameter from a real number 0.
    ++next;
    TFormatValue missing("");
    missing.number = 0;
    missing.isText = false;
    return missing;
  };
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    char fill = ' ';
    for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) {
      if (format[i] == '-') left = true;
      if (format[i] == '0') fill = '0';
    }
    int width = 0;
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
      width = width * 10 + (format[i] - '0');
    while (i < format.size() && format[i] == 'l') ++i;
    if (i >= format.size()) {
      out += format.substr(start);
      break;
    }
    if (left) fill = ' ';
    switch (format[i]) {
      case 's': {
        TFormatValue v = take();
        const bool missing = !v.isText && next > params.size();
        out += Pad(v.isText || missing ? v.text : std::to_string(v.number), width, left, ' ');
        break;
      }
      case 'd':
      case 'i':
      case 'u': {
        TFormatValue v = take();
        out += Pad(std::to_string(v.isText ? 0 : v.number), width, left, fill);
        break;
      }
      case 'x':
      case 'X': {
        TFormatValue v = take();
        out += Pad(Hex(v.isText ? 0 : v.number, format[i] == 'X'), width, left, fill);
        break;
      }
      case 'c': {
        TFormatValue v = take();
        std::string ch(1, v.isText ? (v.text.empty() ? ' ' : v.text[0]) : char(v.number));
        out += Pad(ch, width, left, ' ');
        break;
      }
      default:
        // An unknown letter is copied with its whole directive and uses up no parameter.
        out += format.substr(start, i - start + 1);
        break;
    }
  }
  return out;
}
