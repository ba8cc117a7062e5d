#include "address/address_book.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "common/common.h"
#include "platform/dos/dos.h"

namespace {

ExitProcedure savedExit = nullptr;

constexpr int kExitBadKind = 98;  // a record operation was handed no desktop format

constexpr uint8_t kFieldEnd = 0x00;     // ends every field of the stream form
constexpr uint8_t kLineFeed = 0x0A;     // a line end as the field rules see it
constexpr uint8_t kCarriage = 0x0D;     // first half of CR LF
constexpr uint8_t kFormFeed = 0x0C;     // ends a LocoScript record
constexpr uint8_t kBlank = 0x20;        // the only character skipped before a field
constexpr uint8_t kQuote = 0x22;        // dBase quote; Kanvero's usual delimiter
constexpr uint8_t kDollar = 0x24;       // a Kanvero empty field
constexpr uint8_t kApostrophe = 0x27;   // Kanvero's delimiter for a text holding a quote
constexpr uint8_t kComma = 0x2C;        // dBase and Word/Works field separator
constexpr uint8_t kDosEndMark = 0x1A;   // ends a desktop file; what NextChar yields past the end

constexpr size_t kLengthWordSize = 2;

// ---- The stream form ------------------------------------------------------------------------

unsigned RecordLength(const TPackedRecord& buf) { return buf[0] + 256u * buf[1]; }

// Field texts are at most 40 characters; a longer string never reaches the buffer whole, so a
// record can never outgrow its 300 bytes.
std::string_view FieldText(const std::string& field) {
  return std::string_view(field).substr(0, kMaxFieldLength);
}

// A 0x00 inside a text would end its field early and shift every field after it into the
// wrong place: the stream form cannot carry it, so it is left out.
void PutStreamField(TPackedRecord& buf, size_t& p, std::string_view text) {
  for (char c : text)
    if (c != char(kFieldEnd)) buf[p++] = uint8_t(c);
  buf[p++] = kFieldEnd;
}

// Takes one field from `p` up to its 0x00, never at or past `end`; a text longer than 40
// characters keeps its first 40.
void GetStreamField(const TPackedRecord& buf, size_t& p, size_t end, std::string& field) {
  const uint8_t* from = buf.data() + std::min(p, end);
  const uint8_t* stop = buf.data() + end;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(from, kFieldEnd, size_t(stop - from)));
  const uint8_t* textEnd = zero != nullptr ? zero : stop;
  field.assign(reinterpret_cast<const char*>(from), std::min<size_t>(size_t(textEnd - from), kMaxFieldLength));
  p = size_t(textEnd - buf.data()) + (zero != nullptr ? 1 : 0);  // past the 0x00
}

// ---- Desktop formats: common -----------------------------------------------------------------

bool IsDesktopKind(TConversion kind) { return kind >= cvDBase && kind <= cvKanvero; }

void CheckKind(TConversion kind) {
  if (!IsDesktopKind(kind)) Halt(kExitBadKind);
}

// ---- Desktop formats: writing ---------------------------------------------------------------

