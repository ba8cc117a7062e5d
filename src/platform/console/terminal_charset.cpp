/*
 * Finds the codeset of the user's locale once and uses iconv to convert between it and Unicode.
 * TerminalCharset keeps the name; when it is empty, CP437 text goes straight to Cp437ToUtf8 and no
 * encoder is built. Otherwise one shared Encoder turns code points into output bytes, and a table
 * built on first request maps input bytes back to characters.
 */
#include "platform/console/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include "platform/cp437/cp437.h"

namespace {

// The codeset of the user's locale, found without leaving the program's own locale changed.
std::string LocaleCodeset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = current != nullptr ? current : "C";
  // A failed call leaves the locale as it was, so there is nothing to restore.
  if (std::setlocale(LC_CTYPE, "") == nullptr) return "";
  const char* codeset = nl_langinfo(CODESET);
  std::string name = codeset != nullptr ? codeset : "";
  std::setlocale(LC_CTYPE, saved.c_str());
  return name;
}

bool IsOneOf(const std::string& codeset, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcasecmp(codeset.c_str(), n) == 0) return true;
  return false;
}

bool IsPlain(const std::string& codeset) { return IsOneOf(codeset, {"", "ANSI_X3.4-1968", "US-ASCII", "ASCII"}); }

bool IsUtf8OrPlain(const std::string& codeset) { return IsPlain(codeset) || IsOneOf(codeset, {"UTF-8", "utf8"}); }

// One character in the terminal's set: its bytes, or nothing when the set lacks it.
class Encoder {
 public:
  explicit Encoder(const std::string& charset) : cd_(iconv_open(charset.c_str(), "UTF-32LE")) {}
  std::string Encode(char32_t c) {
    auto it = cache_.find(c);
    if (it != cache_.end()) return it->second;
    std::string out;
    if (cd_ != reinterpret_cast<iconv_t>(-1)) {
      // Lowest byte first whatever the host's order, to match UTF-32LE: U+20AC becomes AC 20 00
      // 00.
      char in[4] = {char(c & 0xFF), char(c >> 8 & 0xFF), char(c >> 16 & 0xFF), char(c >> 24 & 0xFF)};
      char buf[16];
      char* inp = in;
      char* outp = buf;
      size_t inLeft = sizeof in, outLeft = sizeof buf;
      // Clears any shift state left by the previous character, so each one is encoded on its own.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) != size_t(-1)) out.assign(buf, size_t(outp - buf));
    }
    // Failures are kept too, as an empty string, so a character the set lacks is tried only once.
    cache_.emplace(c, out);
    return out;
  }

 private:
  iconv_t cd_;  // kept for the program's run
  std::map<char32_t, std::string> cache_;
};

Encoder& TheEncoder() {
  static Encoder encoder(TerminalCharset());
  return encoder;
}

}  // namespace

const std::string& TerminalCharset() {
  static const std::string charset = [] {
    const std::string codeset = LocaleCodeset();
    return IsUtf8OrPlain(codeset) ? std::string() : codeset;
  }();
  return charset;
}

bool TerminalCharsetUsesUtf8() { return TerminalCharset().empty(); }

bool TerminalCharsetIsPlain() {
  // Asks the locale again, since TerminalCharset gives the same empty name for ASCII and UTF-8.
  static const bool plain = IsPlain(LocaleCodeset());
  return plain;
}

bool TerminalCharsetHas(char32_t c) { return c < 0x80 || TerminalCharsetUsesUtf8() || !TheEncoder().Encode(c).empty(); }

std::string Cp437ToTerminal(const std::string& cp437, bool controlsAsGlyphs) {
  if (TerminalCharsetUsesUtf8()) return Cp437ToUtf8(cp437, controlsAsGlyphs);
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    const uint8_t b = uint8_t(ch);
    // 0x7F goes through the encoder even when controls are passed on as they are.
    if (b < 0x80 && (b >= 0x20 || !controlsAsGlyphs) && b != 0x7F) {
      out += ch;
      continue;
    }
    const std::string bytes = TheEncoder().Encode(Cp437ToUnicode(b));
    out += bytes.empty() ? std::string("?") : bytes;
  }
  return out;
}

const char32_t* TerminalCharsetUpperHalf() {
  if (TerminalCharsetUsesUtf8()) return nullptr;
  static const std::vector<char32_t> table = [] {
    std::vector<char32_t> t(128, 0);
    iconv_t cd = iconv_open("UTF-32LE", TerminalCharset().c_str());
    // Without a converter all 128 entries stay 0, so no byte counts as a character.
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;
    for (int b = 0x80; b <= 0xFF; ++b) {
      char in[1] = {char(b)};
      unsigned char out[8];
      char* inp = in;
      char* outp = reinterpret_cast<char*>(out);
      size_t inLeft = 1, outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Exactly four bytes written means one character. In ISO-8859-1, byte 0xE9 fills entry 0x69
      // with U+00E9; a lead byte of a multibyte set fails and keeps 0.
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && outLeft == sizeof out - 4)
        t[size_t(b - 0x80)] = char32_t(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
    }
    iconv_close(cd);
    return t;
  }();
  return table.data();
}
