// ENCODING: the address book's code page 437 text beside the UTF-8 of today's programs, and what
// the bytes of a desktop file suggest about its encoding.
//
//   EncodingCp437ToUtf8     CP437 text as UTF-8; control bytes stay the same control characters
//   TCp437Decoder           UTF-8 bytes -> CP437, byte by byte (a sequence that is not UTF-8 is
//   EncodingDecode...          read as Windows-1252; a character CP437 lacks becomes "?")
//   EncodingUtf8ToCp437     the same over a whole text
//   EncodingUtf8Length      the length of the well-formed UTF-8 sequence at the start, or 0
//   EncodingUtf8Decode      ... and the character it stands for
//   EncodingWindows1252     the character of a Windows-1252 byte
//   EncodingMacRoman        ... of a Mac Roman byte (Excel for Mac's "CSV (Macintosh)")
//   EncodingLooksMacRoman   whether a text that is no UTF-8 reads better as Mac Roman
//   EncodingNearestCp437    the nearest text in code page 437 for a character it lacks
//   EncodingCompose         a letter and a combining mark as one character (NFC), or 0
//   TUtfForm, EncodingUtfFormOf   UTF-8 or UTF-16 (and which order), from a text's first bytes
//   TEncodingHint           what a desktop file's bytes look like besides code page 437
//   EncodingHintOf          ... for the file's bytes;  EncodingHintOfFile  for a file by name
//   EncodingHintFinding, EncodingHintAdvice   the German texts of a hint
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// 0x01-0x1F and 0x7F as the same control characters (not their screen glyphs), 0x20-0x7E as they
// are, 0x80-0xFF as their code page 437 characters. A 0x00 becomes U+0000.
std::string EncodingCp437ToUtf8(std::string_view cp437);

// Bytes of UTF-8 text in, code page 437 out. Characters beyond `Limit` are decoded but dropped;
// U+0000 is left out before the limit counts. `Replaced` counts the "?" put in for characters
// that code page 437 lacks, among those kept.
struct TCp437Decoder {
  size_t Limit = SIZE_MAX;
  std::string Text;
  size_t Replaced = 0;
  uint8_t Pending[4] = {};  // the bytes of a UTF-8 sequence begun but not yet complete
  size_t PendingCount = 0;
  size_t PendingLength = 0;  // the length the first pending byte announces
};

void EncodingDecodeStart(TCp437Decoder& d, size_t limit);
void EncodingDecodeByte(TCp437Decoder& d, uint8_t b);
// The text has ended: a sequence cut short by its end is read as Windows-1252.
void EncodingDecodeEnd(TCp437Decoder& d);

std::string EncodingUtf8ToCp437(std::string_view utf8, size_t& replaced);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. 1 for an ASCII byte.
size_t EncodingUtf8Length(std::span<const uint8_t> bytes);

// The character of the well-formed sequence at the start; `length` is 0 when there is none.
char32_t EncodingUtf8Decode(std::span<const uint8_t> bytes, size_t& length);

// 0x80-0x9F as Windows-1252 has them (its five unassigned bytes as the C1 controls), the rest as
// Latin-1.
char32_t EncodingWindows1252(uint8_t b);

// 0x80-0xFF as Mac Roman has them (0xDB as the euro sign).
char32_t EncodingMacRoman(uint8_t b);

// The bytes that are no UTF-8 read well where they stand (a small letter after a letter, a letter
// that begins a word, a typographic mark between words) more often as Mac Roman than as
// Windows-1252; equal counts are Windows-1252.
bool EncodingLooksMacRoman(std::span<const uint8_t> content);

// A character code page 437 lacks as the nearest it has: a letter without its accent (\u0141 -> L,
// \u00F8 -> o, \u0107 -> c), typographic quotes and dashes as plain ones, the euro sign as EUR;
// CP437 text of one to three bytes, or empty where nothing is near.
std::string_view EncodingNearestCp437(char32_t c);

// U+0300-U+036F, the marks that decomposed text (as macOS writes it) puts after a letter.
inline bool EncodingIsCombiningMark(char32_t c) { return c >= 0x300 && c <= 0x36F; }
// The canonical composition of a letter and a mark (u + U+0308 = ü); 0 when they have none.
char32_t EncodingCompose(char32_t base, char32_t mark);

enum TUtfForm : uint8_t {
  ufUtf8 = 0,     // UTF-8, a sequence that is not UTF-8 read as Windows-1252
  ufUtf16Le = 1,
  ufUtf16Be = 2,
};

// From the first bytes of a text: its byte order mark (whose length `markLength` gets), or 0x00
// in every second byte of the start (the UTF-16 hint's test) for UTF-16 without one.
TUtfForm EncodingUtfFormOf(std::span<const uint8_t> start, size_t& markLength);

// UTF-8's byte order mark, which a CSV file for Excel starts with.
inline constexpr std::array<uint8_t, 3> kUtf8Bom = {0xEF, 0xBB, 0xBF};

enum TEncodingHint : uint8_t {
  ehNone = 0,     // code page 437 (or anything else that is no UTF)
  ehUtf8Bom = 1,  // starts with the UTF-8 byte order mark
  ehUtf8 = 2,     // holds multi-byte UTF-8 and no sequence that is not UTF-8
  ehUtf16 = 3,    // starts with a UTF-16 byte order mark, or 0x00 in every second byte of its start
  ehVCard = 4,    // starts with BEGIN:VCARD: vCards, whatever their encoding
};

// How many bytes of the start the UTF-16 test looks at.
constexpr size_t kEncodingUtf16Start = 64;

// Over a file's bytes. The UTF-8 test ends at the first 0x1A, as reading a desktop file does.
TEncodingHint EncodingHintOf(std::span<const uint8_t> content);
// Opens, reads and closes the file; ehNone for a file that cannot be opened (a read error is an
// input/output error stop).
TEncodingHint EncodingHintOfFile(const std::string& hostName);

// The first line of a hint for `fileName` (CP437 text); empty for ehNone. The advice follows it:
// the kind that reads such a file.
std::string EncodingHintFinding(TEncodingHint hint, const std::string& fileName);
extern const char* const kEncodingHintAdvice;
const char* EncodingHintAdvice(TEncodingHint hint);
