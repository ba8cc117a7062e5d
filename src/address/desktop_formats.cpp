/*
 * Builds the table of the desktop address formats at compile time and answers lookups from it. The
 * rows are written by hand in kRows without command numbers; WithCommands copies them into
 * kFormats and adds the numbers that follow from each row's place in the menus. A static_assert
 * then checks the finished table, so a clash stops the build. The functions at the end read
 * kFormats alone and hand out views of it or pointers into it, which stay valid for the whole run.
 */
#include "address/desktop_formats.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "address/csv.h"
#include "address/vcard.h"

namespace {

// The value 0 means that an empty field is written without a mark. Rows that leave EmptyMark out
// get the same 0 from the struct's default.
constexpr uint8_t kNoEmptyMark = 0;

// In the order of the usage text; the menus list the formats by their places.
constexpr TDesktopFormat kRows[] = {
    {
        .Kind = cvKanvero,
        .Keywords = {"KANVERO", nullptr},
        .UsageText = "erzeugt eine Kanvero-Adressendatei",
        .MenuLabel = "~K~anvero",
        .MenuPlace = 1,
        .SendHint = "Kanvero-Adre\xE1" "datei senden",
        .ReceiveHint = "Kanvero-Adre\xE1" "datei empfangen",
        .DialogName = "Kanvero-Adre\xE1" "datei",
        .FileMask = "*.*",
        .FieldSeparator = kLineEndSeparator,
        .RecordEnd = reEmptyLine,
        .Quoting = fqQuoteOrApostrophe,
        .EmptyMark = '$',
    },
    {
        .Kind = cvWordWorks,
        .Keywords = {"WORD", "WORKS"},
        .UsageText = "f\x81r WORD geeignete Adre\xE1" "datei",
        .MenuLabel = "~W~ord/Works",
        .MenuPlace = 3,
        .SendHint = "Word/Works-Adre\xE1" "datei senden",
        .ReceiveHint = "Word/Works-Adre\xE1" "datei empfangen",
        .DialogName = "Word/Works-Adre\xE1" "datei",
        .FileMask = "*.*",
        .FieldSeparator = ',',
        .RecordEnd = reLineEnd,
        .Quoting = fqNone,
        .EmptyMark = kNoEmptyMark,
    },
    {
        .Kind = cvDBase,
        .Keywords = {"DBASE", nullptr},
        .UsageText = "erzeugt eine Adre\xE1" "datei f\x81r dBase",
        .MenuLabel = "~d~Base",
        .MenuPlace = 4,
        .SendHint = "dBase-Adre\xE1" "datei senden",
        .ReceiveHint = "dBase-Adre\xE1" "datei empfangen",
        .DialogName = "dBase-Adre\xE1" "datei",
        .FileMask = "*.*",
        .FieldSeparator = ',',
        .RecordEnd = reLineEnd,
        .Quoting = fqQuote,
        .EmptyMark = kNoEmptyMark,
    },
    {
        .Kind = cvLocoScript,
        .Keywords = {"LOCOSCRIPT", nullptr},
        .UsageText = "erzeugt eine Adre\xE1" "datei f\x81r LocoScript",
        .MenuLabel = "~L~ocoScript",
        .MenuPlace = 2,
        .SendHint = "LocoScript-Adre\xE1" "datei senden",
        .ReceiveHint = "LocoScript-Adre\xE1" "datei empfangen",
        .DialogName = "LocoScript-Adre\xE1" "datei",
        .FileMask = "*.*",
        .FieldSeparator = kLineEndSeparator,
        .RecordEnd = reFormFeed,
        .Quoting = fqNone,
        .EmptyMark = kNoEmptyMark,
    },
    {
        .Kind = cvCsv,
        .Keywords = {"CSV", nullptr},
        .UsageText = "Adre\xE1" "datei in UTF-8 f\x81r Tabellen und Adre\xE1" "b\x81" "cher",
        .MenuLabel = "~C~SV (UTF-8)",
        .MenuPlace = 5,
        .SendHint = "CSV-Adre\xE1" "datei (UTF-8) senden",
        .ReceiveHint = "CSV-Adre\xE1" "datei (UTF-8) empfangen",
        .DialogName = "CSV-Adre\xE1" "datei",
        .FileMask = "*.CSV",
        // RFC 4180 in UTF-8 with a header, written with the separator below (VESKA_CSV_TRENNZEICHEN
        // may choose another) and read in any dialect: the codec's own operations.
        .FieldSeparator = ',',
        .Quoting = fqQuote,
        .Header = kCsvHeader,
        .Encoding = teUtf8,
        .WriteRecord = CsvWriteRecord,
        .ReadRecord = CsvReadRecord,
        .WriteStart = CsvWriteHeader,
        .ReadStart = CsvReadStart,
        .AtInputEnd = CsvAtEnd,
        .ReadNotes = CsvReadNotes,
        .WriteNote = CsvSeparatorNote,
        .LookAtColumns = CsvLookAt,
        .KeepColumns = CsvChooseColumns,
    },
    {
        .Kind = cvVCard,
        .Keywords = {"VCARD", nullptr},
        .UsageText = "vCards in UTF-8 f\x81r Telefone und Adre\xE1" "b\x81" "cher",
        .MenuLabel = "~v~Card (UTF-8)",
        .MenuPlace = 6,
        .SendHint = "vCard-Adre\xE1" "datei senden",
        .ReceiveHint = "vCard-Adre\xE1" "datei empfangen",
        .DialogName = "vCard-Adre\xE1" "datei",
        .FileMask = "*.VCF",
        // vCard 3.0 written, 2.1 to 4.0 read: the cards' properties are columns, chosen, kept and
        // told as CSV's are.
        .Encoding = teUtf8,
        .WriteRecord = VCardWriteRecord,
        .ReadRecord = VCardReadRecord,
        .ReadStart = VCardReadStart,
        .AtInputEnd = VCardAtEnd,
        .ReadNotes = VCardReadNotes,
        .LookAtColumns = VCardLookAt,
        .KeepColumns = CsvChooseColumns,
    },
};

// Taken from the rows, so that the finished table grows with them and no count has to be kept in
// step by hand.
constexpr size_t kFormatCount = std::size(kRows);

// Works out both commands from MenuPlace: place 1 gives 116 and 126, place 4 gives 119 and 129,
// place 5 gives 1000 and 1001, place 6 gives 1002 and 1003. A command written into a row of kRows
// would be overwritten here.
constexpr std::array<TDesktopFormat, kFormatCount> WithCommands() {
  std::array<TDesktopFormat, kFormatCount> formats{};
  for (size_t i = 0; i < kFormatCount; ++i) {
    formats[i] = kRows[i];
    const TFormatCommands commands = DesktopCommandsOfPlace(kRows[i].MenuPlace);
    formats[i].SendCommand = commands.Send;
    formats[i].ReceiveCommand = commands.Receive;
  }
  return formats;
}

// The table to use from here on: in kRows both commands are still 0.
constexpr std::array<TDesktopFormat, kFormatCount> kFormats = WithCommands();

// The menu face tells the formats' entries by their commands: each place stands once, from 1,
// so that no entry shadows another; each kind has one row.
constexpr bool CommandsAreUnique() {
  // Compares each row with every other one. A send command need not be held against another row's
  // receive command: the first places use separate ranges, and the later ones send with even
  // numbers and receive with odd ones.
  for (const TDesktopFormat& a : kFormats) {
    // Place 0 needs a test of its own: it would give 115 and 125, which are unique and would pass
    // the comparison below.
    if (a.MenuPlace == 0) return false;
    for (const TDesktopFormat& b : kFormats)
      if (&a != &b && (a.SendCommand == b.SendCommand || a.ReceiveCommand == b.ReceiveCommand || a.Kind == b.Kind))
        return false;
  }
  return true;
}

// The order of the rows and that of the menus are independent: LocoScript stands fourth here but
// has place 2. A new row needs a free place, and a second row with place 5 would yield 1000 and
// 1001 again and fail here.
static_assert(CommandsAreUnique(), "two formats share a place in the menus or a kind, or a place is 0");

// One more than the highest kind among the rows and cvText, so it moves up by itself when a row
// with a higher kind is added. Starting from cvText keeps the result clear of that kind too,
// though it has no row.
constexpr TConversion NoKind() {
  uint8_t highest = cvText;
  for (const TDesktopFormat& f : kFormats) highest = std::max(highest, uint8_t(f.Kind));
  return TConversion(highest + 1);
}

}  // namespace

