#include "address/csv.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "address/csv_choices.h"
#include "address/csv_proposals.h"
#include "address/notepad_layout.h"
#include "address/text_encoding.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"


namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriage = 0x0D;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kComma = 0x2C;
constexpr uint8_t kSemicolon = 0x3B;
constexpr uint8_t kNul = 0x00;             // the stream form cannot carry it
constexpr char32_t kNoCharacter = 0xFFFD;  // a lone surrogate, a last odd byte of UTF-16
constexpr uint8_t kReplacement = '?';      // a character that code page 437 lacks, with nothing near
constexpr std::string_view kMoreValues = " ::: ";  // between several values of one cell (Google)
constexpr size_t kLongestUtf8 = 4;
constexpr uint64_t kEachByte = 0x0101010101010101;  // a byte in every byte of a word
constexpr uint64_t kHighBits = 0x8080808080808080;
constexpr size_t kSeparatorLook = 64 * 1024;  // how far the first record is looked at
constexpr size_t kMaxCapturedCell = 255;      // bytes kept of a cell of the first records
constexpr const char* kColumnSetting = "VESKA_CSV_SPALTEN";
constexpr const char* kSeparatorSetting = "VESKA_CSV_TRENNZEICHEN";

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// ---- Texts ----------------------------------------------------------------------------------

std::string Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

// Letter case folded as users write names: a-z and the UTF-8 umlauts.
std::string Folded(std::string_view s) {
  std::string out = Trimmed(s);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t c = uint8_t(out[i]);
    if (c >= 'A' && c <= 'Z') out[i] = char(c + 32);
    if (c == 0xC3 && i + 1 < out.size() && (out[i + 1] == '\x84' || out[i + 1] == '\x96' || out[i + 1] == '\x9C'))
      out[i + 1] = char(uint8_t(out[i + 1]) + 0x20);
  }
  return out;
}

std::vector<std::string> Split(std::string_view s, char mark) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = s.find(mark, at);
    parts.emplace_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

std::string Cp437Of(const std::string& utf8) { return Utf8ToCp437(utf8); }

bool IsLineEnd(char32_t c) { return c == kCarriage || c == kLineFeed; }

// Column names that the common programs write in their headers (folded): Google Contacts,
// Outlook in German and English, Thunderbird, Apple Contacts, and what spreadsheet users name
// their columns. Two of them in a first line make it a header.
constexpr const char* kKnownColumnNames[] = {
    // Google Contacts
    "name", "given name", "additional name", "family name", "first name", "middle name", "last name",
    "nickname", "organization name", "organization 1 - name", "organization title", "e-mail 1 - value",
    "phone 1 - value", "address 1 - street", "address 1 - city", "address 1 - postal code",
    "address 1 - formatted", "notes", "birthday", "labels",
    // Outlook, German
    "anrede", "vorname", "weitere vornamen", "nachname", "firma", "abteilung", "position",
    "stra\xC3\x9F" "e gesch\xC3\xA4" "ftlich", "ort gesch\xC3\xA4" "ftlich", "postleitzahl gesch\xC3\xA4" "ftlich",
    "stra\xC3\x9F" "e privat", "ort privat", "postleitzahl privat", "telefon gesch\xC3\xA4" "ftlich",
    "telefon privat", "mobiltelefon", "e-mail-adresse", "notizen",
    // Outlook, English
    "title", "suffix", "company", "department", "job title", "business street", "business city",
    "business postal code", "home street", "home city", "home postal code", "business phone", "home phone",
    "mobile phone", "e-mail address",
    // Thunderbird, English and German
    "display name", "primary email", "secondary email", "work phone", "mobile number", "home address",
    "home zipcode", "work address", "work city", "organization", "anzeigename", "spitzname",
    "prim\xC3\xA4re e-mail-adresse", "telefon dienstlich", "mobil-tel.-nr.", "privat: adresse", "privat: ort",
    "privat: plz",
    // Apple Contacts and the names spreadsheet users give
    "email", "e-mail", "phone", "mobile", "street", "city", "zip", "postal code", "country", "note",
    "stra\xC3\x9F" "e", "strasse", "plz", "ort", "stadt", "telefon", "tel.", "mobil", "handy", "notiz",
    "bemerkung", "land", "fax", "adresse",
    // ... and in German spreadsheets
    "postleitzahl", "wohnort", "rufnummer", "telefonnummer", "anschrift", "mail", "hausnummer", "bemerkungen", "mobilnummer", "geburtstag",
    // Yahoo, Thunderbird's other names
    "first", "last", "comments", "work zip", "home zip", "tel. dienstlich", "tel. privat", "organisation"};

bool IsKnownColumnName(const std::string& cell) {
  const std::string folded = Folded(cell);
  return std::any_of(std::begin(kKnownColumnNames), std::end(kKnownColumnNames),
                     [&folded](const char* name) { return folded == name; });
}

// ---- The choice of columns ------------------------------------------------------------------

bool IsNumber(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The setting names at least one column by its name, so the first line must be a header.
bool NamesColumns(const std::string& text) {
  for (const std::string& entry : Split(text, ','))
    for (const std::string& alternative : Split(entry, '|'))
      for (const std::string& part : Split(alternative, '+'))
        if (!Trimmed(part).empty() && !IsNumber(Trimmed(part))) return true;
  return false;
}

// The first of the alternatives as the field's columns, the others as its further ones.
void SetAlternatives(TCsvChoice& choice, size_t k, std::vector<std::vector<size_t>> alternatives) {
  choice.Columns[k].clear();
  choice.Otherwise[k].clear();
  if (alternatives.empty()) return;
  choice.Columns[k] = std::move(alternatives[0]);
  choice.Otherwise[k].assign(std::make_move_iterator(alternatives.begin() + 1), std::make_move_iterator(alternatives.end()));
}

bool FindColumn(const std::string& part, const std::vector<std::string>& header, size_t& column) {
  if (IsNumber(part)) {
    if (part.size() > 4) return false;
    column = size_t(std::stoul(part));
    if (column == 0 || column > kCsvMaxColumns || (!header.empty() && column > header.size())) return false;
    --column;
    return true;
  }
  const std::string folded = Folded(part);
  for (size_t i = 0; i < header.size(); ++i)
    if (Folded(header[i]) == folded) {
      column = i;
      return true;
    }
  return false;
}

// ---- Writing --------------------------------------------------------------------------------

// What the writer looks up per byte: how it is written, and whether it makes a field quoted.
constexpr uint8_t kMakesQuoted = 0x01;   // the field goes between quotes
constexpr uint8_t kNeedsCare = 0x02;     // not copied as it is: from 0x80, 0x00, the quote
constexpr size_t kLongestForm = 4;       // the bytes a form is stored in (its length at most 3)

struct TWriteTable {
  uint8_t Separator = 0;
  uint8_t Quote = 0;
  uint8_t Kind[256] = {};
  // Its UTF-8 form, the quote doubled and a 0x00 left out, in the first Length[b] bytes.
  char Form[256][kLongestForm] = {};
  uint8_t Length[256] = {};
  // The separator and the quote, each in all sixteen bytes of a row.
  alignas(16) uint8_t Marks[2][16] = {};
};

const TWriteTable& WriteTableFor(uint8_t separator, uint8_t quote) {
  static TWriteTable table;
  if (table.Separator == separator && table.Quote == quote) return table;
  table.Separator = separator;
  table.Quote = quote;
  const uint8_t marks[] = {separator, quote};
  for (size_t i = 0; i < std::size(marks); ++i) std::fill(std::begin(table.Marks[i]), std::end(table.Marks[i]), marks[i]);
  for (int b = 0; b < 256; ++b) {
    std::string form = b == quote ? std::string(1, char(quote)) : "";
    if (b != kNul) form += EncodingCp437ToUtf8(std::string(1, char(b)));
    table.Length[b] = uint8_t(form.size());
    std::copy(form.begin(), form.end(), table.Form[b]);
    const bool quotes = b == separator || b == quote || b == kCarriage || b == kLineFeed;
    const bool care = b >= 0x80 || b == kNul || b == quote;
    table.Kind[b] = uint8_t((quotes ? kMakesQuoted : 0) | (care ? kNeedsCare : 0));
  }
  return table;
}

uint8_t QuoteOf(const TDesktopFormat& format) { return format.Quoting == fqNone ? 0 : '"'; }

// One line, reused: seven fields of 40 characters, each of at most three bytes and doubled when it
// is the quote, with their quotes, separators and the line end; and room behind for the last
// copy of a field's whole room.
constexpr size_t kLineBufferSize = kFieldCount * (kMaxFieldLength * 3 * 2 + 3) + 2 + kFieldRoom;
char lineBuffer[kLineBufferSize];

// Which bytes of a field's text make it quoted (the separator, the quote, CR, LF) and which need
// care (from 0x80, 0x00, the quote): bit i for byte i. Its room is looked at sixteen bytes at a
// time, of which only the text's bytes count, so that no jump depends on the text's length.
struct TFieldKinds {
  uint64_t Quoting = 0;
  uint64_t Care = 0;
};

// The bytes the table must be asked about are found first: every control character (CR, LF and
// 0x00 among them), the quote and the separator. Most fields have none of them, and the bytes
// from 0x80 need care whatever else.
TFieldKinds KindsOf(const TFieldText& field, const TWriteTable& t) {
  static_assert(kFieldRoom == 48);
  uint64_t asked = 0;
  uint64_t high = 0;
#if defined(__SSE2__)
  const auto mark = [&t](size_t i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t.Marks[i])); };
  const __m128i separator = mark(0), quote = mark(1);
  const __m128i lastControl = _mm_set1_epi8(char(kBlank - 1));
  for (const size_t at : {size_t(0), size_t(16), size_t(32)}) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field.Text + at));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(bytes, separator), _mm_cmpeq_epi8(bytes, quote));
    asked |= uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(controls, marks)))) << at;
    high |= uint64_t(unsigned(_mm_movemask_epi8(bytes))) << at;
  }
