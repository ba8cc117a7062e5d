#include "address/address_book.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <span>
#include <string_view>

#include "address/desktop_formats.h"
#include "address/vcard.h"
#include "common/common.h"
#include "platform/dos/dos.h"

namespace {

ExitProcedure savedExit = nullptr;

constexpr int kExitBadKind = 98;  // a record operation was handed no desktop format

constexpr uint8_t kFieldEnd = 0x00;     // ends every field of the stream form
constexpr uint8_t kLineFeed = 0x0A;     // a line end as the field rules see it
constexpr uint8_t kCarriage = 0x0D;     // first half of CR LF
constexpr uint8_t kFormFeed = 0x0C;     // ends a record where the format says so
constexpr uint8_t kBlank = 0x20;        // the only character skipped before a quoted format's field
constexpr uint8_t kQuote = 0x22;        // the delimiter of a quoted field
constexpr uint8_t kApostrophe = 0x27;   // the other delimiter, for a text holding a quote
constexpr uint8_t kDosEndMark = 0x1A;   // ends a desktop file
constexpr uint8_t kNoMark = 0;          // a format's empty mark or delimiter that it has none of

constexpr size_t kLengthWordSize = 2;

// ---- The stream form ------------------------------------------------------------------------

unsigned RecordLength(const TPackedRecord& buf) { return buf[0] + 256u * buf[1]; }

// Which of the sixteen bytes from `p` are `c`: bit i for byte i.
inline unsigned BytesEqual16(const uint8_t* p, uint8_t c) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(c)))));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned(p[i] == c) << i;
  return mask;
#endif
}

// How many bytes from `p` come before the first `c`, at most `n`. The sixteen bytes from every
// place looked at may be read (`readable` of them are there from `p`), also beyond `n`: what
// lies there does not count. Fields are short: one look finds most of their ends.
inline size_t LengthBefore(const uint8_t* p, size_t n, size_t readable, uint8_t c) {
  size_t i = 0;
  for (; i + 16 <= readable; i += 16) {
    const unsigned found = BytesEqual16(p + i, c);
    const size_t at = found != 0 ? i + size_t(__builtin_ctz(found)) : n;
    if (at < n || i + 16 >= n) return std::min(at, n);
  }
  while (i < n && p[i] != c) ++i;
  return i;
}

// How many of the 48 bytes from `p` come before the first 0x00 (48 for none), at three looks: a
// field of up to 40 characters and its end are found without a jump that depends on its length.
constexpr size_t kLookOfThree = 48;

inline size_t ZeroFreeLength(const uint8_t* p) {
  const uint64_t zeros = uint64_t(BytesEqual16(p, kFieldEnd)) | uint64_t(BytesEqual16(p + 16, kFieldEnd)) << 16 |
                         uint64_t(BytesEqual16(p + 32, kFieldEnd)) << 32 | uint64_t(1) << kLookOfThree;
  return size_t(std::countr_zero(zeros));
}

// Whether the field holds a 0x00: its room looked at in three pieces of sixteen, of which only
// the text's bytes count.
inline bool HoldsZero(const TFieldText& field) {
  const auto* p = reinterpret_cast<const uint8_t*>(field.Text);
  static_assert(kFieldRoom == 48);
  const uint64_t zeros = uint64_t(BytesEqual16(p, kFieldEnd)) | uint64_t(BytesEqual16(p + 16, kFieldEnd)) << 16 |
                         uint64_t(BytesEqual16(p + 32, kFieldEnd)) << 32;
  return (zeros & ((uint64_t(1) << field.Length) - 1)) != 0;
}

// A field's text and its 0x00 from `p`. A 0x00 inside a text would end its field early and
// shift every field after it into the wrong place: the stream form cannot carry it, so it is
// left out. The field's room is copied whole, as the buffer has room behind every field for it
// (six fields of 40 and their ends end by byte 248, the seventh's room by byte 296 of 300).
void PutStreamField(uint8_t* buf, size_t& p, const TFieldText& field) {
  if (HoldsZero(field)) {
    for (char c : field.View())
      if (uint8_t(c) != kFieldEnd) buf[p++] = uint8_t(c);
  } else {
    std::memcpy(buf + p, field.Text, kFieldRoom);
    p += field.Length;
  }
  buf[p++] = kFieldEnd;
}

