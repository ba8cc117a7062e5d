// CSV in UTF-8 in process, on memory files: the text conversions, what the writer writes, what
// the tolerant reader makes of CSV files as today's programs write them, round trips through the
// Notepad's stream form, Python's csv module as an independent reader, and the encoding hints
// for desktop files. UTF-8 in this file's literals is the CSV side; "\x.." bytes are CP437.
#include "address/csv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "address/text_encoding.h"
#include "address_test_support.h"
#include "platform/dos/dos.h"
#include "support.h"

namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// What CsvWriteHeader puts before the records. The reader drops this line when it is the first
// that is not empty; it also makes line ends inside quotes come back unchanged, where in other
// files they become blanks.
const std::string kHeaderLine = "Feld 1,Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7\r\n";
// As long as a field can be: of 45 characters read, 40 are kept.
const std::string kForty = Repeat("0123456789", 4);
const TAddressRecord kEmpty{};

// Looked up while the file's constants are initialized, before a test runs, and dereferenced
// without a check, so cvCsv has to be among the known formats.
const TDesktopFormat& kCsv = *FindDesktopFormat(cvCsv);

// Writes into a vector through a memory file, with the header first even when there are no
// records. The vector has to outlive the file, and its bytes are copied out only after DosClose.
std::string WriteCsv(const std::vector<TAddressRecord>& records) {
  std::vector<uint8_t> out;
  DosFile f;
  DosOpenMemoryOutput(f, &out);
  CsvWriteHeader(f, kCsv);
  for (const TAddressRecord& rec : records) CsvWriteRecord(f, rec, kCsv);
  DosClose(f);
  return std::string(out.begin(), out.end());
}

// What one pass over a CSV input gave: the records passed on, without the header or lines the
// reader held back, and the number of characters replaced by "?".
struct CsvRead {
  std::vector<TAddressRecord> Records;
  size_t Replaced = 0;
};

// As a record loop over a CSV input loops: until the end, passing on what the reader passes on.
CsvRead ReadCsvFrom(DosFile& f) {
  CsvRead result;
  TAddressRecord rec;
  while (!CsvAtEnd(f)) {
    // The position is noted before each read so that a reader that consumes nothing ends in a
    // failed test instead of an endless loop.
    const uint64_t before = DosFilePosition(f);
    // A false result is normal, for example for the header line or for ",," cut short at the end
    // of the file. As `rec` is reused from one round to the next, the check below also catches a
    // record before it that was left standing.
    if (CsvReadRecord(f, rec, kCsv))
      result.Records.push_back(rec);
    else
      EXPECT_EQ(Dump({rec}), Dump({kEmpty})) << "a record not passed on is left empty";
    if (DosFilePosition(f) == before) {
      ADD_FAILURE() << "the reader took nothing at " << before;
      break;
    }
  }
  // The count is asked for without naming a file, so it has to be fetched here, before another CSV
  // input is read: the next file starts it afresh.
  result.Replaced = CsvReplacedCount();
  DosClose(f);
  return result;
}

// The file reads straight from the pointer and size given, so NUL bytes in `bytes` reach the
// reader too. ReadCsvFrom closes the file before this returns, while `bytes` is still there.
CsvRead ReadCsv(const std::string& bytes) {
  DosFile f;
  DosOpenMemoryInput(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return ReadCsvFrom(f);
}

// The records in the Notepad's stream form, one after the other with nothing before them;
// ReadStream takes them back.
std::string WriteStream(const std::vector<TAddressRecord>& records) {
  std::vector<uint8_t> out;
  DosFile f;
  DosOpenMemoryOutput(f, &out);
  for (const TAddressRecord& rec : records) WriteNotepadRecord(f, rec);
  DosClose(f);
  return std::string(out.begin(), out.end());
}

std::vector<TAddressRecord> ReadStream(const std::string& bytes) {
  DosFile f;
  DosOpenMemoryInput(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<TAddressRecord> records;
  TAddressRecord rec;
  // A record that ReadNotepadRecord does not pass on is left out without a word here. Callers who
  // need them all compare the counts, as the round trip does before it goes by index.
  while (!FileAtEnd(f))
    if (ReadNotepadRecord(f, rec)) records.push_back(rec);
  DosClose(f);
  return records;
}

// ---- The text conversions -----------------------------------------------------------------

struct ConversionCase {
  const char* Name;
  std::string Cp437;
  std::string Utf8;
};

// GoogleTest finds this overload through the argument's namespace and shows the case's name for
// the parameter; without it, it would print the struct's raw bytes. The other case types below
// have theirs for the same reason.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.Name; }

// The empty fixture only carries the parameter. Plain TESTs may use the same suite name, since the
// parameterized ones are registered with the instantiation's prefix, as in
// "Bytes/Cp437ToUtf8Text".
class Cp437ToUtf8Text : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Cp437ToUtf8Text, GivesTheCharacters) {
  EXPECT_EQ(Dump(EncodingCp437ToUtf8(GetParam().Cp437)), Dump(GetParam().Utf8));
}

// Bytes below 0x20 and 0x7F stay control characters and do not become the glyphs a code page 437
// screen shows for them. That keeps tabs and line ends intact on the way to CSV.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Cp437ToUtf8Text,
    ::testing::Values(ConversionCase{"PrintableAsTheyAre", " AZaz09~,\"", " AZaz09~,\""},
                      ConversionCase{"Umlauts", "\x84\x94\x81\xE1\x8E\x99\x9A", "äöüßÄÖÜ"},
                      ConversionCase{"ControlsStayControls", "\x01\x09\x0D\x0A\x1A\x1F\x7F",
                                     "\x01\x09\x0D\x0A\x1A\x1F\x7F"},
                      ConversionCase{"BoxAndGreek", "\xB3\xC4\xDA\xE0\xE3", "│─┌απ"},
                      ConversionCase{"LastByteIsNoBreakSpace", "\xFF", "\u00A0"}));