#else
  for (size_t i = 0; i < kFieldRoom; ++i) {
    const uint8_t b = uint8_t(field.Text[i]);
    asked |= uint64_t(b < kBlank || b == t.Separator || b == t.Quote) << i;
    high |= uint64_t(b >= 0x80) << i;
  }
#endif
  const uint64_t text = (uint64_t(1) << field.Length) - 1;
  TFieldKinds kinds{0, high & text};
  for (asked &= text; asked != 0; asked &= asked - 1) {
    const size_t i = size_t(std::countr_zero(asked));
    const uint8_t kind = t.Kind[uint8_t(field.Text[i])];
    if ((kind & kMakesQuoted) != 0) kinds.Quoting |= uint64_t(1) << i;
    if ((kind & kNeedsCare) != 0) kinds.Care |= uint64_t(1) << i;
  }
  return kinds;
}

// `n` bytes from `from` at `out`, eight at a time: up to seven bytes more are read and written
// (the field's room and the line have room for them).
char* PutPiece(char* out, const char* from, size_t n) {
  for (size_t k = 0; k < n; k += 8) std::memcpy(out + k, from + k, 8);
  return out + n;
}

// A field's text at `out`. Without bytes that need care, its room is copied whole (the line has
// room behind); else the plain pieces between those bytes are copied, and they go as their forms.
char* PutText(char* out, const TFieldText& field, uint64_t care, const TWriteTable& t) {
  if (care == 0) {
    std::memcpy(out, field.Text, kFieldRoom);
    return out + field.Length;
  }
  size_t at = 0;
  for (; care != 0; care &= care - 1) {
    const size_t i = size_t(std::countr_zero(care));
    out = PutPiece(out, field.Text + at, i - at);
    const uint8_t b = uint8_t(field.Text[i]);
    std::memcpy(out, t.Form[b], kLongestForm);
    out += t.Length[b];
    at = i + 1;
  }
  return PutPiece(out, field.Text + at, field.Length - at);
}

// The quotes decided at one look, the text put in pieces. A quote is put on either side also
// where there is none: the next byte written overwrites it.
char* AppendField(char* out, const TFieldText& field, const TWriteTable& t) {
  const TFieldKinds kinds = KindsOf(field, t);
  const size_t n = field.Length;
  const bool blankAtAnEnd =
      (n > 0) & ((uint8_t(field.Text[0]) == kBlank) | (uint8_t(field.Text[n - (n > 0 ? 1 : 0)]) == kBlank));
  const bool quoted = (kinds.Quoting != 0) | blankAtAnEnd;
  *out = char(t.Quote);
  out += quoted ? 1 : 0;
  out = PutText(out, field, kinds.Care, t);
  *out = char(t.Quote);
  out += quoted ? 1 : 0;
  return out;
}

// Where a line is put together: straight in the file's write buffer where it has the room, else
// in lineBuffer.
char* LineStart(DosFile& f) {
  return reinterpret_cast<char*>(DosPieceRoom(f, kLineBufferSize, reinterpret_cast<uint8_t*>(lineBuffer)));
}

void WriteLine(DosFile& f, char* start, char* end) {
  *end++ = char(kCarriage);
  *end++ = char(kLineFeed);
  DosWritePiece(f, reinterpret_cast<const uint8_t*>(start), size_t(end - start),
                reinterpret_cast<const uint8_t*>(lineBuffer));
}

// The separator written in the file in hand: looked up when its header is written.
uint8_t writtenSeparator = 0;

const TWriteTable& WriteTable(const TDesktopFormat& format) {
  if (writtenSeparator == 0) {
    std::string note;
    writtenSeparator = CsvWriteSeparator(format, note);
  }
  return WriteTableFor(writtenSeparator, QuoteOf(format));
}

// ---- Reading: the reader of one file --------------------------------------------------------

enum TFieldState : uint8_t {
  fsStart,         // nothing of the field yet: a quote here opens a quoted field
  fsPlain,         // unquoted text, up to the separator or a line end (a quote in it is text)
  fsQuoted,        // inside quotes: separators, line ends and doubled quotes are text
  fsQuoteInQuoted  // a quote inside quotes: doubled, or the closing one
};

// A column that a field takes, in the record in hand.
struct TSlot {
  char Text[2 * kMaxFieldLength] = {};  // the first 40 kept; room behind for a copy of 40 in one go
  size_t Length = 0;        // characters kept, in code page 437
  size_t Total = 0;         // characters in all
  uint64_t ReplacedAt = 0;  // bit i: Text[i] is a "?" for a character that code page 437 lacks
  uint64_t NearAt = 0;      // bit i: Text[i] begins the nearest text for such a character
  char32_t Last = 0;        // the last character, for a combining mark after it
  size_t Breaks = 0;        // line breaks made blanks
  size_t Column = 0;
  bool Used = false;        // a field of the record in hand took its text
  // Its text where no field took it: in how many addresses, the first of them, and whether
  // another one differed.
  size_t LostIn = 0;
  std::string FirstLost;
  bool LostVaries = false;
};

struct TCsvReader {
  const DosFile* File = nullptr;
  bool Started = false;
  TUtfForm Form = ufUtf8;
  uint8_t Separator = kComma;
  uint8_t Quote = '"';
  bool StopsPlain[256] = {};   // bytes that end a run of unquoted text
  bool StopsQuoted[256] = {};  // ... of quoted text
  uint64_t PlainMark = 0;       // the separator in each byte of a word
  uint64_t QuotedMark = 0;      // the quote in each byte of a word

  TCsvChoice Choice;
  std::vector<TSlot> Slots;
  // Column -> its slot; none for a column not taken (the last entry: every column beyond).
  std::vector<TSlot*> SlotAt = std::vector<TSlot*>(kCsvMaxColumns + 1);
  std::array<int, kFieldCount> SoleSlot = {};  // a field of one column: its slot; else -1
  bool HasAlternatives = false;  // a field of the choice has further alternatives
  bool MayLose = false;          // a slot's text may be taken by no field (else every record's is)
  bool AddressTogether = false;  // street and town have as many alternatives, more than one
  bool FirstValues = false;      // of several values of a cell (" ::: ") the first is taken

  // The record in hand.
  TFieldState State = fsStart;
  size_t Column = 0;
  TSlot* Current = nullptr;  // the slot of the column in hand; none for a column not taken
  bool LineStarted = false;  // a character other than a line end has come
  bool SkipLf = false;       // a CR ended the last line: an LF right after it belongs to it
  bool LostText = false;     // text in a column beyond those of the first line
  bool JoinLines = false;    // a line break inside a field becomes a blank (not in VESKA's own files)
  bool MacRoman = false;     // what is no UTF-8 is Mac Roman, not Windows-1252
  size_t Watched = 0;        // the columns of the first line: each has a slot, taken or not
  const TCsvProposal* Proposal = nullptr;  // the family given by the caller of a table
  bool Table = false;                      // a table another reader took apart: no first line
  const char* ProposedBy = nullptr;        // the family whose proposal is taken