// The record in stream form into the 300 bytes from `buf`.
void PackInto(const TAddressRecord& rec, uint8_t* buf) {
  size_t p = kLengthWordSize;
  for (const TFieldText& field : rec.Fields) PutStreamField(buf, p, field);
  buf[0] = uint8_t(p & 0xFF);
  buf[1] = uint8_t(p >> 8);
}

// The fields of a record in stream form, `data` up to `end`, in one pass: each ends at its 0x00
// (the last perhaps at `end`); a text longer than 40 characters keeps its first 40. `readable`
// bytes from `data` may be looked at (at least `end`).
void UnpackFields(const uint8_t* data, size_t end, size_t readable, TAddressRecord& rec) {
  size_t p = std::min(kLengthWordSize, end);
  for (TFieldText& field : rec.Fields) {
    size_t length = readable - p >= kLookOfThree ? ZeroFreeLength(data + p) : kLookOfThree;
    if (length > kMaxFieldLength) length = LengthBefore(data + p, end - p, readable - p, kFieldEnd);
    length = std::min(length, end - p);
    field.Store(reinterpret_cast<const char*>(data + p), length, readable - p);
    p = std::min(p + length + 1, end);  // past the 0x00
  }
}

// ---- Desktop formats: common -----------------------------------------------------------------

// The row of the kind last asked for is kept: a conversion asks for the same one every record.
const TDesktopFormat& FormatOf(TConversion kind) {
  static const TDesktopFormat* last = nullptr;
  if (last != nullptr && last->Kind == kind) return *last;
  const TDesktopFormat* format = FindDesktopFormat(kind);
  if (format == nullptr) Halt(kExitBadKind);
  last = format;
  return *format;
}

bool SeparatesByLines(const TDesktopFormat& format) { return format.FieldSeparator == kLineEndSeparator; }

// ---- Desktop formats: writing ---------------------------------------------------------------

// The character written around a field with text; 0 for none.
uint8_t Delimiter(const TDesktopFormat& format, std::string_view text) {
  switch (format.Quoting) {
    case fqQuote:
      return kQuote;
    case fqQuoteOrApostrophe:
      return text.find(char(kQuote)) != std::string_view::npos ? kApostrophe : kQuote;
    default:
      return 0;
  }
}

// A field's bytes put at `out`: the end of what was put. The field's room is copied whole and a
// delimiter is put on either side also where there is none (the next byte overwrites it): the
// line has room behind every field, and no jump depends on the text's length.
uint8_t* PutField(uint8_t* out, const TFieldText& field, const TDesktopFormat& format) {
  if (field.empty()) {
    if (format.EmptyMark != kNoMark) *out++ = format.EmptyMark;
  } else {
    const uint8_t delimiter = Delimiter(format, field.View());
    const size_t delimiters = delimiter != kNoMark ? 1 : 0;
    *out = delimiter;
    std::memcpy(out + delimiters, field.Text, kFieldRoom);
    out += delimiters + field.Length;
    *out = delimiter;
    out += delimiters;
  }
  if (format.FieldSeparator == kLineEndSeparator) {
    *out++ = kCarriage;
    *out++ = kLineFeed;
  } else {
    *out++ = format.FieldSeparator;
  }
  return out;
}

// A record is put together in one line (seven fields of 40 characters, each with two delimiters
// and a separator of up to two bytes, and the record's end; room behind for the last field's
// whole room): straight in the file's write buffer where it has the room, else handed to the
// file in one piece.
constexpr size_t kLineSize = kFieldCount * (kMaxFieldLength + 4) + 2 + (kFieldRoom - kMaxFieldLength);