TEST(Cp437ToUtf8Text, EveryByteComesBackWithNothingReplaced) {
  std::string all;
  // Zero is left out because the way back drops NUL, so it could not return.
  for (int b = 0x01; b <= 0xFF; ++b) all.push_back(char(b));
  // Starts at a wrong value so that a conversion that never sets the count, or adds to it, fails
  // the check for zero.
  size_t replaced = 99;
  EXPECT_EQ(Dump(EncodingUtf8ToCp437(EncodingCp437ToUtf8(all), replaced)), Dump(all));
  EXPECT_EQ(replaced, 0u);
}

struct DecodeCase {
  const char* Name;
  std::string Utf8;
  std::string Cp437;
  size_t Replaced;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.Name; }

class Utf8ToCp437Text : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8ToCp437Text, GivesTheBytesAndCountsTheReplaced) {
  size_t replaced = 99;
  EXPECT_EQ(Dump(EncodingUtf8ToCp437(GetParam().Utf8, replaced)), Dump(GetParam().Cp437));
  EXPECT_EQ(replaced, GetParam().Replaced);
}

// Bytes that form no valid UTF-8 are taken singly as Windows-1252. In "\xED\xA0\x80", an encoded
// surrogate, ED is í (\xA1), A0 the no-break space (\xFF) and 80 the euro sign, which code page
// 437 lacks: "\xA1\xFF?" with one replaced. The choice is made for each sequence, not for the
// whole text, as MixedInOneText shows. This plain conversion puts one "?" for €, where the CSV
// reader writes "EUR".
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8ToCp437Text,
    ::testing::Values(
        DecodeCase{"Umlauts", "Müller, Große Straße", "M\x81ller, Gro\xE1" "e Stra\xE1" "e", 0},
        DecodeCase{"EuroLacking", "5 €", "5 ?", 1},
        DecodeCase{"FourByteLacking", "a😀b", "a?b", 1},
        DecodeCase{"HouseGlyphIs7F", "⌂", "\x7F", 0},
        DecodeCase{"ControlsStay", "\x01\x7F\x1A", "\x01\x7F\x1A", 0},
        DecodeCase{"NulLeftOut", std::string("a\0b", 3), "ab", 0},
        // Windows-1252 where the bytes are no UTF-8.
        DecodeCase{"Windows1252Umlauts", "M\xFCller Stra\xDF" "e", "M\x81ller Stra\xE1" "e", 0},
        DecodeCase{"Windows1252EuroAndQuotes", "\x80 \x84x\x93", "? ?x?", 3},
        DecodeCase{"Windows1252Unassigned", "\x81\x8D\x8F\x90\x9D", "?????", 5},
        DecodeCase{"Windows1252NoBreakSpaceAndPound", "\xA0\xA3", "\xFF\x9C", 0},
        DecodeCase{"MixedInOneText", "ü\xFC", "\x81\x81", 0},
        DecodeCase{"OverlongIsWindows1252", "\xC0\xAF", "??", 2},
        DecodeCase{"SurrogateIsWindows1252", "\xED\xA0\x80", "\xA1\xFF?", 1},
        DecodeCase{"AboveUnicodeIsWindows1252", "\xF4\x90\x80\x80", "\x93???", 3},
        DecodeCase{"CutShortAtTheEnd", "a\xC3", "a?", 1},
        DecodeCase{"CutShortBeforeAscii", "\xE2\x82" "a", "\x83?a", 1}));

// With a limit of three, the two NULs take no room, then "€€ü" fills the text as two "?" and \x81.
// The last two € find no room and are not counted, so Replaced is 2 and not 4.
TEST(Utf8ToCp437Text, KeepsTheLimitAndCountsOnlyWhatItKeeps) {
  TCp437Decoder d;
  EncodingDecodeStart(d, 3);
  // The text goes in byte by byte, so the decoder has to hold an unfinished sequence from one call
  // to the next: each € takes three calls. EncodingDecodeEnd comes after the last byte and before
  // the result is looked at.
  for (char c : std::string(2, '\0') + "€€ü€€") EncodingDecodeByte(d, uint8_t(c));
  EncodingDecodeEnd(d);
  EXPECT_EQ(Dump(d.Text), Dump("??\x81"));
  EXPECT_EQ(d.Replaced, 2u);
}

// ---- Writing ---------------------------------------------------------------------------------

TEST(CsvWriting, AnEmptyBookIsTheHeaderAloneWithoutByteOrderMark) {
  EXPECT_EQ(Dump(WriteCsv({})), Dump(kHeaderLine));
}

struct WriteCase {
  const char* Name;
  TAddressRecord Record;
  // The record's own line with its CR LF; the test puts the header before it, since WriteCsv
  // writes one each time.
  std::string Line;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Name; }

class CsvWriting : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CsvWriting, GivesTheLine) {
  EXPECT_EQ(Dump(WriteCsv({GetParam().Record})), Dump(kHeaderLine + GetParam().Line));
}