  // The first records are taken whole, cell by cell in UTF-8: the header and the first address.
  bool Capturing = false;
  std::vector<std::string> Captured;
  char32_t CapturedLast = 0;
  bool HasPending = false;  // the first record was no header: it is the first address
  TAddressRecord Pending;
  bool PendingPassed = false;

  bool HasHeader = false;
  bool VeskaHeader = false;
  std::vector<std::string> Header;

  size_t Replaced = 0;
  size_t Near = 0;        // characters put in as the nearest that code page 437 has
  size_t Cut = 0;
  size_t LineBreaks = 0;  // line breaks inside fields, made blanks
  size_t MoreValues = 0;  // fields of which the first of several values was taken
  size_t Passed = 0;      // addresses passed on
  size_t Losing = 0;  // addresses with text in columns beyond those of the first line
  std::vector<std::string> Notes;
};

TCsvReader reader;

// The menu face's choice, for the header it was made for.
struct TChosen {
  bool Set = false;
  std::vector<std::string> Header;
  TCsvChoice Choice;
};
TChosen chosen;

void SetStops(TCsvReader& r) {
  for (int b = 0; b < 256; ++b) {
    const bool special = b >= 0x80 || b == kNul;
    r.StopsPlain[b] = special || b == r.Separator || b == kCarriage || b == kLineFeed;
    r.StopsQuoted[b] = special || b == r.Quote || b == kCarriage || b == kLineFeed;  // a line break may become a blank
  }
  r.PlainMark = kEachByte * r.Separator;
  r.QuotedMark = kEachByte * r.Quote;
}

const std::vector<size_t>& Alternative(const TCsvChoice& choice, size_t k, size_t i) {
  return i == 0 ? choice.Columns[k] : choice.Otherwise[k][i - 1];
}
size_t Alternatives(const TCsvChoice& choice, size_t k) { return 1 + choice.Otherwise[k].size(); }

// Every column a field takes and every column of the first line has a slot: the text of one
// that no field takes is named in the notes.
void UseChoice(TCsvReader& r, const TCsvChoice& choice) {
  r.Choice = choice;
  std::vector<int> slotOf(kCsvMaxColumns, -1);  // column -> index in Slots
  r.Slots.clear();
  const auto addSlot = [&r, &slotOf](size_t column) {
    if (column >= kCsvMaxColumns || slotOf[column] >= 0) return;
    slotOf[column] = int(r.Slots.size());
    r.Slots.emplace_back();
    r.Slots.back().Column = column;
  };
  for (size_t k = 0; k < kFieldCount; ++k)
    for (size_t i = 0; i < Alternatives(choice, k); ++i)
      for (size_t column : Alternative(choice, k, i)) addSlot(column);
  for (size_t column = 0; column < r.Watched; ++column) addSlot(column);
  r.SlotAt.assign(kCsvMaxColumns + 1, nullptr);
  for (size_t column = 0; column < kCsvMaxColumns; ++column)
    if (slotOf[column] >= 0) r.SlotAt[column] = &r.Slots[size_t(slotOf[column])];
  for (size_t k = 0; k < kFieldCount; ++k) {
    const std::vector<size_t>& columns = choice.Columns[k];
    const bool sole = columns.size() == 1 && choice.Otherwise[k].empty() && columns[0] < kCsvMaxColumns;
    r.SoleSlot[k] = sole ? slotOf[columns[0]] : -1;
  }
  r.HasAlternatives = std::any_of(choice.Otherwise.begin(), choice.Otherwise.end(),
                                  [](const auto& further) { return !further.empty(); });
  size_t addressAlternatives = 0;
  r.AddressTogether = true;
  for (size_t k = 0; k < kFieldCount; ++k) {
    if (!kNotepadLayout[k].InAddress) continue;
    if (addressAlternatives == 0) addressAlternatives = Alternatives(choice, k);
    r.AddressTogether = r.AddressTogether && Alternatives(choice, k) == addressAlternatives;
  }
  r.AddressTogether = r.AddressTogether && addressAlternatives > 1;
  size_t soleSlots = 0;
  for (int slot : r.SoleSlot) soleSlots += slot >= 0 ? 1 : 0;
  r.MayLose = r.HasAlternatives || soleSlots < r.Slots.size();
  r.Current = nullptr;
}

TSlot* SlotFor(const TCsvReader& r, size_t column) { return r.SlotAt[std::min(column, kCsvMaxColumns)]; }

void SetColumn(TCsvReader& r, size_t column) {
  r.Column = column;
  r.Current = SlotFor(r, column);
}

void StartRecord(TCsvReader& r) {
  r.State = fsStart;
  SetColumn(r, 0);
  r.LineStarted = false;
  r.LostText = false;
  for (TSlot& s : r.Slots) {
    s.Length = 0;
    s.Total = 0;
    s.ReplacedAt = 0;
    s.NearAt = 0;
    s.Last = 0;
    s.Breaks = 0;
    s.Used = false;
  }
  if (r.Capturing) {
    r.Captured.assign(1, "");
    r.CapturedLast = 0;
  }
}

// Code page 437 of U+0000-U+00FF (the umlauts among them), looked up once.
struct TLatinTable {
  int16_t Byte[256];
  TLatinTable() {
    for (int c = 0; c < 256; ++c) Byte[c] = int16_t(c < 0x80 ? c : UnicodeToCp437(char32_t(c)));
  }
};

[[gnu::always_inline]] inline int Cp437ByteOf(char32_t c) {
  static const TLatinTable latin;
  return c < 0x100 ? latin.Byte[c] : UnicodeToCp437(c);
}

// The character at `at`, given its byte (`mapped`, -1 for none) and, lacking one, its nearest
// text: the byte, else the nearest text's first, else "?".
void PutAt(TSlot& s, size_t at, int mapped, std::string_view near) {
  const uint64_t bit = uint64_t(1) << at;
  s.ReplacedAt &= ~bit;
  s.NearAt &= ~bit;
  if (mapped >= 0) {
    s.Text[at] = char(mapped);
    return;
  }
  s.Text[at] = near.empty() ? char(kReplacement) : near[0];
  (near.empty() ? s.ReplacedAt : s.NearAt) |= bit;
}

// The character at `at`: its byte, else the first of the nearest text, else "?".
void PutMapped(TSlot& s, size_t at, char32_t c) {
  const int mapped = Cp437ByteOf(c);
  PutAt(s, at, mapped, mapped < 0 ? EncodingNearestCp437(c) : std::string_view());
}