void WriteRecordLine(DosFile& f, const TAddressRecord& rec, const TDesktopFormat& format) {
  uint8_t scratch[kLineSize];
  uint8_t* const line = DosPieceRoom(f, kLineSize, scratch);
  uint8_t* out = line;
  for (const TFieldText& field : rec.Fields) out = PutField(out, field, format);
  if (format.RecordEnd == reFormFeed) {
    *out++ = kFormFeed;
  } else {
    *out++ = kCarriage;
    *out++ = kLineFeed;
  }
  DosWritePiece(f, line, size_t(out - line), scratch);
}

// ---- Desktop formats: reading ---------------------------------------------------------------

// The reader of one record. A record leaves nothing given back (every character given back is
// taken again before the record ends), so the reader is set up afresh for each record and
// nothing carries over from one record, or one file, to the next.
struct TDesktopReader {
  DosFile& File;
  const TDesktopFormat& Format;
  uint8_t GivenBack = 0;
  bool HasGivenBack = false;
  bool FieldQuoted = false;
  uint8_t FieldQuote = 0;
  bool CutShort = false;  // the input ended before the record was complete
};

// The end of the input: nothing given back and the file at its text end (physical end or 0x1A).
// A character given back is still input, also when the file behind it has ended.
bool AtInputEnd(TDesktopReader& r) { return !r.HasGivenBack && FileAtTextEnd(r.File); }

void GiveBack(TDesktopReader& r, uint8_t c) {
  r.GivenBack = c;
  r.HasGivenBack = true;
}

// CR LF and LF both come out as LF; a CR before anything else is an ordinary character. The
// character after a CR is only looked at in the file's buffer, not taken, so it is read in its
// own turn: nothing waits behind a lone CR, and a CR before CR LF is a character of its own.
uint8_t NextChar(TDesktopReader& r) {
  if (r.HasGivenBack) {
    r.HasGivenBack = false;
    return r.GivenBack;
  }
  const uint8_t c = FileRead(r.File);
  if (c == kCarriage && !FileAtTextEnd(r.File) && *DosNextBuffered(r.File) == kLineFeed) {
    FileRead(r.File);
    return kLineFeed;
  }
  return c;
}

// A 0x00 cannot travel in the stream form (it would end the field there): the reader leaves
// it out as it reads, so it neither splits a field nor uses up its 40 characters.
bool TakenAsIs(uint8_t c) { return c != kCarriage && c != kDosEndMark && c != kFieldEnd; }

// The end test and NextChar in one: false at the end of the input, which cuts the record short.
// Most characters are neither given back nor a CR, a 0x00 or the end; they take the short way.
[[gnu::always_inline]] inline bool TakeChar(TDesktopReader& r, uint8_t& c) {
  for (;;) {
    if (!r.HasGivenBack) {
      const uint8_t* next = DosNextBuffered(r.File);
      if (next != nullptr && TakenAsIs(*next)) {
        c = *next;
        DosSkipBuffered(r.File, 1);
        return true;
      }
    }
    if (AtInputEnd(r)) {
      r.CutShort = true;
      return false;
    }
    c = NextChar(r);
    if (c != kFieldEnd) return true;
  }
}

// Takes characters until `stops` accepts one, which is left in `c`. False when the input ends
// first.
template <typename Stop>
bool SkipTo(TDesktopReader& r, uint8_t& c, Stop stops) {
  while (TakeChar(r, c))
    if (stops(c)) return true;
  return false;
}

bool OpensQuotedField(const TDesktopReader& r, uint8_t c) {
  return c == kQuote || (r.Format.Quoting == fqQuoteOrApostrophe && c == kApostrophe);
}

void ReadFieldStart(TDesktopReader& r) {
  r.FieldQuoted = false;
  if (r.Format.Quoting == fqNone) return;
  uint8_t c = 0;
  if (!SkipTo(r, c, [](uint8_t x) { return x != kBlank; })) return;
  if (OpensQuotedField(r, c)) {
    r.FieldQuoted = true;
    r.FieldQuote = c;
  } else {
    GiveBack(r, c);
  }
}

// A field's text ends at LF and at these two: its quote or else the separator, and the form
// feed of a format whose records end with one (LF where a format has nothing more).
struct TTextEnds {
  uint8_t Mark;
  uint8_t RecordMark;
  bool Has(uint8_t c) const { return c == kLineFeed || c == Mark || c == RecordMark; }
};