// A field is quoted if it holds a comma, a quote, CR or LF, or begins or ends with a blank; quotes
// inside are doubled, so the seventh field "x, y", given with its quotes, becomes """x, y""".
// Semicolons and tabs need no quotes: when the file is read back, the header's six commas settle
// the separator.
INSTANTIATE_TEST_SUITE_P(
    Records, CsvWriting,
    ::testing::Values(
        WriteCase{"Plain", Rec({"Anna", "Bonn", "", "", "", "", "12"}), "Anna,Bonn,,,,,12\r\n"},
        WriteCase{"AllEmpty", kEmpty, ",,,,,,\r\n"},
        WriteCase{"Umlauts", Rec({"M\x81ller", "Gro\xE1" "e Stra\xE1" "e"}), "Müller,Große Straße,,,,,\r\n"},
        WriteCase{"CommaQuoted", Rec({"Bonn, Rhein"}), "\"Bonn, Rhein\",,,,,,\r\n"},
        WriteCase{"QuoteDoubled", Rec({"Der \"Chef\""}), "\"Der \"\"Chef\"\"\",,,,,,\r\n"},
        WriteCase{"LoneQuote", Rec({"\""}), "\"\"\"\",,,,,,\r\n"},
        WriteCase{"LineEndInside", Rec({"Zeile 1\r\nZeile 2"}), "\"Zeile 1\r\nZeile 2\",,,,,,\r\n"},
        WriteCase{"LoneCrAndLf", Rec({"a\rb", "c\nd"}), "\"a\rb\",\"c\nd\",,,,,\r\n"},
        WriteCase{"LeadingBlank", Rec({" a"}), "\" a\",,,,,,\r\n"},
        WriteCase{"TrailingBlank", Rec({"a "}), "\"a \",,,,,,\r\n"},
        WriteCase{"OneBlank", Rec({" "}), "\" \",,,,,,\r\n"},
        WriteCase{"InnerBlankUnquoted", Rec({"a b"}), "a b,,,,,,\r\n"},
        WriteCase{"ApostropheAndSemicolonUnquoted", Rec({"O'Neill;x"}), "O'Neill;x,,,,,,\r\n"},
        WriteCase{"ControlsAsControls", Rec({"\x01\x1A\x7F\t"}), "\x01\x1A\x7F\t,,,,,,\r\n"},
        WriteCase{"NulLeftOut", Rec({std::string("a\0b", 3)}), "ab,,,,,,\r\n"},
        WriteCase{"BoxCharacters", Rec({"\xDA\xC4\xBF"}), "┌─┐,,,,,,\r\n"},
        WriteCase{"SeventhField", Rec({"", "", "", "", "", "", "\"x, y\""}), ",,,,,,\"\"\"x, y\"\"\"\r\n"}));

// ---- Reading ---------------------------------------------------------------------------------

struct ReadCase {
  const char* Name;
  std::string Bytes;
  std::vector<TAddressRecord> Records;
  // Cases that expect nothing replaced leave this out. Only characters that end up in a field
  // count, not those cut off past the fortieth or in dropped columns.
  size_t Replaced = 0;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }

class CsvReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvReading, GivesTheRecords) {
  const CsvRead read = ReadCsv(GetParam().Bytes);
  EXPECT_EQ(Dump(read.Records), Dump(GetParam().Records));
  EXPECT_EQ(read.Replaced, GetParam().Replaced);
}

const std::string kBom = "\xEF\xBB\xBF";
const TAddressRecord kAnna = Rec({"Anna", "Bonn"});
// The header's fields as an ordinary address. This is what the reader gives when the line comes
// later in the file, or when it has an eighth column with text in it.
const TAddressRecord kHeaderRecord = Rec({"Feld 1", "Feld 2", "Feld 3", "Feld 4", "Feld 5", "Feld 6", "Feld 7"});