// The last character of a UTF-8 text, taken off.
void DropLastCharacter(std::string& s) {
  while (!s.empty() && (uint8_t(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

void CaptureCharacter(TCsvReader& r, char32_t c) {
  std::string& cell = r.Captured.back();
  if (EncodingIsCombiningMark(c) && r.CapturedLast != 0) {
    if (const char32_t composed = EncodingCompose(r.CapturedLast, c)) {
      DropLastCharacter(cell);
      AppendUtf8(cell, composed);
      r.CapturedLast = composed;
      return;
    }
  }
  r.CapturedLast = c;
  if (cell.size() < kMaxCapturedCell) AppendUtf8(cell, c);
}

// A character of its own in the slot: counted, and kept up to the 40th. One that code page 437
// lacks and whose nearest text is longer (the euro sign as EUR) counts as that text.
void KeepCharacter(TSlot& s, char32_t c) {
  s.Last = c;
  const int mapped = Cp437ByteOf(c);
  const std::string_view near = mapped < 0 ? EncodingNearestCp437(c) : std::string_view();
  if (near.size() > 1) {
    if (s.Length < kMaxFieldLength) s.NearAt |= uint64_t(1) << s.Length;
    for (size_t i = 0; i < near.size() && s.Length < kMaxFieldLength; ++i) s.Text[s.Length++] = near[i];
    s.Total += near.size();
    return;
  }
  if (s.Length < kMaxFieldLength) PutAt(s, s.Length++, mapped, near);
  ++s.Total;
}

// A line break inside a field: one blank for CR LF, CR or LF.
void PutLineBreak(TCsvReader& r, char32_t c) {
  TSlot* s = r.Current;
  if (s == nullptr || (c == kLineFeed && s->Last == kCarriage)) return;
  KeepCharacter(*s, kBlank);
  s->Last = c;
  ++s->Breaks;
}

// One character of the column in hand (never a 0x00): composed with the one before it where a
// mark follows a letter, converted to code page 437 and kept up to the 40th.
void PutCharacter(TCsvReader& r, char32_t c) {
  if (c == 0) return;
  if (r.Capturing) {
    CaptureCharacter(r, c);
    return;
  }
  if (r.JoinLines && IsLineEnd(c)) {
    PutLineBreak(r, c);
    return;
  }
  TSlot* s = r.Current;
  if (s == nullptr) {
    r.LostText = r.LostText || c > kBlank;
    return;
  }
  if (EncodingIsCombiningMark(c) && s->Total > 0) {
    if (const char32_t composed = EncodingCompose(s->Last, c)) {
      s->Last = composed;
      if (s->Length == s->Total) PutMapped(*s, s->Length - 1, composed);
      return;
    }
  }
  KeepCharacter(*s, c);
}

// ASCII text without a 0x00 (perhaps none), straight from the file's buffer, `readable` bytes of
// which are there from `p` (at least one, also for no text): with 40 of them, 40 are copied in
// one go of fixed length.
[[gnu::always_inline]] inline void PutAsciiRun(TSlot* s, bool& lostText, const uint8_t* p, size_t n, size_t readable) {
  if (s == nullptr) {
    for (size_t i = 0; i < n && !lostText; ++i) lostText = p[i] > kBlank;
    return;
  }
  const size_t kept = std::min(n, kMaxFieldLength - s->Length);
  if (readable >= kMaxFieldLength)
    std::memcpy(s->Text + s->Length, p, kMaxFieldLength);
  else
    TFieldText::CopyShort(s->Text + s->Length, reinterpret_cast<const char*>(p), kept);
  s->Length += kept;
  s->Total += n;
  // The last character stays as it was after no text; chosen without a jump, as empty fields
  // come and go without a pattern.
  const char32_t keep = char32_t(0) - char32_t(n == 0);
  s->Last = (s->Last & keep) | (char32_t(p[n - (n > 0 ? 1 : 0)]) & ~keep);
}

// A two-byte character straight from the file's buffer (no combining mark: nothing to compose).
void PutTwoByte(TSlot* s, bool& lostText, char32_t c) {
  if (s == nullptr) {
    lostText = true;
    return;
  }
  KeepCharacter(*s, c);
}

void CaptureNextCell(TCsvReader& r) {
  if (r.Captured.size() < kCsvMaxColumns) r.Captured.emplace_back();
  r.CapturedLast = 0;
}

void EndColumn(TCsvReader& r) {
  SetColumn(r, r.Column + 1);
  r.State = fsStart;
  if (r.Capturing) CaptureNextCell(r);
}

// Text outside quotes: the separator ends the column, a line end the record.
bool PlainCharacter(TCsvReader& r, char32_t c) {
  if (c == r.Separator) {
    EndColumn(r);
    return false;
  }
  if (IsLineEnd(c)) {
    EndColumn(r);
    r.SkipLf = c == kCarriage;
    return true;
  }
  PutCharacter(r, c);
  return false;
}

// Takes one character; true when it ended the record's line.
bool FeedCharacter(TCsvReader& r, char32_t c) {
  if (r.SkipLf) {
    r.SkipLf = false;
    if (c == kLineFeed) return false;
  }
  if (!r.LineStarted) {
    if (IsLineEnd(c)) {  // an empty line: skipped
      r.SkipLf = c == kCarriage;
      return false;
    }
    r.LineStarted = true;
  }
  switch (r.State) {
    case fsStart:
      if (c == r.Quote) {
        r.State = fsQuoted;
        return false;
      }
      r.State = fsPlain;
      return PlainCharacter(r, c);
    case fsPlain:
      return PlainCharacter(r, c);
    case fsQuoted:
      if (c == r.Quote)
        r.State = fsQuoteInQuoted;
      else
        PutCharacter(r, c);
      return false;
    case fsQuoteInQuoted:
      if (c == r.Quote) {
        PutCharacter(r, c);
        r.State = fsQuoted;
        return false;
      }
      r.State = fsPlain;  // what follows the closing quote up to the separator is text as well
      return PlainCharacter(r, c);
  }
  return false;
}

// The next character of the file, decoded; false at its physical end.
bool NextCharacter(DosFile& f, TCsvReader& r, char32_t& c) {
  if (FileAtEnd(f)) return false;
  std::span<const uint8_t> ahead = DosBufferedInput(f);
  if (r.Form == ufUtf8 && ahead[0] < 0x80) {
    c = ahead[0];
    DosSkipBuffered(f, 1);
    return true;
  }
  if (ahead.size() < kLongestUtf8) {
    FilePeek(f, kLongestUtf8);
    ahead = DosBufferedInput(f);
  }
  if (r.MacRoman) {
    c = EncodingMacRoman(ahead[0]);
    DosSkipBuffered(f, 1);
    return true;
  }
  if (r.Form == ufUtf8) {
    size_t length = 0;
    c = EncodingUtf8Decode(ahead, length);
    if (length == 0) {
      c = EncodingWindows1252(ahead[0]);
      length = 1;
    }
    DosSkipBuffered(f, length);
    return true;
  }
  const auto unit = [&r, &ahead](size_t at) -> char32_t {
    return r.Form == ufUtf16Le ? ahead[at] | (ahead[at + 1] << 8) : (ahead[at] << 8) | ahead[at + 1];
  };
  if (ahead.size() < 2) {
    c = kNoCharacter;
    DosSkipBuffered(f, ahead.size());
    return true;
  }
  c = unit(0);
  size_t length = 2;
  if (c >= 0xD800 && c <= 0xDBFF && ahead.size() >= 4 && unit(2) >= 0xDC00 && unit(2) <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (unit(2) - 0xDC00);
    length = 4;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = kNoCharacter;
  }
  DosSkipBuffered(f, length);
  return true;
}

// A two-byte UTF-8 sequence that is no combining mark (U+0300-U+036F begin with 0xCC or 0xCD):
// a character of its own, whatever follows it.
bool IsPlainTwoByte(const uint8_t* p, const uint8_t* end) {
  return end - p >= 2 && p[0] >= 0xC2 && p[0] <= 0xDF && p[0] != 0xCC && p[0] != 0xCD && (p[1] & 0xC0) == 0x80;
}

char32_t TwoByteCharacter(const uint8_t* p) { return char32_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)); }

// Eight bytes at a time: the high bit of each byte that is below 0x20 (0x00, the line ends, the
// tab among them), from 0x80, or the mark (the separator, or the quote). Only the lowest one is
// sure (a borrow may mark a byte above it), and only it is wanted. A control byte that ends no
// run ends the run all the same: the state machine then takes it as text.
uint64_t BytesBelow(uint64_t v, uint8_t limit) { return (v - kEachByte * limit) & ~v & kHighBits; }

uint64_t StopBytes(uint64_t v, uint64_t mark) { return (v & kHighBits) | BytesBelow(v, kBlank) | BytesBelow(v ^ mark, 1); }

size_t FirstMarked(uint64_t stops) {
  if constexpr (std::endian::native == std::endian::little) return size_t(std::countr_zero(stops)) / 8;
  return size_t(std::countl_zero(stops)) / 8;
}

// The end of the run of text from `p`: the first byte that ends it, or `end`. Sixteen bytes at a
// look where the machine has them (most fields end within the first look), else eight.
[[gnu::always_inline]] inline const uint8_t* RunEnd(const uint8_t* p, const uint8_t* end, uint64_t mark, const bool* stops) {
#if defined(__SSE2__)
  const __m128i marks = _mm_set1_epi8(char(mark & 0xFF));
  const __m128i lastControl = _mm_set1_epi8(char(kBlank - 1));
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
    // The high bit of a byte from 0x80 is its own mark.
    const __m128i found = _mm_or_si128(bytes, _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, marks)));
    if (const unsigned stop = unsigned(_mm_movemask_epi8(found))) return p + std::countr_zero(stop);
  }
#endif
  for (; end - p >= 8; p += 8) {
    uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if (const uint64_t found = StopBytes(v, mark)) return p + FirstMarked(found);
  }
  while (p < end && !stops[*p]) ++p;
  return p;
}

enum TTaken : uint8_t {
  tkNothing,  // the next character needs the decoder, or the buffer is empty
  tkSome,
  tkLineEnd,  // ... up to the line end of the record
};