TTextEnds TextEnds(const TDesktopReader& r) {
  return {r.FieldQuoted ? r.FieldQuote : r.Format.FieldSeparator,
          r.Format.RecordEnd == reFormFeed ? kFormFeed : kLineFeed};
}

// Past the field's separator (the character that ended the text was given back, so it is taken
// again here). After a closing quote the rest up to the separator is skipped; in a format of one
// field per line that is the rest of the line, also after a quote that never closed. A line end
// or form feed that is no separator is given back: it ends the record, whose fields after it
// are empty.
void ReadFieldEnd(TDesktopReader& r, TTextEnds ends) {
  const uint8_t separator = r.Format.FieldSeparator;
  uint8_t c = 0;
  if (!SkipTo(r, c, [ends](uint8_t x) { return ends.Has(x); })) return;
  if (r.FieldQuoted && (c != kLineFeed || SeparatesByLines(r.Format)) &&
      !SkipTo(r, c, [separator](uint8_t x) { return x == separator || x == kLineFeed; }))
    return;
  if (c != separator) GiveBack(r, c);
}

// The bytes that end a run of plain characters in a field's text: the text's ends, and the
// three that need care of their own (CR, 0x1A, 0x00). All but the mark are control characters:
// those are one bit each in `Controls`.
struct TRunStops {
  uint8_t Mark;
  uint32_t Controls;
  bool Has(uint8_t c) const { return c == Mark || (c < 32 && ((Controls >> c) & 1) != 0); }
};

TRunStops RunStopsFor(TTextEnds ends) {
  uint32_t controls = 0;
  for (uint8_t c : {kLineFeed, ends.RecordMark, kCarriage, kDosEndMark, kFieldEnd})
    if (c < 32) controls |= 1u << c;
  return {ends.Mark, controls};
}

// How many bytes from `p` (of `n`) hold none of the stops. Sixteen at a time: the mark and every
// control character are picked out, and of these the first that is a stop ends the run (a tab,
// say, is none).
inline size_t PlainRunLength(TRunStops stops, const uint8_t* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i mark = _mm_set1_epi8(char(stops.Mark));
  const __m128i lastControl = _mm_set1_epi8(31);
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(bytes, mark))));
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + size_t(__builtin_ctz(mask));
      if (stops.Has(p[at])) return at;
    }
  }
#endif
  while (i < n && !stops.Has(p[i])) ++i;
  return i;
}

// The characters of a field's text that need no care of their own (no CR, no 0x1A, no 0x00, not
// the end of the text) come straight from the file's buffer, many at a time; the first one that
// needs care is left for TakeChar (which leaves a 0x00 out).
void TakePlainRun(TDesktopReader& r, TRunStops stops, char* text, size_t& length) {
  if (r.HasGivenBack) return;
  const std::span<const uint8_t> ahead = DosBufferedInput(r.File);
  const uint8_t* const from = ahead.data();
  const size_t n = PlainRunLength(stops, from, ahead.size());
  if (n == 0) return;
  const size_t kept = std::min(n, kMaxFieldLength - length);  // beyond the 40th: dropped
  std::memcpy(text + length, from, kept);
  length += kept;
  DosSkipBuffered(r.File, n);
}

// ---- The short way through a field that needs no care ----------------------------------------
//
// Most fields stand whole in the file's buffer: blanks, perhaps a quote, plain characters, the
// quote again and the separator, or a line end. Such a field is read here straight from the
// buffer, with the same result as the character-by-character rules above. Anything else (a
// character given back, a CR, 0x1A or 0x00 in the field, text after a closing quote, a line end
// inside quotes, the end of the buffer) leaves the file as it was and takes the long way.

// The line end at `p` (CR LF or LF): its length, 0 for none.
size_t LineEndAt(const uint8_t* p, const uint8_t* end) {
  if (p < end && *p == kLineFeed) return 1;
  if (end - p >= 2 && p[0] == kCarriage && p[1] == kLineFeed) return 2;
  return 0;
}