// The separator comes from the first record, counted outside quotes, with ties going to the comma:
// "a,b;c;d" has two semicolons against one comma and gives "a,b", "c", "d". A last line of only
// blanks and separators counts as an address only if its line end is there. Bytes join into a
// character only within one stretch of a field: in "a\xC3"\xA4 the closing quote parts what would
// be ä, so C3 is read as Ã, nearest letter A, and A4 as ¤, which becomes the one "?" counted.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvReading,
    ::testing::Values(
        // What comes before the records.
        ReadCase{"HeaderSkipped", kHeaderLine + "Anna,Bonn\r\n", {kAnna}},
        ReadCase{"NoHeader", "Anna,Bonn\r\n", {kAnna}},
        ReadCase{"ByteOrderMarkAndHeaderSkipped", kBom + kHeaderLine + "Anna,Bonn\r\n", {kAnna}},
        ReadCase{"ByteOrderMarkWithoutHeader", kBom + "Anna,Bonn\r\n", {kAnna}},
        ReadCase{"ByteOrderMarkBeforeAQuote", kBom + "\"Anna\",Bonn\r\n", {kAnna}},
        ReadCase{"PartOfAByteOrderMarkIsText", "\xEF\xBB" "a\r\n", {Rec({"\x8B\xAF" "a"})}},
        ReadCase{"ByteOrderMarkAlone", kBom, {}},
        ReadCase{"HeaderAlone", kHeaderLine, {}},
        ReadCase{"HeaderAloneWithoutLineEnd", "Feld 1,Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7", {}},
        ReadCase{"HeaderWithLfOnly", "Feld 1,Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7\nAnna,Bonn\n", {kAnna}},
        ReadCase{"HeaderOnlyAsFirstLine", "Anna,Bonn\r\n" + kHeaderLine, {kAnna, kHeaderRecord}},
        ReadCase{"HeaderAfterEmptyLinesSkipped", "\r\n\n" + kHeaderLine + "Anna,Bonn\r\n", {kAnna}},
        ReadCase{"LongerFirstLineIsARecord", "Feld 1,Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7,x\r\n",
                 {kHeaderRecord}},
        ReadCase{"QuotedHeaderSkipped", "\"Feld 1\",Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7\r\nAnna,Bonn\r\n", {kAnna}},
        ReadCase{"HeaderInAnyQuotingBlanksAndCaseSkipped",
                 "\"FELD 1\",\" feld 2 \",\"Feld 3\",\"Feld 4\",\"Feld 5\",\"Feld 6\",\"Feld 7\",,\r\nAnna,Bonn\r\n", {kAnna}},
        ReadCase{"Empty", "", {}},

        // Lines.
        ReadCase{"EmptyLinesSkipped", "\r\n\nAnna,Bonn\r\n\r\n\n\r\nB\r\n\r\n", {kAnna, Rec({"B"})}},
        ReadCase{"LfOnly", "Anna,Bonn\nB\n", {kAnna, Rec({"B"})}},
        ReadCase{"LastLineWithoutLineEnd", "Anna,Bonn\r\nB", {kAnna, Rec({"B"})}},
        ReadCase{"LoneCrEndsTheLine", "a\rb,c\r\r\nd\r", {Rec({"a"}), Rec({"b", "c"}), Rec({"d"})}},
        ReadCase{"LineOfCommasIsAnEmptyAddress", ",,,,,,\r\n,\r\n", {kEmpty, kEmpty}},
        ReadCase{"LineOfAnEmptyQuotedFieldIsAnEmptyAddress", "\"\"\r\n", {kEmpty}},
        ReadCase{"BlanksCutShortAtTheEndNotPassedOn", "Anna,Bonn\r\n  ,  ", {kAnna}},
        ReadCase{"CommasCutShortAtTheEndNotPassedOn", "Anna,Bonn\r\n,,", {kAnna}},
        ReadCase{"BlankLineIsAnAddress", " \r\n", {Rec({" "})}},
        ReadCase{"CtrlZIsText", "a\x1A" "b\r\n\x1A\r\n", {Rec({"a\x1A" "b"}), Rec({"\x1A"})}},

        // Fields.
        ReadCase{"FewerColumnsEmpty", "a,b\r\n", {Rec({"a", "b"})}},
        ReadCase{"MoreColumnsDropped", "1,2,3,4,5,6,7,8,\"9,\r\n\",10\r\nB\r\n",
                 {Rec({"1", "2", "3", "4", "5", "6", "7"}), Rec({"B"})}},
        ReadCase{"BlanksKept", " a , b\r\n", {Rec({" a ", " b"})}},
        ReadCase{"QuotedComma", "\"Bonn, Rhein\",x\r\n", {Rec({"Bonn, Rhein", "x"})}},
        ReadCase{"DoubledQuotes", "\"Der \"\"Chef\"\"\",\"\"\"\"\r\n", {Rec({"Der \"Chef\"", "\""})}},
        ReadCase{"QuotedLineEndsAreBlanks", "\"1\r\n2\",\"3\n4\",\"5\r6\"\r\nB\r\n", {Rec({"1 2", "3 4", "5 6"}), Rec({"B"})}},
        ReadCase{"QuotedLineEndsKeptInVeskasOwnFiles", kHeaderLine + "\"1\r\n2\",\"3\n4\",\"5\r6\"\r\n",
                 {Rec({"1\r\n2", "3\n4", "5\r6"})}},
        ReadCase{"QuotedEmptyLinesAreBlanks", "\"\r\n\r\n\"\r\n", {Rec({"  "})}},
        ReadCase{"TextAfterClosingQuoteKept", "\"ab\"cd,e\r\n", {Rec({"abcd", "e"})}},
        ReadCase{"QuoteInsidePlainFieldIsText", "ab\"c,\"d\"\r\n", {Rec({"ab\"c", "d"})}},
        ReadCase{"BlankBeforeQuoteMakesItText", " \"a\",b\r\n", {Rec({" \"a\"", "b"})}},
        ReadCase{"QuoteOpenAtTheEnd", "\"abc,\r\ndef", {Rec({"abc, def"})}},
        ReadCase{"FortyFiveCharacters", Repeat("x", 45) + "," + Repeat("y", 45) + "\r\n",
                 {Rec({Repeat("x", 40), Repeat("y", 40)})}},
        ReadCase{"FortyFiveUmlautsAreFortyCharacters", Repeat("ü", 45) + ",b\r\n", {Rec({Repeat("\x81", 40), "b"})}},
        ReadCase{"FiftyQuotedCharacters", "\"" + Repeat("a\"\"", 25) + "\",b\r\n", {Rec({Repeat("a\"", 20), "b"})}},
        ReadCase{"NulLeftOutBeforeTheCut", std::string(50, '\0') + "abc\r\n", {Rec({"abc"})}},

        // Characters.
        ReadCase{"Umlauts", "Müller,Straße\r\n", {Rec({"M\x81ller", "Stra\xE1" "e"})}},
        ReadCase{"NothingNearReplaced", "5 中,中中\r\n", {Rec({"5 ?", "??"})}, 3},
        ReadCase{"ReplacedBeyondFortyNotCounted", Repeat("中", 45) + "\r\n", {Rec({Repeat("?", 40)})}, 40},
        ReadCase{"ReplacedInDroppedColumnsNotCounted", "1,2,3,4,5,6,7,中\r\n", {Rec({"1", "2", "3", "4", "5", "6", "7"})}},
        ReadCase{"NearestLetters", "Łódź,Ørsted,Ćwik „a“ – b\r\n", {Rec({"L\xA2" "dz", "Orsted", "Cwik \"a\" - b"})}},
        ReadCase{"NearestTextLongerThanOne", "5 €,Œuvre…\r\n", {Rec({"5 EUR", "OEuvre..."})}},
        ReadCase{"NearestTextCutAtForty", Repeat("x", 38) + "€\r\n", {Rec({Repeat("x", 38) + "EU"})}},
        ReadCase{"Windows1252", "M\xFCller,Stra\xDF" "e,\x80\r\n", {Rec({"M\x81ller", "Stra\xE1" "e", "EUR"})}},
        ReadCase{"Windows1252CutAtTheComma", "\xC3,\xC3\xBC\r\n", {Rec({"A", "\x81"})}},
        ReadCase{"StrayByteNeverJoinsAcrossAQuote", "x,\"a\xC3\"\xA4,b\r\n", {Rec({"x", "aA?", "b"})}, 1},
        ReadCase{"MacRomanToldFromWindows1252", "M\x9Fller,Stra\xA7" "e,K\x9Aln,\x80rger\r\n",
                 {Rec({"M\x81ller", "Stra\xE1" "e", "K\x94ln", "\x8Erger"})}},
        ReadCase{"DecomposedUmlautComposed", "Mu\xCC\x88ller,A\xCC\x8A\r\n", {Rec({"M\x81ller", "\x8F"})}},
        ReadCase{"MarkWithoutCompositionReplaced", "q\xCC\x88\r\n", {Rec({"q?"})}, 1},
        ReadCase{"MarkAfterTheFortiethComposesIt", Repeat("x", 39) + "u\xCC\x88" + "\r\n", {Rec({Repeat("x", 39) + "\x81"})}},

        // Dialects.
        ReadCase{"SepLineNamesTheSeparator", "sep=;\r\na,b;c\r\n", {Rec({"a,b", "c"})}},
        ReadCase{"SemicolonsCountedOutsideQuotes", "\"a,b,c\";d\r\ne;f\r\n", {Rec({"a,b,c", "d"}), Rec({"e", "f"})}},
        ReadCase{"TabsFound", "a b\tc,d\te\r\n", {Rec({"a b", "c,d", "e"})}},
        ReadCase{"ATieGoesToTheComma", "a\tb,c\r\n", {Rec({"a\tb", "c"})}},
        ReadCase{"ATieWithSemicolonsGoesToTheComma", "a;b,c\r\n", {Rec({"a;b", "c"})}},
        ReadCase{"AThreeWayTieGoesToTheComma", "a;b\tc,d\r\n", {Rec({"a;b\tc", "d"})}},
        ReadCase{"MoreSemicolonsThanCommas", "a,b;c;d\r\n", {Rec({"a,b", "c", "d"})}},
        ReadCase{"MoreTabsThanCommasOrSemicolons", "a;b\tc\td,e\r\n", {Rec({"a;b", "c", "d,e"})}},
        ReadCase{"MoreCommasThanSemicolonsOrTabs", "a;b;c\td\te,f,g,h\r\n", {Rec({"a;b;c\td\te", "f", "g", "h"})}},
        ReadCase{"CountedUpToTheFirstLineEndOutsideQuotes", "\"x\r\n;;\",a\r\n;b;c\r\n",
                 {Rec({"x ;;", "a"}), Rec({";b;c"})}},
        ReadCase{"SeparatorFromTheFirstRecordOnly", "a;b\r\nc,d;e\r\n", {Rec({"a", "b"}), Rec({"c,d", "e"})}}));