void WriteText(DosFile& f, std::string_view text) {
  FileWriteBytes(f, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void WriteLineEnd(DosFile& f) {
  FileWrite(f, kCarriage);
  FileWrite(f, kLineFeed);
}

uint8_t KanveroDelimiter(uint8_t avoid) { return avoid == kQuote ? kApostrophe : kQuote; }

void WriteRecordStart(DosFile&, TConversion kind) { CheckKind(kind); }

void WriteFieldOpen(DosFile& f, TConversion kind, uint8_t avoid, bool empty) {
  if (empty) return;
  if (kind == cvDBase) FileWrite(f, kQuote);
  if (kind == cvKanvero) FileWrite(f, KanveroDelimiter(avoid));
}

void WriteFieldClose(DosFile& f, TConversion kind, uint8_t avoid, bool empty) {
  switch (kind) {
    case cvDBase:
      if (!empty) FileWrite(f, kQuote);
      FileWrite(f, kComma);
      break;
    case cvWordWorks:
      FileWrite(f, kComma);
      break;
    case cvKanvero:
      if (!empty) FileWrite(f, KanveroDelimiter(avoid));
      WriteLineEnd(f);
      break;
    case cvLocoScript:
      WriteLineEnd(f);
      break;
    default:
      Halt(kExitBadKind);
  }
}

void WriteField(DosFile& f, const std::string& s, TConversion kind) {
  const bool empty = s.empty();
  const bool holdsQuote = s.find(char(kQuote)) != std::string::npos;
  const uint8_t avoid = kind == cvKanvero && holdsQuote ? kQuote : kApostrophe;
  WriteFieldOpen(f, kind, avoid, empty);
  if (empty && kind == cvKanvero)
    FileWrite(f, kDollar);
  else
    WriteText(f, s);
  WriteFieldClose(f, kind, avoid, empty);
}

void WriteRecordEnd(DosFile& f, TConversion kind) {
  if (kind == cvLocoScript)
    FileWrite(f, kFormFeed);
  else
    WriteLineEnd(f);
}

// ---- Desktop formats: reading ---------------------------------------------------------------

// The character reader, kept between calls.
uint8_t LastChar = 0;
bool PushedBack = false;
bool FieldQuoted = false;
uint8_t FieldQuote = 0;
// The input ended before the record in hand was complete.
bool RecordCutShort = false;

// The end of the input: nothing given back and the file at its text end (physical end or 0x1A).
// A character given back is still input, also when the file behind it has ended.
bool AtInputEnd(DosFile& f) { return !PushedBack && FileAtTextEnd(f); }

void PushBackChar(uint8_t c) {
  LastChar = c;
  PushedBack = true;
}

// CR LF and LF both come out as LF; a CR before anything else is an ordinary character.
uint8_t NextChar(DosFile& f) {
  if (PushedBack) {
    PushedBack = false;
    return LastChar;
  }
  if (FileAtTextEnd(f)) return kDosEndMark;  // callers test the end first; nothing is read
  uint8_t c = FileRead(f);
  LastChar = c;
  if (c != kCarriage) return c;
  if (FileAtTextEnd(f)) return kCarriage;
  uint8_t d = FileRead(f);
  if (d == kLineFeed) return kLineFeed;
  PushBackChar(d);
  return kCarriage;
}

// The end test and NextChar in one: false at the end of the input, which cuts the record short.
// Most characters are neither given back nor a CR nor the end; they take the short way.
[[gnu::always_inline]] inline bool TakeChar(DosFile& f, uint8_t& c) {
  if (!PushedBack) {
    const uint8_t* next = DosNextBuffered(f);
    if (next != nullptr && *next != kCarriage && *next != kDosEndMark) {
      c = FileRead(f);  // LastChar only counts once a character is given back
      return true;
    }
  }
  if (AtInputEnd(f)) {
    RecordCutShort = true;
    return false;
  }
  c = NextChar(f);
  return true;
}

// Takes characters until `stops` accepts one, which is left in `c`. False when the input ends
// first.
template <typename Stop>
bool SkipTo(DosFile& f, uint8_t& c, Stop stops) {
  while (TakeChar(f, c))
    if (stops(c)) return true;
  return false;
}

bool OpensQuotedField(uint8_t c, TConversion kind) {
  return c == kQuote || (kind == cvKanvero && c == kApostrophe);
}

void ReadRecordStart(DosFile&, TConversion kind) { CheckKind(kind); }

void ReadFieldStart(DosFile& f, TConversion kind) {
  FieldQuoted = false;
  if (kind != cvDBase && kind != cvKanvero) return;
  uint8_t c = 0;
  if (!SkipTo(f, c, [](uint8_t x) { return x != kBlank; })) return;
  if (OpensQuotedField(c, kind)) {
    FieldQuoted = true;
    FieldQuote = c;
  } else {
    PushBackChar(c);
  }
}

// A field's text ends at LF and at one more character, by kind (a Kanvero field without a quote
// only at LF).
uint8_t TextEndBesidesLineFeed(TConversion kind) {
  switch (kind) {
    case cvDBase:
      return FieldQuoted ? FieldQuote : kComma;
    case cvWordWorks:
      return kComma;
    case cvKanvero:
      return FieldQuoted ? FieldQuote : kLineFeed;
    case cvLocoScript:
      return kFormFeed;
    default:
      Halt(kExitBadKind);
  }
}

void ReadFieldEnd(DosFile& f, TConversion kind) {
  uint8_t c = 0;
  switch (kind) {
    case cvDBase:
      if (!SkipTo(f, c, [](uint8_t x) {
            return x == kLineFeed || (FieldQuoted ? x == FieldQuote : x == kComma);
          }))
        return;
      if (c != kLineFeed && FieldQuoted &&
          !SkipTo(f, c, [](uint8_t x) { return x == kComma || x == kLineFeed; }))
        return;
      if (c == kLineFeed) PushBackChar(c);
      break;
    case cvWordWorks:
      if (SkipTo(f, c, [](uint8_t x) { return x == kComma || x == kLineFeed; }) && c == kLineFeed)
        PushBackChar(c);
      break;
    case cvKanvero:
      // Each Kanvero field uses up its line; a quoted one also the rest after its closing quote.
      if (!SkipTo(f, c, [](uint8_t x) { return x == kLineFeed || (FieldQuoted && x == FieldQuote); }))
        return;
      if (FieldQuoted) SkipTo(f, c, [](uint8_t x) { return x == kLineFeed; });
      break;
    case cvLocoScript:
      if (SkipTo(f, c, [](uint8_t x) { return x == kLineFeed || x == kFormFeed; }) && c == kFormFeed)
        PushBackChar(c);
      break;
    default:
      Halt(kExitBadKind);
  }
}

// The characters of a field's text that need no care of their own (no CR, no 0x1A, not the end
// of the text) come straight from the file's buffer, many at a time; the first one that needs
// care is left for TakeChar.
void TakePlainRun(DosFile& f, uint8_t textEnd, char* text, size_t& length) {
  if (PushedBack) return;
  const std::span<const uint8_t> ahead = DosBufferedInput(f);
  size_t n = 0;
  for (; n < ahead.size(); ++n) {
    const uint8_t c = ahead[n];
    if (c == kLineFeed || c == textEnd || c == kCarriage || c == kDosEndMark) break;
    if (length < kMaxFieldLength) text[length++] = char(c);  // a character beyond the 40th is dropped
  }
  DosSkipBuffered(f, n);
}

void ReadField(DosFile& f, std::string& s, TConversion kind) {
  char text[kMaxFieldLength];
  size_t length = 0;
  ReadFieldStart(f, kind);
  const uint8_t textEnd = TextEndBesidesLineFeed(kind);
  uint8_t c = 0;
  for (;;) {
    TakePlainRun(f, textEnd, text, length);
    if (!TakeChar(f, c)) break;
    if (c == kLineFeed || c == textEnd) {
      PushBackChar(c);
      break;
    }
    if (length < kMaxFieldLength) text[length++] = char(c);
  }
  if (kind == cvKanvero && !FieldQuoted && length == 1 && uint8_t(text[0]) == kDollar) length = 0;
  s.clear();
  s.append(text, length);
  ReadFieldEnd(f, kind);
}

// Kanvero: past the empty line that follows the seventh field, however many lines come first.
void SkipPastEmptyLine(DosFile& f) {
  uint8_t previous = 0;
  if (!TakeChar(f, previous) || previous == kLineFeed) return;
  uint8_t c = 0;
  while (TakeChar(f, c)) {
    if (c == kLineFeed && previous == kLineFeed) return;
    previous = c;
  }
}

void ReadRecordEnd(DosFile& f, TConversion kind) {
  uint8_t c = 0;
  switch (kind) {
    case cvDBase:
    case cvWordWorks:
      SkipTo(f, c, [](uint8_t x) { return x == kLineFeed; });
      break;
    case cvKanvero:
      SkipPastEmptyLine(f);
      break;
    case cvLocoScript:
      SkipTo(f, c, [](uint8_t x) { return x == kFormFeed; });
      break;
    default:
      Halt(kExitBadKind);
  }
}

bool HoldsText(const TAddressRecord& rec) {
  return std::any_of(rec.Fields.begin(), rec.Fields.end(), [](const std::string& s) { return !s.empty(); });
}

}  // namespace

TConversion KeywordToConversion(const std::string& word) {
  struct Keyword {
    const char* Text;
    TConversion Kind;
  };
  // Tried in this order; the first match decides.
  static const Keyword keywords[] = {
      {"TEXT", cvText},   {"KANVERO", cvKanvero}, {"WORD", cvWordWorks},
      {"WORKS", cvWordWorks}, {"DBASE", cvDBase}, {"LOCOSCRIPT", cvLocoScript},
  };
  for (const Keyword& k : keywords)
    if (MatchKeyword(word, k.Text)) return k.Kind;
  return cvUnknown;
}

// ---- The stream form ------------------------------------------------------------------------

void PackRecord(const TAddressRecord& rec, TPackedRecord& buf) {
  size_t p = kLengthWordSize;
  for (const std::string& field : rec.Fields) PutStreamField(buf, p, FieldText(field));
  buf[0] = uint8_t(p & 0xFF);
  buf[1] = uint8_t(p >> 8);
}

// Reads no further than the record's length word says, nor past the buffer: a short or damaged
// record never picks up bytes that an earlier record left in the buffer.
void UnpackRecord(const TPackedRecord& buf, TAddressRecord& rec) {
  const size_t end = std::min<size_t>(RecordLength(buf), buf.size());
  size_t p = kLengthWordSize;
  for (std::string& field : rec.Fields) GetStreamField(buf, p, end, field);
}

void WriteNotepadRecord(DosFile& f, const TAddressRecord& rec) {
  TPackedRecord buf;  // bytes 0 to L-1 are all set by packing
  PackRecord(rec, buf);
  FileWriteBytes(f, buf.data(), RecordLength(buf));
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

// Every byte of a record is read, also of one too long for the buffer, so that the next record
// starts in step; the bytes beyond the buffer are dropped.
bool ReadNotepadRecord(DosFile& f, TAddressRecord& rec) {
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
  WriteRecordStart(f, kind);
  for (const std::string& field : rec.Fields) WriteField(f, field, kind);
  WriteRecordEnd(f, kind);
}

// False only when the input ended inside a record that holds no text (trailing line ends, blanks
// or a form feed), so that no empty address is made from them.
bool ReadDesktopRecord(DosFile& f, TAddressRecord& rec, TConversion kind) {
  ReadRecordStart(f, kind);
  RecordCutShort = false;
  for (std::string& field : rec.Fields) ReadField(f, field, kind);
  ReadRecordEnd(f, kind);
  return !(RecordCutShort && !HoldsText(rec));
}

void AddressInit() {
  PushedBack = false;
  savedExit = ExitProc;
  ExitProc = AddressExit;
}

void AddressExit() { ExitProc = savedExit; }