// The field at `p` in the buffer (up to `end`) into `s`: where it ends, or nullptr (and `s` as
// it was) for a field that takes the long way.
const uint8_t* ReadFieldAt(const TDesktopFormat& format, const uint8_t* p, const uint8_t* const end, TFieldText& s) {
  bool quoted = false;
  uint8_t quote = 0;
  if (format.Quoting != fqNone) {
    while (p < end && *p == kBlank) ++p;
    if (p == end) return nullptr;
    quoted = *p == kQuote || (format.Quoting == fqQuoteOrApostrophe && *p == kApostrophe);
    if (quoted) quote = *p++;
  }
  const TTextEnds ends{quoted ? quote : format.FieldSeparator, format.RecordEnd == reFormFeed ? kFormFeed : kLineFeed};
  const TRunStops stops = RunStopsFor(ends);
  const uint8_t* const text = p;
  p += PlainRunLength(stops, p, size_t(end - p));
  if (p == end) return nullptr;
  const size_t length = std::min<size_t>(size_t(p - text), kMaxFieldLength);
  const uint8_t* after = p;  // where the field ends: a line end that ends it is left for what follows
  if (quoted) {
    if (*p != quote) return nullptr;
    ++after;
    if (after < end && *after == format.FieldSeparator && format.FieldSeparator != kLineEndSeparator) {
      ++after;
    } else if (const size_t lineEnd = LineEndAt(after, end)) {
      if (format.FieldSeparator == kLineEndSeparator) after += lineEnd;
    } else {
      return nullptr;
    }
  } else if (*p == format.FieldSeparator && format.FieldSeparator != kLineEndSeparator) {
    ++after;
  } else if (const size_t lineEnd = LineEndAt(p, end)) {
    if (format.FieldSeparator == kLineEndSeparator) after += lineEnd;
  } else if (*p != ends.RecordMark) {
    return nullptr;  // a CR, 0x1A or 0x00
  }
  const bool emptyMark = format.EmptyMark != kNoMark && !quoted && length == 1 && *text == format.EmptyMark;
  s.Store(reinterpret_cast<const char*>(text), emptyMark ? 0 : length, size_t(end - text));
  return after;
}

// The fields from `first` on that stand whole in the file's buffer, one after the other: the
// index of the first that does not (kFieldCount when all did).
size_t ReadFieldsQuickly(TDesktopReader& r, TAddressRecord& rec, size_t first) {
  if (r.HasGivenBack) return first;
  const std::span<const uint8_t> ahead = DosBufferedInput(r.File);
  const uint8_t* p = ahead.data();
  const uint8_t* const end = p + ahead.size();
  size_t i = first;
  for (; i < kFieldCount; ++i) {
    const uint8_t* const next = ReadFieldAt(r.Format, p, end, rec.Fields[i]);
    if (next == nullptr) break;
    p = next;
  }
  DosSkipBuffered(r.File, size_t(p - ahead.data()));
  return i;
}

// One field the long way, character by character.
void ReadField(TDesktopReader& r, TFieldText& s) {
  char text[kFieldRoom] = {};
  size_t length = 0;
  ReadFieldStart(r);
  const TTextEnds ends = TextEnds(r);
  const TRunStops stops = RunStopsFor(ends);
  uint8_t c = 0;
  for (;;) {
    TakePlainRun(r, stops, text, length);
    if (!TakeChar(r, c)) break;
    if (ends.Has(c)) {
      GiveBack(r, c);
      break;
    }
    if (length < kMaxFieldLength) text[length++] = char(c);
  }
  if (r.Format.EmptyMark != kNoMark && !r.FieldQuoted && length == 1 && uint8_t(text[0]) == r.Format.EmptyMark)
    length = 0;
  s.Store(text, length, sizeof text);
  ReadFieldEnd(r, ends);
}