// Recodes valid UTF-8 as UTF-16 without a byte order mark, one unit for each character, so it
// suits characters up to U+FFFF; surrogate pairs are not made. The ß, U+00DF, becomes DF 00, or 00
// DF in big-endian order.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 0;
    const char32_t c = EncodingUtf8Decode({reinterpret_cast<const uint8_t*>(utf8.data()) + at, utf8.size() - at}, length);
    const char low = char(c & 0xFF);
    const char high = char(c >> 8);
    // The braces build the string from two chars, so a zero byte is kept; taken as a C string it
    // would end there.
    out += bigEndian ? std::string{high, low} : std::string{low, high};
    at += length;
  }
  return out;
}

TEST(CsvReading, Utf16WithAndWithoutByteOrderMark) {
  const std::string text = "Müller;Straße\r\nÅ;\"x;y\"\r\n";
  const std::vector<TAddressRecord> expected = {Rec({"M\x81ller", "Stra\xE1" "e"}), Rec({"\x8F", "x;y"})};
  EXPECT_EQ(Dump(ReadCsv("\xFF\xFE" + Utf16(text, false)).Records), Dump(expected));
  EXPECT_EQ(Dump(ReadCsv("\xFE\xFF" + Utf16(text, true)).Records), Dump(expected));
  // Without a mark the reader has to tell UTF-16 and its byte order from the bytes alone.
  EXPECT_EQ(Dump(ReadCsv(Utf16(text, false)).Records), Dump(expected));
  EXPECT_EQ(Dump(ReadCsv(Utf16(text, true)).Records), Dump(expected));
  // The lone "b" is half a unit at the end of the file. It is not read as a letter but shows as
  // "?" in a record of its own, so the cut can be seen.
  EXPECT_EQ(Dump(ReadCsv("\xFF\xFE" + Utf16("a\r\n", false) + "b").Records), Dump({Rec({"a"}), Rec({"?"})}));
}