// Unquoted fields one after the other, straight from the buffer from `p` (before `end`), the
// reader in the plain state: each run of text into the slot of its column, a separator on to the
// next column, the two-byte characters between runs as they come. Stops before what the state
// machine must see (a line end, a quote that opens a field, a byte for the decoder) or at `end`.
// The column, its slot and the reader's marks are held in hand meanwhile: a store into a slot's
// text could change any of them as far as the compiler knows.
const uint8_t* TakePlainFields(TCsvReader& r, const uint8_t* p, const uint8_t* const end) {
  const uint8_t separator = r.Separator;
  const uint8_t quote = r.Quote;
  const uint64_t mark = r.PlainMark;
  const bool* const stops = r.StopsPlain;
  size_t column = r.Column;
  TSlot* slot = r.Current;
  bool lostText = r.LostText;
  for (;;) {
    const uint8_t* const run = p;
    p = RunEnd(p, end, mark, stops);
    PutAsciiRun(slot, lostText, run, size_t(p - run), size_t(end - run));
    if (p == end) break;
    if (*p == separator) {
      slot = SlotFor(r, ++column);
      if (++p == end || *p == quote) {
        r.State = fsStart;
        break;
      }
    } else if (IsPlainTwoByte(p, end)) {
      PutTwoByte(slot, lostText, TwoByteCharacter(p));
      if ((p += 2) == end) break;
    } else {
      break;
    }
  }
  r.Column = column;
  r.Current = slot;
  r.LostText = lostText;
  return p;
}

// The characters that need no decoding of their own (ASCII, and the two-byte characters such as
// the umlauts) straight from the file's buffer: runs of text in one go, the separators, quotes
// and line ends between them through the state machine.
TTaken TakeBuffered(DosFile& f, TCsvReader& r) {
  const std::span<const uint8_t> ahead = DosBufferedInput(f);
  const uint8_t* const begin = ahead.data();
  const uint8_t* const end = begin + ahead.size();
  const uint8_t* p = begin;
  TTaken taken = tkSome;
  while (p < end) {
    // A field's text begins, perhaps empty (at its separator), unless a quote opens it or the
    // line ends before it began (an empty line).
    if (r.State == fsStart && *p != r.Quote && (r.LineStarted || !IsLineEnd(*p))) {
      r.State = fsPlain;
      r.LineStarted = true;
      r.SkipLf = false;
    }
    if (r.State == fsPlain) {
      p = TakePlainFields(r, p, end);
      if (p == end) break;
      if (r.State == fsStart) continue;
    } else if (r.State == fsQuoted) {
      const uint8_t* run = p;
      p = RunEnd(p, end, r.QuotedMark, r.StopsQuoted);
      PutAsciiRun(r.Current, r.LostText, run, size_t(p - run), size_t(end - run));
      if (p == end) break;
      if (IsPlainTwoByte(p, end)) {  // no quote: text
        PutTwoByte(r.Current, r.LostText, TwoByteCharacter(p));
        p += 2;
        continue;
      }
    }
    const size_t length = *p < 0x80 ? 1 : IsPlainTwoByte(p, end) ? 2 : 0;
    if (length == 0) break;
    const char32_t c = length == 1 ? *p : TwoByteCharacter(p);
    p += length;
    if (FeedCharacter(r, c)) {
      taken = tkLineEnd;
      break;
    }
  }
  DosSkipBuffered(f, size_t(p - begin));
  return taken == tkLineEnd || p > begin ? taken : tkNothing;
}

bool HoldsText(const TAddressRecord& rec) {
  return std::any_of(rec.Fields.begin(), rec.Fields.end(), [](const TFieldText& s) {
    return s.View().find_first_not_of(" \r\n") != std::string_view::npos;
  });
}

void CountReplaced(TCsvReader& r, const TSlot& s, size_t kept) {
  const uint64_t keptBits = (uint64_t(1) << kept) - 1;
  if (s.ReplacedAt != 0) r.Replaced += size_t(std::popcount(s.ReplacedAt & keptBits));
  if (s.NearAt != 0) r.Near += size_t(std::popcount(s.NearAt & keptBits));
}

bool SlotHoldsText(const TSlot& s) {
  if (s.Total > s.Length) return true;
  return std::any_of(s.Text, s.Text + s.Length, [](char b) { return uint8_t(b) > kBlank; });
}

bool HoldsTextIn(const TCsvReader& r, const std::vector<size_t>& columns) {
  return std::any_of(columns.begin(), columns.end(), [&r](size_t column) {
    const TSlot* s = SlotFor(r, column);
    return s != nullptr && SlotHoldsText(*s);
  });
}

// Which alternative each field takes: the first whose columns hold text, else the first. Street
// and town with as many alternatives take the same, so that they come from one address.
std::array<size_t, kFieldCount> ChosenAlternatives(const TCsvReader& r) {
  std::array<size_t, kFieldCount> chosen{};
  if (!r.HasAlternatives) return chosen;
  // The first alternative in which any of `fields` (a mask of fields) holds text.
  const auto firstWithText = [&r](unsigned fields, size_t count) {
    for (size_t i = 0; i < count; ++i)
      for (size_t k = 0; k < kFieldCount; ++k)
        if ((fields >> k & 1) != 0 && HoldsTextIn(r, Alternative(r.Choice, k, i))) return i;
    return size_t(0);
  };
  unsigned address = 0;
  for (size_t k = 0; k < kFieldCount; ++k) {
    if (kNotepadLayout[k].InAddress) address |= 1u << k;
    if (Alternatives(r.Choice, k) > 1) chosen[k] = firstWithText(1u << k, Alternatives(r.Choice, k));
  }
  if (!r.AddressTogether) return chosen;
  const size_t shared = firstWithText(address, Alternatives(r.Choice, size_t(std::countr_zero(address))));
  for (size_t k = 0; k < kFieldCount; ++k)
    if ((address >> k & 1) != 0) chosen[k] = shared;
  return chosen;
}

// How much of a slot's text a field takes: of several values (" ::: ") the first.
size_t TakenLength(TCsvReader& r, const TSlot& s) {
  if (!r.FirstValues) return s.Length;
  const size_t more = std::string_view(s.Text, s.Length).find(kMoreValues);
  if (more == std::string_view::npos) return s.Length;
  ++r.MoreValues;
  return more;
}

// The fields from the columns taken: texts joined by one blank, each field its first 40. A field
// of one column takes its text as it stands.
void MakeRecord(TCsvReader& r, TAddressRecord& rec) {
  const std::array<size_t, kFieldCount> chosen = ChosenAlternatives(r);
  for (size_t k = 0; k < kFieldCount; ++k) {
    if (r.SoleSlot[k] >= 0) {
      TSlot& s = r.Slots[size_t(r.SoleSlot[k])];
      s.Used = true;
      const size_t taken = TakenLength(r, s);
      rec.Fields[k].Store(s.Text, taken, sizeof s.Text);
      CountReplaced(r, s, taken);
      r.LineBreaks += s.Breaks;
      r.Cut += size_t(taken == s.Length && s.Total > kMaxFieldLength);
      continue;
    }
    char text[kFieldRoom] = {};
    size_t length = 0;
    size_t total = 0;
    for (size_t column : Alternative(r.Choice, k, chosen[k])) {
      TSlot* s = SlotFor(r, column);
      if (s == nullptr) continue;
      s->Used = true;
      r.LineBreaks += s->Breaks;
      if (s->Total == 0) continue;
      if (total > 0) {
        ++total;
        if (length < kMaxFieldLength) text[length++] = ' ';
      }
      const size_t taken = TakenLength(r, *s);
      total += taken == s->Length ? s->Total : taken;
      const size_t n = std::min(taken, kMaxFieldLength - length);
      std::memcpy(text + length, s->Text, n);
      length += n;
      CountReplaced(r, *s, n);
    }
    rec.Fields[k].Store(text, length, sizeof text);
    if (total > kMaxFieldLength) ++r.Cut;
  }
}

enum TLineRead : uint8_t {
  rdRecord,     // a whole line
  rdCutShort,   // the input ended inside the line
  rdNoRecord,   // the input ended before a line began
};

// One record into the slots (or the captured cells).
TLineRead ReadColumns(DosFile& f, TCsvReader& r) {
  StartRecord(r);
  const bool plainBytes = r.Form == ufUtf8 && !r.MacRoman && !r.Capturing;
  for (;;) {
    if (plainBytes) {
      const TTaken taken = TakeBuffered(f, r);
      if (taken == tkLineEnd) return rdRecord;
      if (taken == tkSome) continue;
    }
    char32_t c = 0;
    if (!NextCharacter(f, r, c)) {
      if (!r.LineStarted) return rdNoRecord;
      EndColumn(r);
      return rdCutShort;
    }
    if (FeedCharacter(r, c)) return rdRecord;
  }
}