// Past the empty line that follows the seventh field, however many lines come first.
void SkipPastEmptyLine(TDesktopReader& r) {
  uint8_t previous = 0;
  if (!TakeChar(r, previous) || previous == kLineFeed) return;
  uint8_t c = 0;
  while (TakeChar(r, c)) {
    if (c == kLineFeed && previous == kLineFeed) return;
    previous = c;
  }
}

// The record's end right ahead in the buffer (its line end, or its form feed) is passed at once.
bool ReadRecordEndQuickly(TDesktopReader& r) {
  if (r.HasGivenBack) return false;
  const std::span<const uint8_t> ahead = DosBufferedInput(r.File);
  const uint8_t* const p = ahead.data();
  const size_t length = r.Format.RecordEnd == reFormFeed ? (!ahead.empty() && *p == kFormFeed ? 1 : 0)
                                                         : LineEndAt(p, p + ahead.size());
  DosSkipBuffered(r.File, length);
  return length > 0;
}

void ReadRecordEnd(TDesktopReader& r) {
  if (ReadRecordEndQuickly(r)) return;
  uint8_t c = 0;
  switch (r.Format.RecordEnd) {
    case reLineEnd:
      SkipTo(r, c, [](uint8_t x) { return x == kLineFeed; });
      break;
    case reEmptyLine:
      SkipPastEmptyLine(r);
      break;
    case reFormFeed:
      SkipTo(r, c, [](uint8_t x) { return x == kFormFeed; });
      break;
  }
}

// What trailing white space leaves of a record cut short: blanks and CRs, no text.
bool HoldsText(const TAddressRecord& rec) {
  return std::any_of(rec.Fields.begin(), rec.Fields.end(), [](const TFieldText& s) {
    return s.View().find_first_not_of("\x20\x0D") != std::string_view::npos;
  });
}

}  // namespace

// The command face's keyword: TEXT first, then each format's keywords in the table's order.
TConversion KeywordToConversion(const std::string& word) {
  if (MatchKeyword(word, "TEXT")) return cvText;
  for (const TDesktopFormat& format : DesktopFormats())
    for (const char* keyword : format.Keywords)
      if (keyword != nullptr && MatchKeyword(word, keyword)) return format.Kind;
  return cvUnknown;
}

// ---- The stream form ------------------------------------------------------------------------

void PackRecord(const TAddressRecord& rec, TPackedRecord& buf) { PackInto(rec, buf.data()); }

// Reads no further than the record's length word says, nor past the buffer: a short or damaged
// record never picks up bytes that an earlier record left in the buffer.
void UnpackRecord(const TPackedRecord& buf, TAddressRecord& rec) {
  const size_t end = std::min<size_t>(RecordLength(buf), buf.size());
  UnpackFields(buf.data(), end, end, rec);
}

// Packed straight into the file's write buffer where it has the room of a record buffer.
void WriteNotepadRecord(DosFile& f, const TAddressRecord& rec) {
  TPackedRecord scratch;  // bytes 0 to L-1 are all set by packing
  uint8_t* const packed = DosPieceRoom(f, kPackedRecordSize, scratch.data());
  PackInto(rec, packed);
  DosWritePiece(f, packed, packed[0] + 256u * packed[1], scratch.data());
}

// Reads the bytes of a record from offset `from` up to its length, storing those that fit into
// the buffer; false when the file ends first.
bool ReadRecordBytes(DosFile& f, TPackedRecord& buf, size_t from, size_t length) {
  size_t at = from;
  while (at < length) {
    const std::span<const uint8_t> ahead = DosBufferedInput(f);
    if (ahead.empty()) {
      if (FileAtEnd(f)) return false;  // or the buffer is refilled
      continue;
    }
    const size_t n = std::min(ahead.size(), length - at);
    if (at < buf.size()) std::memcpy(buf.data() + at, ahead.data(), std::min(n, buf.size() - at));
    DosSkipBuffered(f, n);
    at += n;
  }
  return true;
}