// A file is read a buffer at a time. Wherever in a record the buffer ends (inside a quoted
// field, a doubled quote, a CR LF, an umlaut, a combining mark, a byte that is no UTF-8), the
// file gives what the same bytes give in memory, where no buffer ends.
TEST(CsvReading, AFileGivesWhatItsBytesGiveWhereverItsBufferEnds) {
  // The lone CR after ä ends the first record, and the CR LF behind it is then an empty line,
  // which is skipped: one copy of this text gives two records.
  const std::string record = "\"Sie sagte \"\"ja, gern\"\"\r\n\",Müller,Straße 1,€ 5,Mu\xCC\x88nchen,\xFC" "ber,\t" +
                             kForty + "ä\r\r\nÖlweg;x,\"a\"b,,\"\"\r\n";
  TempDir dir;
  // Runs a little past the record's length, so that the buffer also ends just after the first
  // copy, inside the second.
  for (size_t shift = 0; shift < record.size() + 8; ++shift) {
    // The x's and their CR LF take up kDosFileBufferSize - shift bytes, so the buffer ends exactly
    // `shift` bytes into the first copy: at 0 right before its opening quote, at 1 right after it.
    // The buffer has to be larger than the record by at least nine bytes, or the unsigned
    // subtraction would wrap.
    const std::string bytes = std::string(kDosFileBufferSize - 2 - shift, 'x') + "\r\n" + Repeat(record, 3);
    WriteFileBytes(dir.File("ADR.CSV"), bytes);
    const CsvRead inMemory = ReadCsv(bytes);
    DosFile f;
    ASSERT_EQ(DosOpenRead(f, dir.File("ADR.CSV")), 0);
    const CsvRead inFile = ReadCsvFrom(f);
    EXPECT_EQ(Dump(inFile.Records), Dump(inMemory.Records)) << "shift " << shift;
    EXPECT_EQ(inFile.Replaced, inMemory.Replaced) << "shift " << shift;
  }
  // Agreement between file and memory would also hold if both were wrong in the same way, so the
  // values themselves are checked here. The seventh field has 42 characters, a tab, forty digits
  // and ä, and is cut to the tab and 39 digits.
  EXPECT_EQ(Dump(ReadCsv(record).Records),
            Dump({Rec({"Sie sagte \"ja, gern\" ", "M\x81ller", "Stra\xE1" "e 1", "EUR 5", "M\x81nchen", "\x81" "ber",
                       "\t" + kForty.substr(0, kMaxFieldLength - 1)}),
                  Rec({"\x99lweg;x", "ab", "", "", ""})}));
}

TEST(CsvReading, TheCountStartsAfreshWithEachFile) {
  // The order of the three reads matters: a count carried over from file to file would give 2, 3,
  // 3 instead of 2, 1, 0.
  EXPECT_EQ(ReadCsv("中中\r\n").Replaced, 2u);
  EXPECT_EQ(ReadCsv("a\r\n中\r\n").Replaced, 1u);
  EXPECT_EQ(ReadCsv("a\r\n").Replaced, 0u);
}

TEST(CsvReading, ReportsTheCountInGerman) {
  EXPECT_EQ(CsvReplacementReport(1), "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch ? ersetzt.");
  EXPECT_EQ(CsvReplacementReport(12),
            "Hinweis: 12 Zeichen gibt es in Codepage 437 nicht; sie wurden durch ? ersetzt.");
}

// ---- Round trips -------------------------------------------------------------------------------

// Fields of every byte 0x01-0xFF, commas, quotes, CR and LF coming up often.
std::vector<TAddressRecord> RandomCsvRecords(size_t count, std::mt19937& random) {
  std::string chars;
  for (int b = 0x01; b <= 0xFF; ++b) chars.push_back(char(b));
  // The comma, the quote, CR, LF and the blank each get eight more places beside the one they
  // have, so together they make up 45 of the 295 entries, roughly every seventh character.
  chars += Repeat(",\"\r\n ", 8);
  std::uniform_int_distribution<size_t> pick(0, chars.size() - 1);
  std::vector<TAddressRecord> records(count);
  for (TAddressRecord& rec : records)
    for (TFieldText& field : rec.Fields) {
      // One field in four is an extreme, either empty or exactly full; the others have any length
      // from 0 to kMaxFieldLength. Evenly spread lengths alone would seldom reach the two ends.
      const size_t length = random() % 4 == 0 ? (random() % 2) * kMaxFieldLength : random() % (kMaxFieldLength + 1);
      std::string text;
      for (size_t i = 0; i < length; ++i) text.push_back(chars[pick(random)]);
      field = text;
    }
  return records;
}

// Every byte once, in fields that stand where quoting matters: first, last, alone.
std::vector<TAddressRecord> EveryByteRecords() {
  // Nine bytes to a field and seven fields to a record: bytes 1 to 252 fill four records, and the
  // last three, 0xFD to 0xFF, go into a fifth.
  std::vector<TAddressRecord> records;
  TAddressRecord rec;
  size_t field = 0;
  std::string text;
  for (int b = 0x01; b <= 0xFF; ++b) {
    text.push_back(char(b));
    // Assigned after each byte and not only when the field is full, so that the short last field
    // is in the record as well.
    rec.Fields[field] = text;
    if (text.size() == 9) {
      ++field;
      text.clear();
    }
    if (field == kFieldCount) {
      records.push_back(rec);
      rec = {};
      field = 0;
    }
  }
  // The record begun but not filled, with the last three bytes in its first field.
  records.push_back(rec);
  // An address that reads like the header. It has to come back as a record, since only the first
  // line of the file is taken for the header.
  records.push_back(kHeaderRecord);
  // Fields made of nothing but what forces quotes. The last one, two quotes, is written as six:
  // each doubled, and one more at either end.
  records.push_back(Rec({" ", "\r\n", "\"", ",", "\r", "\n", "\"\""}));
  records.push_back(kEmpty);
  return records;
}

TEST(CsvRoundTrip, NotepadFormToCsvAndBackIsExact) {
  // The fixed seed makes a failure repeatable. The distribution's results are left to the standard
  // library, though, so another library may draw other records from the same seed.
  std::mt19937 random(20240618);
  std::vector<TAddressRecord> records = EveryByteRecords();
  for (const TAddressRecord& rec : RandomCsvRecords(2000, random)) records.push_back(rec);
  const std::string stream = WriteStream(records);
  const std::vector<TAddressRecord> fromStream = ReadStream(stream);
  ASSERT_EQ(fromStream.size(), records.size());
  // Written from what the stream gave, not from the records made above, so the comparison is about
  // the CSV step alone.
  const std::string csv = WriteCsv(fromStream);
  const CsvRead back = ReadCsv(csv);
  EXPECT_EQ(back.Replaced, 0u);
  // Stops the test if the counts differ, because the loop below uses one index for both lists.
  ASSERT_EQ(back.Records.size(), fromStream.size());
  for (size_t i = 0; i < back.Records.size(); ++i)
    ASSERT_EQ(Dump({back.Records[i]}), Dump({fromStream[i]})) << "record " << i;
  // The last leg, back into the Notepad's form, compared byte for byte with the stream the trip
  // began with.
  EXPECT_EQ(Dump(WriteStream(back.Records)), Dump(stream));
}