TLineRead ReadLine(DosFile& f, TCsvReader& r) {
  const TLineRead end = ReadColumns(f, r);
  // The end of the last column opened one more cell.
  if (r.Capturing && end != rdNoRecord && r.Captured.size() == r.Column + 1) r.Captured.pop_back();
  return end;
}

bool InSomeField(const TAddressRecord& rec, std::string_view text) {
  return std::any_of(rec.Fields.begin(), rec.Fields.end(),
                     [text](const TFieldText& field) { return field.View().find(text) != std::string_view::npos; });
}

// The text of the columns that no field took in the record passed on; a text that a field holds
// all the same (a display name beside the first and last name) is no loss.
void CountLosses(TCsvReader& r, const TAddressRecord& rec) {
  ++r.Passed;
  if (r.LostText) ++r.Losing;
  if (!r.MayLose) return;
  for (TSlot& s : r.Slots) {
    if (s.Used || !SlotHoldsText(s)) continue;
    const std::string_view text(s.Text, s.Length);
    if (s.Total == s.Length && InSomeField(rec, text)) continue;
    if (s.LostIn == 0)
      s.FirstLost = text;
    else if (text != s.FirstLost)
      s.LostVaries = true;
    ++s.LostIn;
  }
}

// A record that the fields were made of: passed on, and counted.
bool PassRecord(TCsvReader& r, TAddressRecord& rec, TLineRead end) {
  const size_t replaced = r.Replaced;
  const size_t near = r.Near;
  const size_t cut = r.Cut;
  const size_t moreValues = r.MoreValues;
  const size_t lineBreaks = r.LineBreaks;
  MakeRecord(r, rec);
  if (end == rdRecord || HoldsText(rec)) {
    CountLosses(r, rec);
    return true;
  }
  // White space after the last record: nothing is passed on, and the record is left empty.
  r.Replaced = replaced;
  r.Near = near;
  r.Cut = cut;
  r.MoreValues = moreValues;
  r.LineBreaks = lineBreaks;
  for (TFieldText& field : rec.Fields) field.clear();
  return false;
}

// Cells in UTF-8 as the record in hand, into the slots.
void PutCells(TCsvReader& r, const std::vector<std::string>& cells) {
  StartRecord(r);
  for (size_t i = 0; i < cells.size(); ++i) {
    SetColumn(r, i);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(cells[i].data()), cells[i].size());
    for (size_t at = 0; at < bytes.size();) {
      size_t length = 0;
      const char32_t c = EncodingUtf8Decode(bytes.subspan(at), length);
      PutCharacter(r, c);
      at += length == 0 ? 1 : length;
    }
  }
}

// The captured cells fed again as the record in hand.
void ReplayCaptured(TCsvReader& r) {
  const std::vector<std::string> cells = std::move(r.Captured);
  r.Capturing = false;
  PutCells(r, cells);
}

// ---- Reading: the start of a file -----------------------------------------------------------

uint8_t DetectedSeparator(std::span<const uint8_t> start, TUtfForm form, uint8_t quote, uint8_t fallback) {
  const size_t step = form == ufUtf8 ? 1 : 2;
  const auto unit = [&](size_t at) -> unsigned {
    if (form == ufUtf8) return start[at];
    return form == ufUtf16Le ? start[at] | (start[at + 1] << 8) : (start[at] << 8) | start[at + 1];
  };
  size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  bool started = false;
  for (size_t at = 0; at + step <= start.size(); at += step) {
    const unsigned c = unit(at);
    if (c == quote) quoted = !quoted;
    if (quoted) continue;
    if (c == kCarriage || c == kLineFeed) {
      if (started) break;
      continue;
    }
    started = true;
    commas += c == kComma;
    semicolons += c == kSemicolon;
    tabs += c == kTab;
  }
  if (commas == 0 && semicolons == 0 && tabs == 0) return fallback;
  if (commas >= semicolons && commas >= tabs) return kComma;
  return semicolons >= tabs ? kSemicolon : kTab;
}

// Excel's first line "sep=;" names the separator; 0 when there is none.
uint8_t NamedSeparator(std::span<const uint8_t> start, TUtfForm form) {
  const size_t step = form == ufUtf8 ? 1 : 2;
  const size_t low = form == ufUtf16Be ? 1 : 0;
  std::string line;
  for (size_t at = 0; at + step <= start.size() && line.size() < 6; at += step) {
    if (step == 2 && start[at + 1 - low] != 0) return 0;
    line += char(start[at + low]);
  }
  if (line.size() < 5 || Folded(line.substr(0, 4)) != "sep=") return 0;
  const uint8_t named = uint8_t(line[4]);
  const bool ends = line.size() == 5 || line[5] == '\r' || line[5] == '\n';
  return ends && named >= kBlank && named < 0x80 && named != '"' ? named : 0;
}

void SkipNamedSeparatorLine(DosFile& f, TCsvReader& r) {
  char32_t c = 0;
  while (NextCharacter(f, r, c) && !IsLineEnd(c)) {
  }
  r.SkipLf = c == kCarriage;
}

std::vector<std::string> HeaderNames(const TDesktopFormat& format) {
  return Split(format.Header != nullptr ? format.Header : kCsvHeader, ',');
}

bool IsVeskaHeader(std::vector<std::string> cells, const TDesktopFormat& format) {
  while (!cells.empty() && Trimmed(cells.back()).empty()) cells.pop_back();
  const std::vector<std::string> names = HeaderNames(format);
  if (cells.size() != names.size()) return false;
  for (size_t i = 0; i < names.size(); ++i)
    if (Folded(cells[i]) != Folded(names[i])) return false;
  return true;
}

size_t KnownNames(const std::vector<std::string>& cells) {
  return size_t(std::count_if(cells.begin(), cells.end(), IsKnownColumnName));
}

// "1 = First Name, 2 = Last Name, ..." in code page 437.
std::string ColumnList(const std::vector<std::string>& header) {
  std::string list;
  for (size_t i = 0; i < header.size(); ++i)
    list += (i > 0 ? ", " : "") + std::to_string(i + 1) + " = " + Cp437Of(header[i]);
  return list;
}

TReadRefusal UnknownColumnRefusal(const std::string& entry, const std::vector<std::string>& header) {
  TReadRefusal refusal;
  refusal.Detail = Cp437Of(Trimmed(entry));
  refusal.Explanation.push_back(header.empty() ? "Die CSV-Datei hat keine Kopfzeile."
                                               : "Die Kopfzeile der CSV-Datei hat die Spalten: " + ColumnList(header));
  return refusal;
}

// Which columns the fields take, in the order of precedence; a refusal for a setting that the
// header cannot satisfy.
bool TakeKeptChoice(TCsvReader& r, TCsvChoice& choice, std::string& note) {
  std::string kept;
  std::string unknown;
  if (!r.HasHeader || r.VeskaHeader || !CsvKeptChoice(r.Header, kept, note)) return false;
  if (!CsvParseChoice(kept, {}, choice, unknown)) choice = CsvFirstSevenColumns();
  return true;
}

void TakeProposal(TCsvReader& r, TCsvChoice& choice) {
  if (!r.HasHeader || r.VeskaHeader) return;
  const TCsvProposal* proposal = r.Proposal != nullptr ? r.Proposal : CsvProposalFor(r.Header);
  if (proposal != nullptr && CsvProposedChoice(*proposal, r.Header, choice)) r.ProposedBy = proposal->Name;
}

TReadRefusal ResolveChoice(TCsvReader& r, const char* setting) {
  TReadRefusal refusal;
  TCsvChoice choice = CsvFirstSevenColumns();
  std::string note;
  std::string unknown;
  if (chosen.Set && chosen.Header == r.Header) {
    choice = chosen.Choice;
  } else if (setting != nullptr) {
    if (!CsvParseChoice(setting, r.Header, choice, unknown)) refusal = UnknownColumnRefusal(unknown, r.Header);
  } else if (!TakeKeptChoice(r, choice, note)) {
    TakeProposal(r, choice);
  }
  if (!note.empty()) r.Notes.push_back(note);
  UseChoice(r, refusal.Refused() ? CsvFirstSevenColumns() : choice);
  return refusal;
}