namespace {

// A record that stands whole in the file's buffer is unpacked straight from it, as from the
// record buffer (no further than its length, nor past 300 bytes).
bool ReadNotepadRecordQuickly(DosFile& f, TAddressRecord& rec) {
  const std::span<const uint8_t> ahead = DosBufferedInput(f);
  if (ahead.size() < kLengthWordSize) return false;
  const size_t length = ahead[0] + 256u * ahead[1];
  if (length == kStreamEndMark || ahead.size() < std::max(length, kLengthWordSize)) return false;
  UnpackFields(ahead.data(), std::min(length, kPackedRecordSize), ahead.size(), rec);
  DosSkipBuffered(f, std::max(length, kLengthWordSize));
  return true;
}

}  // namespace

// Every byte of a record is read, also of one too long for the buffer, so that the next record
// starts in step; the bytes beyond the buffer are dropped.
bool ReadNotepadRecord(DosFile& f, TAddressRecord& rec) {
  if (ReadNotepadRecordQuickly(f, rec)) return true;
  if (FileAtEnd(f)) return false;
  const uint8_t low = FileRead(f);
  if (FileAtEnd(f)) return false;
  const uint8_t high = FileRead(f);
  const unsigned length = low + 256u * high;
  if (length == kStreamEndMark) return false;
  TPackedRecord buf;  // unpacking reads only the bytes stored here
  buf[0] = low;
  buf[1] = high;
  if (!ReadRecordBytes(f, buf, kLengthWordSize, length)) return false;
  UnpackRecord(buf, rec);
  return true;
}

// ---- Desktop formats ------------------------------------------------------------------------

void WriteDesktopRecord(DosFile& f, const TAddressRecord& rec, TConversion kind) {
  const TDesktopFormat& format = FormatOf(kind);
  if (format.WriteRecord != nullptr) {
    format.WriteRecord(f, rec, format);
    return;
  }
  WriteRecordLine(f, rec, format);
}

// False only when the input ended inside a record that holds no text (trailing line ends, blanks
// or a form feed), so that no empty address is made from them.
bool ReadDesktopRecord(DosFile& f, TAddressRecord& rec, TConversion kind) {
  const TDesktopFormat& format = FormatOf(kind);
  if (format.ReadRecord != nullptr) return format.ReadRecord(f, rec, format);
  TDesktopReader reader{f, format};
  for (size_t i = ReadFieldsQuickly(reader, rec, 0); i < kFieldCount; i = ReadFieldsQuickly(reader, rec, i + 1))
    ReadField(reader, rec.Fields[i]);
  ReadRecordEnd(reader);
  return !(reader.CutShort && !HoldsText(rec));
}

void WriteDesktopStart(DosFile& f, TConversion kind) {
  const TDesktopFormat& format = FormatOf(kind);
  if (format.WriteStart != nullptr) format.WriteStart(f, format);
}

TReadRefusal DesktopReadStart(DosFile& f, TConversion kind) {
  const TDesktopFormat& format = FormatOf(kind);
  const TReadRefusal refusal = VCardRefusalFor(f, format);
  if (refusal.Refused()) return refusal;
  return format.ReadStart != nullptr ? format.ReadStart(f, format) : TReadRefusal{};
}

TReadRefusal DesktopFileRefusal(const std::string& hostName, TConversion kind) {
  const TDesktopFormat& format = FormatOf(kind);
  // A FIFO or device can be read only once: its bytes belong to the transfer.
  DosFile f;
  if (!DosIsRegularFile(hostName) || DosOpenRead(f, hostName) != 0) return {};
  const TReadRefusal refusal = VCardRefusalFor(f, format);
  DosClose(f);
  return refusal;
}

bool DesktopInputAtEnd(DosFile& f, TConversion kind) {
  const TDesktopFormat& format = FormatOf(kind);
  return format.AtInputEnd != nullptr ? format.AtInputEnd(f) : FileAtTextEnd(f);
}

std::vector<std::string> DesktopReadNotes(TConversion kind) {
  const TDesktopFormat& format = FormatOf(kind);
  return format.ReadNotes != nullptr ? format.ReadNotes() : std::vector<std::string>{};
}

void AddressInit() {
  savedExit = ExitProc;
  ExitProc = AddressExit;
}

void AddressExit() { ExitProc = savedExit; }