// ---- An independent reader: Python's csv module ------------------------------------------------

// Reads the CSV strictly as UTF-8 (a byte order mark would show in the first field) and compares
// each row with the expected one: fields separated by U+001F, rows by U+001E.
const char* const kPythonCheck = R"(
import csv, sys
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    rows = list(csv.reader(f))
with open(sys.argv[2], encoding='utf-8', newline='') as f:
    expected = [row.split('\x1f') for row in f.read().split('\x1e')]
if rows != expected:
    print(repr(rows))
    print(repr(expected))
    sys.exit(1)
)";

TEST(CsvForOtherPrograms, PythonsCsvModuleReadsTheFieldsAsUnicodeText) {
  const std::string python = FindOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  // The same texts stand here in code page 437 and below in UTF-8, both written by hand, so the
  // expected side does not pass through the conversion under test.
  const std::vector<TAddressRecord> records = {
      Rec({"M\x81ller", "Gro\xE1" "e Stra\xE1" "e 5", "53111 Bonn", "\x8E" "rztin, Dr.", " einger\x81" "ckt", "\"Chef\"",
           "Zeile 1\r\nZeile 2"}),
      Rec({"\xDA\xC4\xBF \xB3 \xC0\xC4\xD9", "\xE0\xE1\xE3 \xF8 \xFD", "\x9B\x9C\x9D \xAB\xAC", "", "a\nb", "", "Ende "}),
      kEmpty,
  };
  const std::vector<std::vector<std::string>> expected = {
      {"Feld 1", "Feld 2", "Feld 3", "Feld 4", "Feld 5", "Feld 6", "Feld 7"},
      {"Müller", "Große Straße 5", "53111 Bonn", "Ärztin, Dr.", " eingerückt", "\"Chef\"", "Zeile 1\r\nZeile 2"},
      {"┌─┐ │ └─┘", "αßπ ° ²", "¢£¥ ½¼", "", "a\nb", "", "Ende "},
      {"", "", "", "", "", "", ""},
  };
  // U+001F goes before each field but a row's first, and U+001E before each row but the first:
  // rows {a, b} and {c} become a, 1F, b, 1E, c. Commas or line ends could not serve, since the
  // fields hold them; for the same reason no field here may hold these two characters.
  std::string expectedText;
  for (size_t r = 0; r < expected.size(); ++r)
    for (size_t i = 0; i < expected[r].size(); ++i)
      expectedText += (i > 0 ? "\x1F" : (r > 0 ? "\x1E" : "")) + expected[r][i];
  TempDir dir;
  WriteFileBytes(dir.File("ADR.CSV"), WriteCsv(records));
  WriteFileBytes(dir.File("expected"), expectedText);
  // After -c and the script, the two paths arrive as sys.argv[1] and sys.argv[2]. If the rows
  // differ, the script prints both lists and exits with 1, and the check below shows that output.
  const RunResult run = RunProgram(python, {"-c", kPythonCheck, dir.File("ADR.CSV"), dir.File("expected")});
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
}

// ---- Encoding hints for desktop files ----------------------------------------------------------

struct HintCase {
  const char* Name;
  std::string Bytes;
  TEncodingHint Hint;
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.Name; }

class EncodingHints : public ::testing::TestWithParam<HintCase> {};

TEST_P(EncodingHints, TellWhatTheBytesLookLike) {
  const std::string& b = GetParam().Bytes;
  EXPECT_EQ(int(EncodingHintOf({reinterpret_cast<const uint8_t*>(b.data()), b.size()})), int(GetParam().Hint));
}

// The same cases once more through a file, which is read in pieces, so what is known so far has to
// carry over from one piece to the next.
TEST_P(EncodingHints, AreTheSameOverAFile) {
  TempDir dir;
  WriteFileBytes(dir.File("ADR.DBF"), GetParam().Bytes);
  EXPECT_EQ(int(EncodingHintOfFile(dir.File("ADR.DBF"))), int(GetParam().Hint));
}

// For ASCII only, where a UTF-16 unit is the character and a zero byte: "A" gives 41 00. The case
// with ü puts its bytes FC 00 in by hand.
std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

std::string Utf16Be(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{'\0', c};
  return out;
}