void StartReader(DosFile& f, TCsvReader& r, const TDesktopFormat& format) {
  r = TCsvReader{};
  r.File = &f;
  r.Started = true;
  r.Quote = QuoteOf(format);
  FilePeek(f, kSeparatorLook);
  std::span<const uint8_t> start = DosBufferedInput(f);
  size_t mark = 0;
  r.Form = EncodingUtfFormOf(start, mark);
  DosSkipBuffered(f, mark);
  start = DosBufferedInput(f);
  r.MacRoman = r.Form == ufUtf8 && EncodingLooksMacRoman(start);
  if (const uint8_t named = NamedSeparator(start, r.Form)) {
    r.Separator = named;
    SkipNamedSeparatorLine(f, r);
  } else {
    r.Separator = DetectedSeparator(start, r.Form, r.Quote, format.FieldSeparator);
  }
  SetStops(r);
}

// A first line read as an address although one of its cells is a column's usual name.
void NoteHeaderLikeCell(TCsvReader& r) {
  const auto named = std::find_if(r.Captured.begin(), r.Captured.end(), IsKnownColumnName);
  if (named == r.Captured.end()) return;
  r.Notes.push_back("Hinweis: Die erste Zeile wurde als Adresse gelesen, obwohl \"" + Cp437Of(Trimmed(*named)) +
                    "\" wie ein Spaltenname aussieht; nennt " + std::string(kColumnSetting) +
                    " Spalten beim Namen, ist sie die Kopfzeile.");
}

TReadRefusal StartFile(DosFile& f, TCsvReader& r, const TDesktopFormat& format) {
  StartReader(f, r, format);
  const char* setting = Setting(kColumnSetting);
  r.Capturing = true;
  const TLineRead end = ReadLine(f, r);
  r.VeskaHeader = end != rdNoRecord && IsVeskaHeader(r.Captured, format);
  r.HasHeader = end != rdNoRecord &&
                (r.VeskaHeader || KnownNames(r.Captured) >= 2 || (setting != nullptr && NamesColumns(setting)));
  if (r.HasHeader) r.Header = r.Captured;
  r.Watched = end == rdNoRecord ? 0 : r.Captured.size();
  r.JoinLines = !r.VeskaHeader;
  r.FirstValues = !r.VeskaHeader;
  if (end != rdNoRecord && !r.HasHeader) NoteHeaderLikeCell(r);
  const TReadRefusal refusal = ResolveChoice(r, setting);
  if (end == rdNoRecord || r.HasHeader) {
    r.Capturing = false;
    return refusal;
  }
  ReplayCaptured(r);
  r.HasPending = true;
  r.PendingPassed = PassRecord(r, r.Pending, end);
  return refusal;
}

bool StartedOn(const DosFile& f) { return reader.Started && reader.File == &f && DosFilePosition(f) > 0; }

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string ColumnName(const TCsvReader& r, size_t column) {
  return column < r.Header.size() ? Cp437Of(r.Header[column]) : "Spalte " + std::to_string(column + 1);
}

// "First Name + Last Name oder Company"; a column the file lacks is not named as taken.
std::string FieldNote(const TCsvReader& r, size_t k) {
  std::string text;
  std::string missing;
  for (size_t i = 0; i < Alternatives(r.Choice, k); ++i) {
    std::string names;
    for (size_t column : Alternative(r.Choice, k, i)) {
      if (column >= std::max(r.Header.size(), r.Watched)) {
        missing += (missing.empty() ? "" : ", ") + ColumnName(r, column);
        continue;
      }
      names += (names.empty() ? "" : " + ") + ColumnName(r, column);
    }
    if (!names.empty()) text += (text.empty() ? "" : " oder ") + names;
  }
  if (text.empty()) text = "(leer)";
  if (!missing.empty()) text += " (" + missing + " gibt es nicht)";
  return text;
}

// "Feld 1 = First Name + Last Name; Feld 2 = (leer); ..."
std::string ChoiceNote(const TCsvReader& r) {
  std::string text;
  for (size_t k = 0; k < kFieldCount; ++k)
    text += (k > 0 ? "; " : "") + std::string("Feld ") + std::to_string(k + 1) + " = " + FieldNote(r, k);
  return text;
}

// "Middle Name (1 Adresse), Home Street (4 Adressen)" and, apart, the columns whose text is the
// same in every address: an exporter's default or label, "Labels = * myContacts".
void LossNotes(const TCsvReader& r, std::vector<std::string>& notes) {
  std::string lost;
  std::string same;
  for (const TSlot& s : r.Slots) {
    if (s.LostIn == 0) continue;
    if (r.Passed >= 2 && s.LostIn == r.Passed && !s.LostVaries)
      same += (same.empty() ? "" : ", ") + ColumnName(r, s.Column) + " = \"" + s.FirstLost + "\"";
    else
      lost += (lost.empty() ? "" : ", ") + ColumnName(r, s.Column) + " (" + Plural(s.LostIn, "Adresse", "Adressen") + ")";
  }
  if (!lost.empty()) notes.push_back("Hinweis: Nicht \x81" "bernommen wurde Text aus " + lost + ".");
  if (!same.empty())
    notes.push_back("Hinweis: In jeder Adresse gleich und nicht \x81" "bernommen (Vorgaben des Programms): " + same + ".");
  if (r.Losing > 0)
    notes.push_back("Hinweis: " + Plural(r.Losing, "Adresse hatte", "Adressen hatten") +
                    " Text in Spalten jenseits der ersten Zeile, die nicht \x81" "bernommen wurden.");
}

// What the menu face's choice starts from.
void TakeStart(const TCsvReader& r, TCsvTable& table) {
  table.HasHeader = r.HasHeader;
  table.VeskaHeader = r.VeskaHeader;
  table.Header = r.Header;
  table.Preset = r.Choice;
  table.Proposal = r.ProposedBy != nullptr ? r.ProposedBy : "";
  table.Notes = r.Notes;
}

void NameColumns(TCsvTable& table) {
  table.Columns = table.Header;
  const size_t columns = std::max(table.Header.size(), table.FirstValues.size());
  for (size_t i = table.Columns.size(); i < columns; ++i) table.Columns.push_back("Spalte " + std::to_string(i + 1));
}

}  // namespace

// ---- Writing --------------------------------------------------------------------------------

uint8_t CsvWriteSeparator(const TDesktopFormat& format, std::string& note) {
  const char* setting = Setting(kSeparatorSetting);
  if (setting == nullptr) return format.FieldSeparator;
  const std::string value = setting;
  if (value == "," || value == ";") return uint8_t(value[0]);
  if (value == "\t" || Folded(value) == "tab") return kTab;
  note = "Hinweis: " + std::string(kSeparatorSetting) + "=" + Cp437Of(value) +
         " ist kein Trennzeichen (, ; TAB); es gilt das Komma.";
  return format.FieldSeparator;
}

std::string CsvSeparatorNote(const TDesktopFormat& format) {
  std::string note;
  CsvWriteSeparator(format, note);
  return note;
}

void CsvWriteHeader(DosFile& f, const TDesktopFormat& format) {
  writtenSeparator = 0;
  const TWriteTable& t = WriteTable(format);
  const std::vector<std::string> names = HeaderNames(format);
  char* const line = LineStart(f);
  char* out = line;
  if (t.Separator == kSemicolon) out = std::copy(kUtf8Bom.begin(), kUtf8Bom.end(), out);
  for (size_t i = 0; i < names.size() && i < kFieldCount; ++i) {
    if (i > 0) *out++ = char(t.Separator);
    out = AppendField(out, TFieldText(names[i]), t);
  }
  WriteLine(f, line, out);
}

void CsvWriteRecord(DosFile& f, const TAddressRecord& rec, const TDesktopFormat& format) {
  const TWriteTable& t = WriteTable(format);
  char* const line = LineStart(f);
  char* out = line;
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (i > 0) *out++ = char(t.Separator);
    out = AppendField(out, rec.Fields[i], t);
  }
  WriteLine(f, line, out);
}

// ---- The choice of columns ------------------------------------------------------------------

TCsvChoice CsvFirstSevenColumns() {
  TCsvChoice choice;
  for (size_t k = 0; k < kFieldCount; ++k) choice.Columns[k] = {k};
  return choice;
}