// The span views the static table without copying it, in the order of kRows; a caller that wants
// the order of the menus has to go by MenuPlace.
std::span<const TDesktopFormat> DesktopFormats() { return kFormats; }

// The initializer is a constant expression, so the value is in place before any dynamic
// initialization in other sources runs.
const TConversion kNoDesktopKind = NoKind();

const TDesktopFormat* FindDesktopFormat(TConversion kind) {
  // The loop has to bind by reference: the address handed out must be that of the table's row, not
  // of a copy that ends with the loop. As kinds are unique, the first match is the only one.
  for (const TDesktopFormat& f : kFormats)
    if (f.Kind == kind) return &f;
  return nullptr;
}

// "WORD oder WORKS: für WORD geeignete Adreßdatei"
std::vector<std::string> DesktopUsageLines() {
  std::vector<std::string> lines;
  for (const TDesktopFormat& f : kFormats) {
    std::string line;
    // An empty `line` marks the first keyword, which gets no " oder " before it. An unused second
    // keyword is nullptr and must be skipped, since a std::string cannot be made from it.
    for (const char* keyword : f.Keywords)
      if (keyword != nullptr) line += (line.empty() ? "" : " oder ") + std::string(keyword);
    // The text goes out in the table's own bytes, code page 437, so a caller with a UTF-8 output
    // has to convert it.
    lines.push_back(line + ": " + f.UsageText);
  }
  return lines;
}