// ehUtf8 needs every byte above 0x7F to be part of valid UTF-8; one \x81 or a sequence cut short
// gives ehNone. What follows Ctrl-Z does not count. A vCard is reported as such even behind a byte
// order mark. In the large file "Müller " takes eight bytes, so \x81 comes only at offset 240000
// and still turns the answer to ehNone: the start of a file does not settle it.
INSTANTIATE_TEST_SUITE_P(
    Files, EncodingHints,
    ::testing::Values(
        HintCase{"Empty", "", ehNone},
        HintCase{"Ascii", "\"Anna\",\"Bonn\",,,,,,\r\n", ehNone},
        HintCase{"Cp437Umlauts", "\"M\x81ller\",\"Stra\xE1" "e\",\x84\x94\r\n", ehNone},
        HintCase{"Cp437BoxCharacters", "\xDA\xC4\xBF\r\n\xC0\xC4\xD9\r\n", ehNone},
        HintCase{"NotepadForm", Hex("0F 00 41 42 43 44 00 00 00 00 00 00 31 32 00"), ehNone},
        HintCase{"Utf8", "\"Müller\",\"Straße\",,,,,,\r\n", ehUtf8},
        HintCase{"Utf8BeforeCtrlZ", "Müller\r\n\x1A\x81\xFF", ehUtf8},
        HintCase{"Utf8WithOneCp437Byte", "Müller \x81\r\n", ehNone},
        HintCase{"Utf8CutShortAtTheEnd", "Müller \xC3", ehNone},
        HintCase{"Utf8ByteOrderMark", kBom + "Anna,Bonn\r\n", ehUtf8Bom},
        HintCase{"Utf8ByteOrderMarkAndUmlauts", kBom + "Müller\r\n", ehUtf8Bom},
        HintCase{"Utf16LeByteOrderMark", "\xFF\xFE" + Utf16Le("Anna,Bonn\r\n"), ehUtf16},
        HintCase{"Utf16BeByteOrderMark", "\xFE\xFF" + Utf16Be("Anna,Bonn\r\n"), ehUtf16},
        HintCase{"Utf16LeWithoutMark", Utf16Le("\"Anna\",\"Bonn\"\r\n"), ehUtf16},
        HintCase{"Utf16BeWithoutMark", Utf16Be("\"Anna\",\"Bonn\"\r\n"), ehUtf16},
        HintCase{"Utf16LeUmlauts", Utf16Le("M") + "\xFC" + std::string(1, '\0') + Utf16Le("ller"), ehUtf16},
        HintCase{"ZerosOnlyPastTheStart", Repeat("a", 64) + Utf16Le("Anna"), ehNone},
        HintCase{"VCard", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nEND:VCARD\r\n", ehVCard},
        HintCase{"VCardInUtf8WithByteOrderMark", kBom + "BEGIN:VCARD\r\nFN:Jürgen\r\nEND:VCARD\r\n", ehVCard},
        // Larger than one read of the file: a sequence across the buffer's end, a code page 437
        // byte far in, UTF-8 only far in.
        HintCase{"Utf8AcrossTheReadBuffer", Repeat("a", 65535) + "Müller\r\n", ehUtf8},
        HintCase{"Cp437ByteFarIntoALargeFile", Repeat("Müller ", 30000) + "\x81", ehNone},
        HintCase{"Utf8OnlyFarIntoALargeFile", Repeat("a", 200000) + "ü", ehUtf8}));

TEST(EncodingHints, SayWhatWasFoundAndWhatToDo) {
  // No hint gives an empty text, so there is nothing to show. The other findings are in code page
  // 437, with \x84 for ä, unlike the UTF-8 they speak of.
  EXPECT_EQ(EncodingHintFinding(ehNone, "ADR.DBF"), "");
  EXPECT_EQ(EncodingHintFinding(ehUtf8Bom, "ADR.DBF"), "Hinweis: ADR.DBF beginnt mit der Kennung von UTF-8 (BOM).");
  EXPECT_EQ(EncodingHintFinding(ehUtf8, "ADR.DBF"), "Hinweis: ADR.DBF enth\x84lt Text in UTF-8.");
  EXPECT_EQ(EncodingHintFinding(ehUtf16, "ADR.DBF"), "Hinweis: ADR.DBF sieht nach Text in UTF-16 aus.");
  EXPECT_EQ(EncodingHintFinding(ehVCard, "ADR.DBF"), "Hinweis: ADR.DBF enth\x84lt vCards.");
  // The advice is a C string; EXPECT_EQ would compare the pointers and not the text.
  EXPECT_STREQ(EncodingHintAdvice(ehUtf8),
               "Der Notepad erwartet Codepage 437; die Umwandlungsart CSV liest UTF-8 und UTF-16.");
  EXPECT_STREQ(EncodingHintAdvice(ehVCard), "Der Notepad erwartet Codepage 437; die Umwandlungsart VCARD liest vCards.");
}

}  // namespace

// The choice's text as it is kept and set: "+" joins columns, "|" gives the alternatives; it
// comes back as the same text, with numbers for names. A number beyond the header is refused.
TEST(CsvChoiceText, AlternativesComeBackAsTheyWereGiven) {
  const std::vector<std::string> header = {"Vorname", "Name", "Firma", "Ort gesch\xC3\xA4" "ftlich", "Ort privat"};
  TCsvChoice choice;
  std::string unknown;
  // Names are matched without regard to case, the umlaut in "GESCHÄFTLICH" included, and may be
  // mixed with numbers, which count from 1. Only four of the seven fields are given; the rest stay
  // without a column.
  ASSERT_TRUE(CsvParseChoice("vorname+Name|firma,3,,ORT GESCH\xC3\x84" "FTLICH|5", header, choice, unknown)) << unknown;
  TCsvChoice expected;
  // Columns are held counted from 0, so the text's 3 is index 2. The first choice for a field
  // stands in Columns, and what follows a "|" goes into Otherwise under the same field index.
  expected.Columns = {std::vector<size_t>{0, 1}, {2}, {}, {3}, {}, {}, {}};
  expected.Otherwise[0] = {{2}};
  expected.Otherwise[3] = {{4}};
  EXPECT_EQ(choice, expected);
  // The kept text names all seven fields, so it has six commas even though the text given had
  // three.
  EXPECT_EQ(CsvChoiceText(choice), "1+2|3,3,,4|5,,,");
  TCsvChoice back;
  // With an empty header there is nothing to check the numbers against, and 5 is accepted; text
  // holding only numbers can thus be read without the file's header.
  ASSERT_TRUE(CsvParseChoice(CsvChoiceText(choice), {}, back, unknown));
  EXPECT_EQ(back, choice);
  // The header has five columns, so 6 is one too many: the whole choice is refused, and `unknown`
  // names the part that did not fit.
  EXPECT_FALSE(CsvParseChoice("1,6", header, back, unknown));
  EXPECT_EQ(unknown, "6");
}