bool CsvParseChoice(const std::string& text, const std::vector<std::string>& header, TCsvChoice& choice,
                    std::string& unknown) {
  const std::vector<std::string> entries = Split(text, ',');
  if (entries.size() > kFieldCount) {
    unknown = entries[kFieldCount];
    return false;
  }
  TCsvChoice parsed;
  for (size_t k = 0; k < entries.size(); ++k) {
    std::vector<std::vector<size_t>> alternatives;
    for (const std::string& alternative : Split(entries[k], '|')) {
      std::vector<size_t> columns;
      for (const std::string& part : Split(alternative, '+')) {
        const std::string name = Trimmed(part);
        if (name.empty()) continue;
        size_t column = 0;
        if (!FindColumn(name, header, column)) {
          unknown = name;
          return false;
        }
        columns.push_back(column);
      }
      if (!columns.empty()) alternatives.push_back(columns);
    }
    SetAlternatives(parsed, k, std::move(alternatives));
  }
  choice = parsed;
  return true;
}

std::string CsvChoiceText(const TCsvChoice& choice) {
  std::string text;
  for (size_t k = 0; k < kFieldCount; ++k) {
    if (k > 0) text += ',';
    for (size_t i = 0; i < Alternatives(choice, k); ++i) {
      if (i > 0) text += '|';
      const std::vector<size_t>& columns = Alternative(choice, k, i);
      for (size_t j = 0; j < columns.size(); ++j) {
        if (j > 0) text += '+';
        text += std::to_string(columns[j] + 1);
      }
    }
  }
  return text;
}

bool CsvHeaderHas(const std::vector<std::string>& header, const std::string& name) {
  size_t column = 0;
  return !IsNumber(name) && FindColumn(name, header, column);
}

bool CsvProposedChoice(const TCsvProposal& proposal, const std::vector<std::string>& header, TCsvChoice& choice) {
  TCsvChoice proposed;
  bool namesAny = false;
  for (size_t k = 0; k < kFieldCount; ++k) {
    std::vector<std::vector<size_t>> alternatives;
    for (const std::string& alternative : Split(proposal.Fields[k], '|')) {
      std::vector<size_t> columns;
      size_t column = 0;
      for (const std::string& name : Split(alternative, '+'))
        if (FindColumn(name, header, column) && std::find(columns.begin(), columns.end(), column) == columns.end())
          columns.push_back(column);
      if (!columns.empty()) alternatives.push_back(columns);
    }
    namesAny = namesAny || !alternatives.empty();
    SetAlternatives(proposed, k, std::move(alternatives));
  }
  if (namesAny) choice = proposed;
  return namesAny;
}

void CsvChooseColumns(const std::vector<std::string>& header, const TCsvChoice& choice, std::string& note) {
  chosen = TChosen{true, header, choice};
  if (!header.empty()) CsvKeepChoice(header, CsvChoiceText(choice), note);
}

// ---- Reading --------------------------------------------------------------------------------

TReadRefusal CsvReadStart(DosFile& f, const TDesktopFormat& format) { return StartFile(f, reader, format); }

bool CsvReadRecord(DosFile& f, TAddressRecord& rec, const TDesktopFormat& format) {
  if (!StartedOn(f)) StartFile(f, reader, format);
  TCsvReader& r = reader;
  if (r.HasPending) {
    r.HasPending = false;
    rec = r.Pending;
    return r.PendingPassed;
  }
  const TLineRead end = ReadLine(f, r);
  if (end == rdNoRecord) {
    for (TFieldText& field : rec.Fields) field.clear();
    return false;
  }
  return PassRecord(r, rec, end);
}

bool CsvAtEnd(DosFile& f) { return !(StartedOn(f) && reader.HasPending) && FileAtEnd(f); }

size_t CsvReplacedCount() { return reader.Replaced; }

std::vector<std::string> CsvReadNotes() {
  const TCsvReader& r = reader;
  std::vector<std::string> notes = r.Notes;
  const bool ownChoice = !(r.Choice == CsvFirstSevenColumns());
  if (r.HasHeader && !r.VeskaHeader && !r.Table)
    notes.push_back("Hinweis: Die erste Zeile ist eine Kopfzeile mit " + Plural(r.Header.size(), "Spalte", "Spalten") +
                    "; sie z\x84hlt nicht als Adresse.");
  if (r.MacRoman)
    notes.push_back("Hinweis: Die Datei ist in Mac Roman geschrieben (Excel f\x81r Mac, \"CSV (Macintosh)\") und so "
                    "gelesen.");
  if (r.ProposedBy != nullptr)
    notes.push_back("Hinweis: \x9A" "bernommen nach dem Vorschlag f\x81r " + std::string(r.ProposedBy) + ": " +
                    ChoiceNote(r) + ".");
  else if ((r.HasHeader && !r.VeskaHeader) || ownChoice)
    notes.push_back("Hinweis: \x9A" "bernommen: " + ChoiceNote(r) + ".");
  LossNotes(r, notes);
  if (r.MoreValues > 0)
    notes.push_back("Hinweis: " + Plural(r.MoreValues, "Feld hatte", "Felder hatten") +
                    " mehrere Werte (\" ::: \"); \x81" "bernommen wurde jeweils der erste.");
  if (r.LineBreaks > 0)
    notes.push_back("Hinweis: " + Plural(r.LineBreaks, "Zeilenumbruch", "Zeilenumbr\x81" "che") +
                    " in Feldern wurde" + (r.LineBreaks == 1 ? "" : "n") + " zu einem Leerzeichen.");
  if (r.Cut > 0)
    notes.push_back("Hinweis: " + Plural(r.Cut, "Feld wurde", "Felder wurden") + " auf 40 Zeichen gek\x81rzt.");
  if (r.Near > 0)
    notes.push_back("Hinweis: " + Plural(r.Near, "Zeichen", "Zeichen") + " gibt es in Codepage 437 nicht; " +
                    (r.Near == 1 ? "es wurde" : "sie wurden") + " durch das n\x84" "chste ersetzt (einen Buchstaben ohne Akzent, EUR f\x81r das Euro-Zeichen).");
  if (r.Replaced > 0) notes.push_back(CsvReplacementReport(r.Replaced));
  reader.Started = false;
  chosen.Set = false;
  return notes;
}

std::string CsvReplacementReport(size_t count) {
  if (count == 1) return "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch ? ersetzt.";
  return "Hinweis: " + std::to_string(count) +
         " Zeichen gibt es in Codepage 437 nicht; sie wurden durch ? ersetzt.";
}

TReadRefusal CsvTableStart(const std::vector<std::string>& header, const TCsvProposal* proposal,
                           const TDesktopFormat& format) {
  TCsvReader& r = reader;
  r = TCsvReader{};
  r.Started = true;
  r.Quote = QuoteOf(format);
  r.HasHeader = true;
  r.Header = header;
  r.Watched = std::min(header.size(), kCsvMaxColumns);
  r.JoinLines = true;
  r.FirstValues = true;
  r.Proposal = proposal;
  r.Table = true;
  return ResolveChoice(r, Setting(kColumnSetting));
}

void CsvTableRecord(const std::vector<std::string>& cells, TAddressRecord& rec) {
  PutCells(reader, cells);
  PassRecord(reader, rec, rdRecord);
}

void CsvTableLookAt(const std::vector<std::string>& header, const std::vector<std::string>& firstCells,
                    const TCsvProposal* proposal, const TDesktopFormat& format, TCsvTable& table) {
  table = TCsvTable{};
  table.Refusal = CsvTableStart(header, proposal, format);
  TakeStart(reader, table);
  table.FirstValues = firstCells;
  NameColumns(table);
  reader.Started = false;
}

bool CsvLookAt(const std::string& hostName, const TDesktopFormat& format, TCsvTable& table) {
  DosFile f;
  if (DosOpenRead(f, hostName) != 0) return false;
  TCsvReader& r = reader;
  table = TCsvTable{};
  table.Refusal = StartFile(f, r, format);
  TakeStart(r, table);
  if (r.HasHeader) {
    r.Capturing = true;
    if (ReadLine(f, r) != rdNoRecord) table.FirstValues = r.Captured;
    r.Capturing = false;
  } else if (r.HasPending) {
    // The first line is the first address: read it again, cell by cell.
    DosClose(f);
    DosOpenRead(f, hostName);
    StartReader(f, r, format);
    r.Capturing = true;
    if (ReadLine(f, r) != rdNoRecord) table.FirstValues = r.Captured;
  }
  NameColumns(table);
  reader.Started = false;
  if (f.Open) DosClose(f);
  return true;
}
