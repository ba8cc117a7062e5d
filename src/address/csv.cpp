#include "address/csv.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "address/text_encoding.h"
#include "platform/dos/dos.h"

const char* const kCsvHeader = "Feld 1,Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7";

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriage = 0x0D;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kQuote = 0x22;  // encloses a field, and is doubled inside one
constexpr uint8_t kComma = 0x2C;  // separates the fields
constexpr uint8_t kNul = 0x00;    // the stream form cannot carry it
constexpr std::array<uint8_t, 3> kUtf8Bom = {0xEF, 0xBB, 0xBF};

// Characters replaced by "?" since the start of the file in hand.
size_t Replaced = 0;

// ---- Writing --------------------------------------------------------------------------------

void WriteText(DosFile& f, std::string_view text) {
  FileWriteBytes(f, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void WriteLineEnd(DosFile& f) {
  FileWrite(f, kCarriage);
  FileWrite(f, kLineFeed);
}

bool NeedsQuotes(std::string_view s) {
  if (s.empty()) return false;
  if (uint8_t(s.front()) == kBlank || uint8_t(s.back()) == kBlank) return true;
  return s.find_first_of("\",\r\n") != std::string_view::npos;
}

void WriteField(DosFile& f, const std::string& field) {
  std::string cp437 = field;
  std::erase(cp437, char(kNul));
  const std::string text = EncodingCp437ToUtf8(cp437);  // marks are ASCII: the same in both
  if (!NeedsQuotes(cp437)) {
    WriteText(f, text);
    return;
  }
  FileWrite(f, kQuote);
  for (char c : text) {
    if (uint8_t(c) == kQuote) FileWrite(f, kQuote);
    FileWrite(f, uint8_t(c));
  }
  FileWrite(f, kQuote);
}

// ---- Reading: the input as units ------------------------------------------------------------

// A unit of the input: a byte (0-255), or one of these.
constexpr int kUnitEnd = -1;      // the input has ended
constexpr int kUnitLf = 0x100;    // LF
constexpr int kUnitCrLf = 0x101;  // CR LF, one line end

bool IsLineEnd(int unit) { return unit == kUnitLf || unit == kUnitCrLf; }

// A CR is a line end only with the LF after it, which is looked at without taking it; so nothing
// is ever given back.
int TakeUnit(DosFile& f) {
  if (FileAtEnd(f)) return kUnitEnd;
  const uint8_t b = FileRead(f);
  if (b == kLineFeed) return kUnitLf;
  if (b == kCarriage && !FileAtEnd(f) && *DosNextBuffered(f) == kLineFeed) {
    FileRead(f);
    return kUnitCrLf;
  }
  return b;
}

// ---- Reading: one record --------------------------------------------------------------------

enum TFieldState : uint8_t {
  fsStart,         // nothing of the field yet: a quote here opens a quoted field
  fsPlain,         // unquoted text, up to a comma or a line end (a quote in it is text)
  fsQuoted,        // inside quotes: commas, line ends and doubled quotes are text
  fsQuoteInQuoted  // a quote inside quotes: doubled, or the closing one
};

// The record in hand. Each unit is handed to FeedUnit in turn.
struct TRecordReader {
  TAddressRecord* Rec = nullptr;
  size_t Field = 0;  // 7 and beyond: columns that are dropped
  TFieldState State = fsStart;
  bool LineStarted = false;  // a unit other than a line end has come: the line is not empty
  TCp437Decoder Decoder;
  bool InFirstLine = false;  // the line in hand is the file's first
  std::string FirstLine;     // its bytes, as far as the header goes
};

void StartField(TRecordReader& r) {
  r.State = fsStart;
  EncodingDecodeStart(r.Decoder, kMaxFieldLength);
}

void StartReading(TRecordReader& r, TAddressRecord& rec) {
  for (std::string& field : rec.Fields) field.clear();
  r.Rec = &rec;
  r.Field = 0;
  r.LineStarted = false;
  StartField(r);
}

void PutByte(TRecordReader& r, uint8_t b) {
  if (r.Field < kFieldCount) EncodingDecodeByte(r.Decoder, b);
}

void EndField(TRecordReader& r) {
  if (r.Field < kFieldCount) {
    EncodingDecodeEnd(r.Decoder);
    r.Rec->Fields[r.Field] = r.Decoder.Text;
    Replaced += r.Decoder.Replaced;
  }
  ++r.Field;
  StartField(r);
}

void NoteFirstLine(TRecordReader& r, int unit) {
  if (r.InFirstLine && !IsLineEnd(unit) && r.FirstLine.size() <= std::string_view(kCsvHeader).size())
    r.FirstLine += char(unit);
}

// Takes one unit (not the end); true when it ended the record's line.
bool FeedUnit(TRecordReader& r, int unit) {
  if (!r.LineStarted && IsLineEnd(unit)) {
    r.InFirstLine = false;  // an empty line: skipped, and a header after it is no longer first
    return false;
  }
  r.LineStarted = true;
  NoteFirstLine(r, unit);
  for (;;) {
    switch (r.State) {
      case fsStart:
        if (unit == kQuote) {
          r.State = fsQuoted;
          return false;
        }
        r.State = fsPlain;
        continue;
      case fsPlain:
        if (unit == kComma) {
          EndField(r);
          return false;
        }
        if (IsLineEnd(unit)) {
          EndField(r);
          return true;
        }
        PutByte(r, uint8_t(unit));
        return false;
      case fsQuoted:
        if (unit == kQuote) {
          r.State = fsQuoteInQuoted;
        } else if (unit == kUnitCrLf) {
          PutByte(r, kCarriage);
          PutByte(r, kLineFeed);
        } else {
          PutByte(r, unit == kUnitLf ? kLineFeed : uint8_t(unit));
        }
        return false;
      case fsQuoteInQuoted:
        if (unit == kQuote) {
          PutByte(r, kQuote);
          r.State = fsQuoted;
          return false;
        }
        r.State = fsPlain;  // what follows the closing quote up to the separator is text as well
        continue;
    }
  }
}

bool HoldsText(const TAddressRecord& rec) {
  return std::any_of(rec.Fields.begin(), rec.Fields.end(), [](const std::string& s) {
    return s.find_first_not_of(" \r\n") != std::string::npos;
  });
}

// The first bytes of the file as far as they match the byte order mark; a part of the mark
// followed by anything else is text of the first field.
void SkipByteOrderMark(DosFile& f, TRecordReader& r) {
  size_t matched = 0;
  while (matched < kUtf8Bom.size() && !FileAtEnd(f) && *DosNextBuffered(f) == kUtf8Bom[matched]) {
    FileRead(f);
    ++matched;
  }
  if (matched == kUtf8Bom.size()) return;
  for (size_t i = 0; i < matched; ++i) FeedUnit(r, kUtf8Bom[i]);
}

void StartFile(DosFile& f, TRecordReader& r) {
  Replaced = 0;
  r.FirstLine.clear();
  r.InFirstLine = true;
  SkipByteOrderMark(f, r);
}

bool IsHeader(const TRecordReader& r) { return r.InFirstLine && r.FirstLine == kCsvHeader; }

}  // namespace

// ---- Writing --------------------------------------------------------------------------------

void CsvWriteHeader(DosFile& f) {
  WriteText(f, kCsvHeader);
  WriteLineEnd(f);
}

void CsvWriteRecord(DosFile& f, const TAddressRecord& rec) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (i > 0) FileWrite(f, kComma);
    WriteField(f, rec.Fields[i]);
  }
  WriteLineEnd(f);
}

// ---- Reading --------------------------------------------------------------------------------

bool CsvReadRecord(DosFile& f, TAddressRecord& rec) {
  TRecordReader r;
  StartReading(r, rec);
  if (DosFilePosition(f) == 0) StartFile(f, r);
  for (;;) {
    const int unit = TakeUnit(f);
    if (unit == kUnitEnd) {
      if (!r.LineStarted) return false;
      EndField(r);
      // A file of nothing but the header without a line end, or white space after the last
      // record: nothing is passed on, and the record is left empty.
      if (!IsHeader(r) && HoldsText(rec)) return true;
      StartReading(r, rec);
      return false;
    }
    if (!FeedUnit(r, unit)) continue;
    const bool header = IsHeader(r);
    r.InFirstLine = false;
    if (!header) return true;
    StartReading(r, rec);
  }
}

bool CsvAtEnd(DosFile& f) { return FileAtEnd(f); }

size_t CsvReplacedCount() { return Replaced; }

std::string CsvReplacementReport(size_t count) {
  if (count == 1) return "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch ? ersetzt.";
  return "Hinweis: " + std::to_string(count) +
         " Zeichen gibt es in Codepage 437 nicht; sie wurden durch ? ersetzt.";
}
