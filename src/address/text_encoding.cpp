#include "address/text_encoding.h"

#include <algorithm>
#include <array>
#include <vector>

#include "address/vcard.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"

namespace {

constexpr uint8_t kDosEndMark = 0x1A;  // a desktop file's text ends here
constexpr uint8_t kReplacement = '?';  // a character that code page 437 lacks
constexpr std::array<uint8_t, 2> kUtf16LeBom = {0xFF, 0xFE};
constexpr std::array<uint8_t, 2> kUtf16BeBom = {0xFE, 0xFF};

// Windows-1252 0x80-0x9F; its five unassigned bytes stand for the C1 controls of the same value,
// which code page 437 lacks. 0xA0-0xFF are Latin-1.
constexpr std::array<char32_t, 32> kWindows1252High = {
    U'\u20AC', U'\u0081', U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
    U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', U'\u008D', U'\u017D', U'\u008F',
    U'\u0090', U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
    U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', U'\u009D', U'\u017E', U'\u0178'};

char32_t Windows1252ToUnicode(uint8_t b) {
  if (b >= 0x80 && b < 0xA0) return kWindows1252High[b - 0x80];
  return char32_t(b);
}

// The length a lead byte announces, and the range its first continuation byte must lie in
// (narrowed for E0, ED, F0 and F4 so that overlong forms, surrogates and code points above
// U+10FFFF are no UTF-8). 0 for a byte that starts no sequence.
struct LeadRule {
  size_t Length;
  uint8_t Low;
  uint8_t High;
};

LeadRule LeadRuleOf(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool FitsContinuation(uint8_t lead, size_t index, uint8_t b) {
  if (index == 1) {
    const LeadRule rule = LeadRuleOf(lead);
    return b >= rule.Low && b <= rule.High;
  }
  return b >= 0x80 && b <= 0xBF;
}

char32_t DecodeSequence(const uint8_t* p, size_t length) {
  static constexpr uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = p[0] & kLeadMask[length];
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

// Code points below 0x80 are the same byte, 0x7F included (the screen glyph U+2302 of 0x7F is
// taken as well, by the code page table).
int UnicodeToCp437Byte(char32_t c) { return c < 0x80 ? int(c) : UnicodeToCp437(c); }

void PutCharacter(TCp437Decoder& d, char32_t c) {
  if (c == 0 || d.Text.size() >= d.Limit) return;
  const int mapped = UnicodeToCp437Byte(c);
  if (mapped < 0) {
    d.Text += char(kReplacement);
    ++d.Replaced;
  } else {
    d.Text += char(mapped);
  }
}

// The pending bytes form no UTF-8 sequence: each is read as Windows-1252. Only the first can
// start a sequence (the others are continuation bytes), so none of them needs another look.
void FlushPendingAsWindows1252(TCp437Decoder& d) {
  for (size_t i = 0; i < d.PendingCount; ++i) PutCharacter(d, Windows1252ToUnicode(d.Pending[i]));
  d.PendingCount = 0;
}

void StartSequence(TCp437Decoder& d, uint8_t b) {
  const LeadRule rule = LeadRuleOf(b);
  if (rule.Length == 1) {
    PutCharacter(d, b);
  } else if (rule.Length == 0) {
    PutCharacter(d, Windows1252ToUnicode(b));
  } else {
    d.Pending[0] = b;
    d.PendingCount = 1;
    d.PendingLength = rule.Length;
  }
}

// 0x00 in every second byte of the start: at even places in UTF-16 BE (ASCII's high bytes come
// first), at odd places in UTF-16 LE.
TUtfForm Utf16FormWithoutMark(std::span<const uint8_t> content) {
  const size_t n = std::min(content.size(), kEncodingUtf16Start) & ~size_t(1);
  if (n < 2) return ufUtf8;
  bool evenZero = true;
  bool oddZero = true;
  for (size_t i = 0; i < n; i += 2) {
    evenZero = evenZero && content[i] == 0;
    oddZero = oddZero && content[i + 1] == 0;
  }
  return evenZero ? ufUtf16Be : oddZero ? ufUtf16Le : ufUtf8;
}

bool LooksLikeUtf16(std::span<const uint8_t> content) { return Utf16FormWithoutMark(content) != ufUtf8; }

struct TComposition {
  char32_t Base;
  char32_t Mark;
  char32_t Composed;
};

constexpr TComposition kCompositions[] = {
#include "address/canonical_compositions.inc"
};

// 0x80-0xFF of Mac Roman.
constexpr char32_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The nearest code page 437 text of the characters that neither it has nor a decomposition
// leads to one it has. Sorted by character.
struct TNearest {
  char32_t Character;
  const char* Text;
};
constexpr TNearest kNearest[] = {
    {0x00A8, "\""},  {0x00A9, "(C)"}, {0x00AE, "(R)"}, {0x00AF, "-"},   {0x00B3, "3"},   {0x00B4, "'"},
    {0x00B8, ","},   {0x00B9, "1"},   {0x00BE, "3/4"}, {0x00D0, "D"},   {0x00D7, "x"},   {0x00D8, "O"},
    {0x00DE, "Th"},  {0x00F0, "d"},   {0x00F8, "o"},   {0x00FE, "th"},  {0x0110, "D"},   {0x0111, "d"},
    {0x0126, "H"},   {0x0127, "h"},   {0x0131, "i"},   {0x0132, "IJ"},  {0x0133, "ij"},  {0x0138, "k"},
    {0x013F, "L"},   {0x0140, "l"},   {0x0141, "L"},   {0x0142, "l"},   {0x014A, "N"},   {0x014B, "n"},
    {0x0152, "OE"},  {0x0153, "oe"},  {0x0166, "T"},   {0x0167, "t"},   {0x017F, "s"},   {0x0180, "b"},
    {0x02BC, "'"},   {0x02C6, "^"},   {0x02DC, "~"},   {0x1E9E, "SS"},  {0x2000, " "},   {0x2001, " "},
    {0x2002, " "},   {0x2003, " "},   {0x2004, " "},   {0x2005, " "},   {0x2006, " "},   {0x2007, " "},
    {0x2008, " "},   {0x2009, " "},   {0x200A, " "},   {0x2010, "-"},   {0x2011, "-"},   {0x2012, "-"},
    {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},   {0x2018, "'"},   {0x2019, "'"},   {0x201A, "'"},
    {0x201B, "'"},   {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""},  {0x201F, "\""},  {0x2020, "+"},
    {0x2022, "\xFA"}, {0x2026, "..."}, {0x202F, " "},   {0x2032, "'"},   {0x2033, "\""},  {0x2039, "<"},
    {0x203A, ">"},   {0x2044, "/"},   {0x20AC, "EUR"}, {0x2116, "No"},  {0x2122, "TM"},  {0x2212, "-"},
    {0xFB01, "fi"},  {0xFB02, "fl"},
};

// What a byte that is no UTF-8 reads as where it stands, in either code page: a small letter
// after a letter, a letter that begins a word, or a typographic mark between words.
bool IsSmallLetter(char32_t c) {
  return (c >= 0xDF && c <= 0xFF && c != 0xF7) || c == 0x131 || c == 0x153 || c == 0x161 || c == 0x17E;
}
bool IsCapitalLetter(char32_t c) {
  return (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c == 0x152 || c == 0x160 || c == 0x178 || c == 0x17D;
}
bool IsTypographicMark(char32_t c) {
  return c == 0xAB || c == 0xBB || (c >= 0x2013 && c <= 0x2014) || (c >= 0x2018 && c <= 0x201E) || c == 0x2026 ||
         c == 0x20AC;
}
bool IsAsciiLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool ReadsWell(char32_t c, bool afterLetter, bool beforeLetter) {
  if (afterLetter) return IsSmallLetter(c);
  return ((IsSmallLetter(c) || IsCapitalLetter(c)) && beforeLetter) || IsTypographicMark(c);
}

template <size_t N>
bool StartsWith(std::span<const uint8_t> content, const std::array<uint8_t, N>& mark) {
  return content.size() >= N && std::equal(mark.begin(), mark.end(), content.begin());
}

// Multi-byte UTF-8 in the text up to its end mark, and nothing that is not UTF-8.
bool HoldsOnlyUtf8WithMultiByte(std::span<const uint8_t> content) {
  const auto end = std::find(content.begin(), content.end(), kDosEndMark);
  std::span<const uint8_t> text(content.begin(), end);
  bool multiByte = false;
  for (size_t i = 0; i < text.size();) {
    const size_t length = EncodingUtf8Length(text.subspan(i));
    if (length == 0) return false;
    multiByte = multiByte || length > 1;
    i += length;
  }
  return multiByte;
}

}  // namespace

std::string EncodingCp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  for (char ch : cp437) {
    const uint8_t b = uint8_t(ch);
    if (b < 0x80)
      out += ch;
    else
      AppendUtf8(out, Cp437ToUnicode(b));
  }
  return out;
}

void EncodingDecodeStart(TCp437Decoder& d, size_t limit) {
  d.Limit = limit;
  d.Text.clear();
  d.Replaced = 0;
  d.PendingCount = 0;
}

void EncodingDecodeByte(TCp437Decoder& d, uint8_t b) {
  if (d.PendingCount == 0) {
    StartSequence(d, b);
    return;
  }
  if (!FitsContinuation(d.Pending[0], d.PendingCount, b)) {
    FlushPendingAsWindows1252(d);
    StartSequence(d, b);
    return;
  }
  d.Pending[d.PendingCount++] = b;
  if (d.PendingCount == d.PendingLength) {
    PutCharacter(d, DecodeSequence(d.Pending, d.PendingLength));
    d.PendingCount = 0;
  }
}

void EncodingDecodeEnd(TCp437Decoder& d) { FlushPendingAsWindows1252(d); }

std::string EncodingUtf8ToCp437(std::string_view utf8, size_t& replaced) {
  TCp437Decoder d;
  EncodingDecodeStart(d, SIZE_MAX);
  for (char ch : utf8) EncodingDecodeByte(d, uint8_t(ch));
  EncodingDecodeEnd(d);
  replaced = d.Replaced;
  return d.Text;
}

char32_t EncodingUtf8Decode(std::span<const uint8_t> bytes, size_t& length) {
  length = EncodingUtf8Length(bytes);
  return length == 0 ? 0 : DecodeSequence(bytes.data(), length);
}

char32_t EncodingWindows1252(uint8_t b) { return Windows1252ToUnicode(b); }

char32_t EncodingMacRoman(uint8_t b) { return b < 0x80 ? char32_t(b) : kMacRomanHigh[b - 0x80]; }

namespace {

// The start of a UTF-8 sequence that the end of a text cuts short.
bool IsCutSequence(std::span<const uint8_t> rest) {
  if (rest.size() >= 4 || rest[0] < 0xC2 || rest[0] > 0xF4) return false;
  return std::all_of(rest.begin() + 1, rest.end(), [](uint8_t b) { return (b & 0xC0) == 0x80; });
}

}  // namespace

bool EncodingLooksMacRoman(std::span<const uint8_t> content) {
  size_t mac = 0;
  size_t windows = 0;
  bool afterLetter = false;
  for (size_t at = 0; at < content.size();) {
    const uint8_t b = content[at];
    const size_t length = b < 0x80 ? 1 : EncodingUtf8Length(content.subspan(at));
    if (length == 0 && IsCutSequence(content.subspan(at))) break;
    if (length > 0) {
      afterLetter = IsAsciiLetter(b) || length > 1;
      at += length;
      continue;
    }
    const bool beforeLetter = at + 1 < content.size() && (IsAsciiLetter(content[at + 1]) || content[at + 1] >= 0x80);
    mac += ReadsWell(EncodingMacRoman(b), afterLetter, beforeLetter);
    windows += ReadsWell(EncodingWindows1252(b), afterLetter, beforeLetter);
    afterLetter = true;
    ++at;
  }
  return mac > windows;
}

std::string_view EncodingNearestCp437(char32_t c) {
  static const std::array<char, 256> bytes = [] {
    std::array<char, 256> all{};
    for (size_t b = 0; b < all.size(); ++b) all[b] = char(b);
    return all;
  }();
  for (;;) {
    const auto near = std::lower_bound(std::begin(kNearest), std::end(kNearest), c,
                                       [](const TNearest& n, char32_t key) { return n.Character < key; });
    if (near != std::end(kNearest) && near->Character == c) return near->Text;
    // A letter with its marks: the letter without the last of them, until code page 437 has it.
    const auto composed = std::find_if(std::begin(kCompositions), std::end(kCompositions),
                                       [c](const TComposition& k) { return k.Composed == c; });
    if (composed == std::end(kCompositions)) return {};
    c = composed->Base;
    const int mapped = UnicodeToCp437Byte(c);
    if (mapped >= 0) return std::string_view(&bytes[size_t(mapped)], 1);
  }
}

char32_t EncodingCompose(char32_t base, char32_t mark) {
  const TComposition key{base, mark, 0};
  const auto at = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), key,
                                   [](const TComposition& a, const TComposition& b) {
                                     return a.Base != b.Base ? a.Base < b.Base : a.Mark < b.Mark;
                                   });
  return at != std::end(kCompositions) && at->Base == base && at->Mark == mark ? at->Composed : 0;
}

TUtfForm EncodingUtfFormOf(std::span<const uint8_t> start, size_t& markLength) {
  markLength = 0;
  if (StartsWith(start, kUtf8Bom)) {
    markLength = kUtf8Bom.size();
    return ufUtf8;
  }
  if (StartsWith(start, kUtf16LeBom) || StartsWith(start, kUtf16BeBom)) {
    markLength = kUtf16LeBom.size();
    return start[0] == kUtf16LeBom[0] ? ufUtf16Le : ufUtf16Be;
  }
  return Utf16FormWithoutMark(start);
}

size_t EncodingUtf8Length(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return 0;
  const LeadRule rule = LeadRuleOf(bytes[0]);
  if (rule.Length == 0 || bytes.size() < rule.Length) return 0;
  for (size_t i = 1; i < rule.Length; ++i)
    if (!FitsContinuation(bytes[0], i, bytes[i])) return 0;
  return rule.Length;
}

TEncodingHint EncodingHintOf(std::span<const uint8_t> content) {
  if (VCardStartsFile(content)) return ehVCard;
  if (StartsWith(content, kUtf8Bom)) return ehUtf8Bom;
  if (StartsWith(content, kUtf16LeBom) || StartsWith(content, kUtf16BeBom) || LooksLikeUtf16(content))
    return ehUtf16;
  if (HoldsOnlyUtf8WithMultiByte(content)) return ehUtf8;
  return ehNone;
}

namespace {

// The UTF-8 test over an open file, a buffer at a time (an address book may be large): true when
// the text up to its end mark holds multi-byte UTF-8 and nothing that is not UTF-8. It stops at
// the first sequence that is not UTF-8, which in a code page 437 file is its first umlaut.
bool FileHoldsOnlyUtf8WithMultiByte(DosFile& f) {
  constexpr size_t kLongestSequence = 4;
  bool multiByte = false;
  for (;;) {
    if (DosPeek(f, kLongestSequence) != 0) return false;
    const std::span<const uint8_t> ahead = DosBufferedInput(f);
    if (ahead.empty()) return multiByte;
    // A sequence is judged only with all its bytes at hand, unless the file ends first.
    const size_t whole = ahead.size() >= kLongestSequence ? ahead.size() - (kLongestSequence - 1) : ahead.size();
    size_t i = 0;
    while (i < whole) {
      if (ahead[i] == kDosEndMark) return multiByte;
      const size_t length = EncodingUtf8Length(ahead.subspan(i));
      if (length == 0) return false;
      multiByte = multiByte || length > 1;
      i += length;
    }
    DosSkipBuffered(f, i);
  }
}

}  // namespace

TEncodingHint EncodingHintOfFile(const std::string& hostName) {
  // A FIFO or device can be read only once: its bytes belong to the transfer.
  if (!DosIsRegularFile(hostName)) return ehNone;
  DosFile f;
  if (DosOpenRead(f, hostName) != 0) return ehNone;  // whoever reads it next meets the failure
  TEncodingHint hint = ehNone;
  if (DosPeek(f, kEncodingUtf16Start) == 0) {
    const std::span<const uint8_t> start = DosBufferedInput(f);
    hint = EncodingHintOf(start.first(std::min(start.size(), kEncodingUtf16Start)));
    if (hint == ehUtf8 || hint == ehNone) hint = FileHoldsOnlyUtf8WithMultiByte(f) ? ehUtf8 : ehNone;
  }
  DosClose(f);
  return hint;
}

std::string EncodingHintFinding(TEncodingHint hint, const std::string& fileName) {
  switch (hint) {
    case ehUtf8Bom:
      return "Hinweis: " + fileName + " beginnt mit der Kennung von UTF-8 (BOM).";
    case ehUtf8:
      return "Hinweis: " + fileName + " enth\x84lt Text in UTF-8.";
    case ehUtf16:
      return "Hinweis: " + fileName + " sieht nach Text in UTF-16 aus.";
    case ehVCard:
      return "Hinweis: " + fileName + " enth\x84lt vCards.";
    case ehNone:
      break;
  }
  return "";
}

const char* const kEncodingHintAdvice =
    "Der Notepad erwartet Codepage 437; die Umwandlungsart CSV liest UTF-8 und UTF-16.";

const char* EncodingHintAdvice(TEncodingHint hint) {
  if (hint == ehVCard) return "Der Notepad erwartet Codepage 437; die Umwandlungsart VCARD liest vCards.";
  return kEncodingHintAdvice;
}
