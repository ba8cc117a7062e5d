// The address formats in process, on memory files: what each form writes for a record, what the
// tolerant readers make of desktop files and of damaged streams, round trips, and the kind check.
#include <gtest/gtest.h>

#include <random>

#include "address_test_support.h"
#include "platform/dos/dos.h"
#include "support.h"

namespace {

// Copies s whole each time, zero bytes included, so the callers can repeat a zero-terminated field
// such as kForty + '\0'. With n of 0 the result is empty.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Joins lines with CR LF after each.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  // The last line gets its CR LF too, and an empty entry becomes a bare CR LF. The Kanvero inputs
  // rely on that: the "" at the end of their lists is the empty line that closes a record.
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Exactly the forty characters a field can hold. kFifty starts with the same forty, so a field cut
// at the limit compares equal to kForty, while one cut a character early or late does not.
const std::string kForty = Repeat("0123456789", 4);
const std::string kFifty = Repeat("0123456789", 5);
const std::string kUmlauts = Repeat("\x81\x84\x94\xE1\x8E", 8);  // 40 bytes of ü ä ö ß Ä
// One whole Kanvero record with nothing in it: seven lines with the empty mark $, then the empty
// line that closes the record, 7 * 3 + 2 = 23 bytes.
const std::string kSevenEmptyKanvero = Repeat("$\r\n", 7) + "\r\n";
const TAddressRecord kEmpty{};

// ---- Writing: one record in each form ---------------------------------------------------------

struct WriteCase {
  // Becomes the last part of the test's name, so it must be unique within its instantiation and
  // hold only letters, digits and underscores; googletest rejects anything else.
  const char* Name;
  Form F;
  TAddressRecord Record;
  // A std::string and not a C string, because the stream form is full of zero bytes that would end
  // a C string early.
  std::string Bytes;
};

// googletest finds this overload through the parameter's type, so it has to stay in the same
// namespace as the struct. Without it a failing case would be shown as the raw bytes of the
// struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Name; }

class Writing : public ::testing::TestWithParam<WriteCase> {};

// Writes a list of just one record, so the expected bytes are the whole output: anything put
// before or after the record fails the case as well.
TEST_P(Writing, GivesTheBytesOfItsForm) {
  const WriteCase& c = GetParam();
  const std::string written = WriteRecords(c.F, {c.Record});
  EXPECT_EQ(Dump(written), Dump(c.Bytes));
}

// An empty field between two filled ones and four more at the end. The expected bytes therefore
// show that empty fields keep their separator: in dBase form seven commas follow, one behind each
// field, and no quotes stand around an empty one.
const TAddressRecord kAbC = Rec({"AB", "", "C"});
// The longest record the stream form can carry: 2 + 7 * (40 + 1) = 289 bytes, which is 0x0121 and
// so starts 21 01.
const TAddressRecord kFullForty = Rec({kForty, kForty, kForty, kForty, kForty, kForty, kForty});

// A stream record starts with its length, low byte first, counting the length word itself, the
// text and seven closing zeros: "ABCD" and "12" give 2 + 4 + 2 + 7 = 15, written 0F 00. Full
// fields but for 33 characters in the last give 2 + 6 * 41 + 34 = 282, written 1A 01. In the
// desktop forms separators inside a field are not escaped, so the cases named Unchanged fix what
// is written, not that it reads back alike. Kanvero picks apostrophes as soon as the text holds a
// double quote, even if it holds apostrophes too.
INSTANTIATE_TEST_SUITE_P(
    Records, Writing,
    ::testing::Values(
        WriteCase{"StreamExample", Form::Stream, Rec({"ABCD", "", "", "", "", "", "12"}),
                  Hex("0F 00 41 42 43 44 00 00 00 00 00 00 31 32 00")},
        WriteCase{"StreamAllEmpty", Form::Stream, kEmpty, Hex("09 00 00 00 00 00 00 00 00")},
        WriteCase{"StreamFullFields", Form::Stream, kFullForty, Hex("21 01") + Repeat(kForty + '\0', 7)},
        WriteCase{"StreamLength26", Form::Stream, Rec({"ABCDEFGHIJKLMNOPQ"}),
                  Hex("1A 00") + "ABCDEFGHIJKLMNOPQ" + std::string(7, '\0')},
        WriteCase{"StreamLength282", Form::Stream,
                  Rec({kForty, kForty, kForty, kForty, kForty, kForty, kForty.substr(0, 33)}),
                  Hex("1A 01") + Repeat(kForty + '\0', 6) + kForty.substr(0, 33) + '\0'},
        WriteCase{"StreamPacksNoMoreThanFortyPerField", Form::Stream,
                  Rec({kFifty, kFifty, kFifty, kFifty, kFifty, kFifty, kFifty}),
                  Hex("21 01") + Repeat(kForty + '\0', 7)},
        WriteCase{"StreamUmlautsUnchanged", Form::Stream, Rec({kUmlauts}),
                  Hex("31 00") + kUmlauts + std::string(7, '\0')},

        WriteCase{"DBaseExample", Form::DBase, kAbC, Hex("22 41 42 22 2C 2C 22 43 22 2C 2C 2C 2C 2C 0D 0A")},
        WriteCase{"WordWorksExample", Form::WordWorks, kAbC, Hex("41 42 2C 2C 43 2C 2C 2C 2C 2C 0D 0A")},
        WriteCase{"LocoScriptExample", Form::LocoScript, kAbC,
                  Hex("41 42 0D 0A 0D 0A 43 0D 0A 0D 0A 0D 0A 0D 0A 0D 0A 0C")},
        WriteCase{"KanveroExample", Form::Kanvero, kAbC,
                  Hex("22 41 42 22 0D 0A 24 0D 0A 22 43 22 0D 0A 24 0D 0A 24 0D 0A 24 0D 0A 24 0D 0A 0D 0A")},

        WriteCase{"DBaseAllEmpty", Form::DBase, kEmpty, ",,,,,,,\r\n"},
        WriteCase{"WordWorksAllEmpty", Form::WordWorks, kEmpty, ",,,,,,,\r\n"},
        WriteCase{"LocoScriptAllEmpty", Form::LocoScript, kEmpty, Repeat("\r\n", 7) + "\x0C"},
        WriteCase{"KanveroAllEmpty", Form::Kanvero, kEmpty, kSevenEmptyKanvero},

        WriteCase{"KanveroDollarTextIsQuoted", Form::Kanvero, Rec({"$"}), "\"$\"\r\n" + Repeat("$\r\n", 6) + "\r\n"},
        WriteCase{"KanveroQuoteTakesApostrophes", Form::Kanvero, Rec({"a\"b"}),
                  "'a\"b'\r\n" + Repeat("$\r\n", 6) + "\r\n"},
        WriteCase{"KanveroBothQuotesTakeApostrophes", Form::Kanvero, Rec({"a\"b'c"}),
                  "'a\"b'c'\r\n" + Repeat("$\r\n", 6) + "\r\n"},
        WriteCase{"KanveroApostropheTakesQuotes", Form::Kanvero, Rec({"it's"}),
                  "\"it's\"\r\n" + Repeat("$\r\n", 6) + "\r\n"},
        WriteCase{"DBaseQuoteUnchanged", Form::DBase, Rec({"a\"b"}), "\"a\"b\",,,,,,,\r\n"},
        WriteCase{"DBaseCommaUnchanged", Form::DBase, Rec({"a,b"}), "\"a,b\",,,,,,,\r\n"},
        WriteCase{"WordWorksCommaUnchanged", Form::WordWorks, Rec({"a,b"}), "a,b,,,,,,,\r\n"},
        WriteCase{"WordWorksLineEndUnchanged", Form::WordWorks, Rec({"x\r\ny"}), "x\r\ny,,,,,,,\r\n"},
        WriteCase{"LocoScriptFormFeedUnchanged", Form::LocoScript, Rec({"a\x0C"}), "a\x0C\r\n" + Repeat("\r\n", 6) + "\x0C"},
        WriteCase{"DBaseFortyUmlautsWhole", Form::DBase, Rec({kUmlauts, "", "", "", "", "", kForty}),
                  "\"" + kUmlauts + "\",,,,,,\"" + kForty + "\",\r\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.Name); });

// ---- Reading: desktop files and streams, record by record ------------------------------------

struct ReadCase {
  const char* Name;
  Form F;
  std::string Input;
  // The complete list in order. An extra empty record at the end of the input fails a case just as
  // a missing one does.
  std::vector<TAddressRecord> Expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.Name; }

class Reading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesTheseRecords) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(Dump(ReadRecords(c.F, c.Input)), Dump(c.Expected)) << "input: " << Dump(c.Input);
}

// Seven different one-letter fields, so a field that is lost, doubled or shifted by one shows at
// once. The same letters serve as the lines of a file here and as the record kAtoG.
const std::vector<std::string> kSevenLines = {"a", "b", "c", "d", "e", "f", "g"};
const TAddressRecord kAtoG = Rec(kSevenLines);
const std::string kKanveroAtoG = Lines({"a", "b", "c", "d", "e", "f", "g", ""});

// Blanks before a field are skipped, those behind unquoted text are kept. A quoted field ends at
// the next double quote or at the line end, and what stands between the closing quote and the
// comma is dropped: "ab"cd",x gives ab and x. A field over forty characters is still read up to
// its separator, so the next field stays in place. LF alone ends a line, but CR alone is text. An
// empty line is a record, while blanks cut off by the end of the file are not.
INSTANTIATE_TEST_SUITE_P(
    DBase, Reading,
    ::testing::Values(
        ReadCase{"SevenQuotedWithoutTrailingComma", Form::DBase, "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"\r\n", {kAtoG}},
        ReadCase{"SevenQuotedWithTrailingComma", Form::DBase, "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\r\n", {kAtoG}},
        ReadCase{"QuotedFieldKeepsCommaSkipsRest", Form::DBase, " \"a,b\" x,next\r\n", {Rec({"a,b", "next"})}},
        ReadCase{"BlanksBeforeSkippedAfterKept", Form::DBase, "  ab  ,  \"c\" ,d\r\n", {Rec({"ab  ", "c", "d"})}},
        ReadCase{"EmptyLinesAlsoAfterLastRecord", Form::DBase, "a\r\n\r\nb\r\n\r\n", {Rec({"a"}), kEmpty, Rec({"b"}), kEmpty}},
        ReadCase{"FiftyCharactersKeepForty", Form::DBase, kFifty + ",\"" + kFifty + "\",next\r\n",
                 {Rec({kForty, kForty, "next"})}},
        ReadCase{"LoneCrRunsIntoNextLine", Form::DBase, "a,b\rc,d\r\n", {Rec({"a", "b\rc", "d"})}},
        ReadCase{"LoneCrBeforeLastCharacter", Form::DBase, "a,b\rc", {Rec({"a", "b\rc"})}},
        ReadCase{"OwnQuoteCutsQuotedField", Form::DBase, "\"ab\"cd\",x\r\n", {Rec({"ab", "x"})}},
        ReadCase{"FieldsAfterSeventhSkipped", Form::DBase, "1,2,3,4,5,6,7,8,9\r\nx\r\n",
                 {Rec({"1", "2", "3", "4", "5", "6", "7"}), Rec({"x"})}},
        ReadCase{"MissingClosingQuoteEndsAtLineEnd", Form::DBase, "\"abc\r\nnext\r\n", {Rec({"abc"}), Rec({"next"})}},
        ReadCase{"LfAloneEndsLines", Form::DBase, "a,b\nc\n", {Rec({"a", "b"}), Rec({"c"})}},
        ReadCase{"CtrlZEndsInput", Form::DBase, "a\r\n\x1A" "b\r\n", {Rec({"a"})}},
        ReadCase{"LastLineWithoutLineEnd", Form::DBase, "a,b", {Rec({"a", "b"})}},
        ReadCase{"TrailingBlanksMakeNoRecord", Form::DBase, "a\r\n   ", {Rec({"a"})}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// This form knows no quoting: the comma in "b,c" splits the field and both halves keep their quote
// character. Blanks are text on either side. The end mark 0x1A also works in the middle of a line,
// where the fields read so far still make a record.
INSTANTIATE_TEST_SUITE_P(
    WordWorks, Reading,
    ::testing::Values(
        ReadCase{"CommaSplitsFieldQuotesStay", Form::WordWorks, "a,\"b,c\",d\r\n", {Rec({"a", "\"b", "c\"", "d"})}},
        ReadCase{"BlanksKept", Form::WordWorks, " x , y \r\n", {Rec({" x ", " y "})}},
        ReadCase{"EmptyLineAfterLastRecord", Form::WordWorks, "a\r\n\r\n", {Rec({"a"}), kEmpty}},
        ReadCase{"MissingFieldsEmptySurplusSkipped", Form::WordWorks, "1,2\r\n1,2,3,4,5,6,7,8\r\n",
                 {Rec({"1", "2"}), Rec({"1", "2", "3", "4", "5", "6", "7"})}},
        ReadCase{"FiftyCharactersKeepForty", Form::WordWorks, kFifty + ",next\r\n", {Rec({kForty, "next"})}},
        ReadCase{"CtrlZEndsInput", Form::WordWorks, "a,b\x1A,c\r\n", {Rec({"a", "b"})}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// Each line is a field and only the form feed ends a record, even in the middle of a line: "ab",
// form feed, "cd" gives ab in one record and cd in the next. Lines missing before it leave empty
// fields, and lines after the seventh are skipped up to it.
INSTANTIATE_TEST_SUITE_P(
    LocoScript, Reading,
    ::testing::Values(
        ReadCase{"RecordsEndAtFormFeed", Form::LocoScript, Lines(kSevenLines) + "\x0C" + Lines({"h", "", "", "", "", "", ""}) + "\x0C",
                 {kAtoG, Rec({"h"})}},
        ReadCase{"FewerLinesGiveEmptyFields", Form::LocoScript, "a\r\nb\x0C", {Rec({"a", "b"})}},
        ReadCase{"SurplusLinesSkipped", Form::LocoScript, Lines({"1", "2", "3", "4", "5", "6", "7", "8", "9"}) + "\x0Cx\x0C",
                 {Rec({"1", "2", "3", "4", "5", "6", "7"}), Rec({"x"})}},
        ReadCase{"FormFeedInLineEndsRecord", Form::LocoScript, "ab\x0C" "cd\r\n\x0C", {Rec({"ab"}), Rec({"cd"})}},
        ReadCase{"LineEndAfterLastFormFeedMakesNoRecord", Form::LocoScript, "a\x0C\r\n", {Rec({"a"})}},
        ReadCase{"FiftyCharactersKeepForty", Form::LocoScript, kFifty + "\r\nnext\x0C", {Rec({kForty, "next"})}},
        ReadCase{"CtrlZEndsInputInsideRecord", Form::LocoScript, "a\r\n\x1A" "b\x0C", {Rec({"a"})}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// The reader takes seven lines whatever they hold, then skips to the next empty line. After A, B
// and an empty line it therefore goes on with C1 to C4 as fields four to seven, drops C5 to C7,
// and is in step again for the following record. A line is empty only if $ is all that follows the
// leading blanks: "$ " is text. A quoted field without its closing quote runs past the line end
// and costs the next line, which is why "lost" appears nowhere.
INSTANTIATE_TEST_SUITE_P(
    Kanvero, Reading,
    ::testing::Values(
        ReadCase{"DollarIsEmptyQuotedDollarIsText", Form::Kanvero, Lines({"$", "\"$\"", "$", "$", "$", "$", "$", ""}),
                 {Rec({"", "$"})}},
        ReadCase{"LineRules", Form::Kanvero,
                 Lines({"  \"ab\" junk", "  cd  ", "'say \"hi\"' x", "a, b", "  $", "$ ", "x", ""}),
                 {Rec({"ab", "cd  ", "say \"hi\"", "a, b", "", "$ ", "x"})}},
        ReadCase{"MissingClosingQuoteSkipsNextLine", Form::Kanvero,
                 Lines({"\"abc", "lost", "b", "c", "d", "e", "f", "g", ""}), {Rec({"abc", "b", "c", "d", "e", "f", "g"})}},
        ReadCase{"ShortRecordTakesFromNextOne", Form::Kanvero,
                 Lines({"A", "B", ""}) + Lines({"C1", "C2", "C3", "C4", "C5", "C6", "C7", ""}) + kKanveroAtoG,
                 {Rec({"A", "B", "", "C1", "C2", "C3", "C4"}), kAtoG}},
        ReadCase{"ExtraEmptyLineBecomesFieldOne", Form::Kanvero,
                 kKanveroAtoG + "\r\n" + Lines({"S1", "S2", "S3", "S4", "S5", "S6", "S7", ""}) + kKanveroAtoG,
                 {kAtoG, Rec({"", "S1", "S2", "S3", "S4", "S5", "S6"}), kAtoG}},
        ReadCase{"SurplusLinesSkippedPastEmptyLine", Form::Kanvero,
                 Lines({"a", "b", "c", "d", "e", "f", "g", "h", "i", ""}) + kKanveroAtoG, {kAtoG, kAtoG}},
        ReadCase{"FiftyCharactersKeepForty", Form::Kanvero, Lines({"\"" + kFifty + "\"", kFifty, "", "", "", "", "", ""}),
                 {Rec({kForty, kForty})}},
        ReadCase{"TrailingLineEndMakesNoRecord", Form::Kanvero, kKanveroAtoG + "\r\n", {kAtoG}},
        ReadCase{"LastRecordWithoutEmptyLine", Form::Kanvero, Lines(kSevenLines), {kAtoG}},
        ReadCase{"CtrlZEndsInput", Form::Kanvero, kKanveroAtoG + "\x1A" + kKanveroAtoG, {kAtoG}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// ---- Reading: wherever the file's buffer ends --------------------------------------------------

// A desktop file is read a buffer at a time, most fields straight from the buffer; a field or a
// record end that the buffer's end cuts takes the long way, character by character. Wherever in
// a record the buffer ends (in a quoted field, before a line end's LF, at an empty mark, in a
// field cut at forty characters), the file gives what the same bytes give in memory, where no
// buffer ends. A long first line, ended as the format ends a record, moves the records over
// the buffer's end one byte at a time.
struct BoundaryCase {
  Form F;
  // Has to complete the long record in the format's own terms. For Kanvero that means six more
  // empty fields and the empty line, hence the substr(3), which takes one of the seven $ lines
  // away because the long line is already field one.
  std::string RecordEnd;  // what ends the long first record
  std::string Records;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << FormName(c.F); }

class ReadingAtTheBufferEnd : public ::testing::TestWithParam<BoundaryCase> {};

// Checks in two steps: the reading from memory against the records read on their own, then the
// reading from the file against the one from memory. A failure in the first step means the test
// data do not line up; only the second concerns the buffer.
TEST_P(ReadingAtTheBufferEnd, GivesWhatTheBytesGiveInMemory) {
  const BoundaryCase& c = GetParam();
  const std::vector<TAddressRecord> alone = ReadRecords(c.F, c.Records);
  // Guards the test data: if a missing record end let the records run together, the comparisons
  // below would still agree but would cover much less.
  ASSERT_GE(alone.size(), 4u) << "the records read on their own";
  TempDir dir;
  // Each pass makes the long line one byte shorter and so moves the records one byte towards the
  // start of the file, past the offset kDosFileBufferSize.
  for (size_t shift = 0; shift < c.Records.size() + 8; ++shift) {
    // With a two-byte RecordEnd the records start at offset kDosFileBufferSize - shift: at shift 0
    // exactly on that offset, at shift 3 with three of their bytes before it. The second copy
    // follows so that whole records are also read after the first copy was cut.
    const std::string bytes = std::string(kDosFileBufferSize - 2 - shift, 'x') + c.RecordEnd + c.Records + c.Records;
    WriteFileBytes(dir.File("ADR.TXT"), bytes);
    const std::vector<TAddressRecord> inMemory = ReadRecords(c.F, bytes);
    // One long record and two copies. Another count would mean that the long line swallowed or
    // split something, and the iterator arithmetic in the next check needs at least alone.size()
    // records.
    ASSERT_EQ(inMemory.size(), 1 + 2 * alone.size()) << "the long record ended where it should; shift " << shift;
    EXPECT_EQ(Dump({inMemory.end() - long(alone.size()), inMemory.end()}), Dump(alone)) << "shift " << shift;
    DosFile f;
    ASSERT_EQ(DosOpenRead(f, dir.File("ADR.TXT")), 0);
    EXPECT_EQ(Dump(ReadRecordsFrom(c.F, f)), Dump(inMemory)) << "shift " << shift;
  }
}

// The records gather the awkward inputs of the reading cases above, because each of them takes
// another path when it is cut: quotes left open, text behind a closing quote, a lone CR, LF alone,
// fields over forty characters, a tab before a quote. Adding a record here lengthens the loop by
// its bytes, and each pass writes and reads a file.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReadingAtTheBufferEnd,
    ::testing::Values(
        BoundaryCase{Form::DBase, "\r\n",
                     " \"a,b\" x,next,  ab  ,  \"c\" ,d\r\n\r\na,b\rc,d\r\n\"ab\"cd\",x\r\n\"abc\r\nnext\na,\"\",b\n" + kFifty +
                         ",\"" + kFifty + "\"," + kUmlauts + "\r\n \t\"q\",z\r\n"},
        BoundaryCase{Form::WordWorks, "\r\n",
                     "a,\"b,c\",d\r\n x , y \r\n\r\n" + kFifty + ",next\r\na,b\rc\nd,,\r\n" + kUmlauts + "\r\n"},
        BoundaryCase{Form::LocoScript, "\x0C",
                     Lines(kSevenLines) + "\x0C" + Lines({"1", "2", "3", "4", "5", "6", "7", "8", "9"}) +
                         "\x0C" "ab\x0C" "cd\r\n\x0C" + kFifty + "\r\n \"x\" \r\x0C" + kUmlauts + "\x0C"},
        BoundaryCase{Form::Kanvero, "\r\n" + kSevenEmptyKanvero.substr(3),
                     Lines({"$", "\"$\"", "$", "$", "$", "$", "$", ""}) +
                         Lines({"  \"ab\" junk", "  cd  ", "'say \"hi\"' x", "a, b", "  $", "$ ", "x", ""}) +
                         Lines({"\"abc", "lost", "b", "c", "d", "e", "f", "g", ""}) +
                         Lines({"\"" + kFifty + "\"", kFifty, kUmlauts, "\t'x'", "", "", "", ""}) + kKanveroAtoG}),
    [](const ::testing::TestParamInfo<BoundaryCase>& info) { return FormName(info.param.F); });

// A well-formed record of 15 bytes. The stream cases put it behind a damaged or odd record: it
// comes out right only if the reader stepped over exactly the bytes the length word before it
// announced.
const std::string kAbcdStream = Hex("0F 00 41 42 43 44 00 00 00 00 00 00 31 32 00");
const TAddressRecord kAbcd = Rec({"ABCD", "", "", "", "", "", "12"});

// The length word alone decides the step. 05 00 covers 41 00 42 and gives A and B although the
// last field has no closing zero; lengths 0 to 2 take just the word itself and give an empty
// record; 90 01 is 400 bytes, read whole although only forty characters are kept. Two fill bytes
// in the place of a length word end the stream, but 1A 1B is the length 0x1B1A, so the low byte
// alone must not be taken for the end. A record that the end of the input cuts is dropped.
INSTANTIATE_TEST_SUITE_P(
    Stream, Reading,
    ::testing::Values(
        ReadCase{"RecordsToTheEnd", Form::Stream, kAbcdStream + Hex("09 00 00 00 00 00 00 00 00") + kAbcdStream,
                 {kAbcd, kEmpty, kAbcd}},
        ReadCase{"EndInsideLengthWord", Form::Stream, kAbcdStream + Hex("0F"), {kAbcd}},
        ReadCase{"EndInsideRecord", Form::Stream, kAbcdStream + Hex("0F 00 41 42"), {kAbcd}},
        ReadCase{"EvenFillBytes", Form::Stream, kAbcdStream + Hex("1A 1A 1A 1A"), {kAbcd}},
        ReadCase{"OddFillBytes", Form::Stream, kAbcdStream + Hex("1A 1A 1A"), {kAbcd}},
        ReadCase{"LengthBelowNineKeepsStep", Form::Stream, Hex("05 00 41 00 42") + kAbcdStream, {Rec({"A", "B"}), kAbcd}},
        ReadCase{"LengthBelowThreeHasNoBytes", Form::Stream, Hex("00 00 01 00 02 00") + kAbcdStream,
                 {kEmpty, kEmpty, kEmpty, kAbcd}},
        ReadCase{"LengthAboveBufferReadWholeAndCut", Form::Stream, Hex("90 01") + std::string(397, 'x') + '\0' + kAbcdStream,
                 {Rec({std::string(40, 'x')}), kAbcd}},
        ReadCase{"LengthWithLowByte1AAboveBuffer", Form::Stream,
                 Hex("1A 1B") + std::string(100, 'y') + std::string(0x1B1A - 102, '\0') + kAbcdStream,
                 {Rec({std::string(40, 'y')}), kAbcd}},
        ReadCase{"FewerThanSevenZeros", Form::Stream, Hex("0B 00 41 42 00 43 44 45 46 47 48") + kAbcdStream,
                 {Rec({"AB", "CDEFGH"}), kAbcd}},
        ReadCase{"FieldBeyondFortyKeepsForty", Form::Stream, Hex("36 00") + std::string(45, 'z') + std::string(7, '\0'),
                 {Rec({std::string(40, 'z')})}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.Name); });

// ---- Reading that loses nothing: a desktop file converted to the stream form ------------------

struct StreamCase {
  const char* Name;
  Form F;
  std::string Input;
  std::string Stream;  // what the local conversion writes
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.Name; }

class ConvertedToStream : public ::testing::TestWithParam<StreamCase> {};

// Goes on to the stream form because its length word and closing zeros show which byte ended up in
// which field, CRs and left-out zero bytes included.
TEST_P(ConvertedToStream, GivesTheseBytes) {
  const StreamCase& c = GetParam();
  EXPECT_EQ(Dump(WriteRecords(Form::Stream, ReadRecords(c.F, c.Input))), Dump(c.Stream)) << "input: " << Dump(c.Input);
}

// The rest of a Kanvero record behind a first line under test: six empty fields and the closing
// empty line.
const std::string kSixEmptyKanvero = Repeat("$\r\n", 6) + "\r\n";
const std::string kOnlyA = Hex("0A 00 61 00 00 00 00 00 00 00");  // the record a

// In the file with CR only between its lines, the CR is the first character of field three, so the
// quote behind it no longer opens a quoted field and stays as text: 0D 22 43 61 72 6C 22. For the
// zero bytes, thirty pairs of a and 0x00 are sixty bytes but thirty characters, and all of them
// must arrive: 2 + 2 + 30 + 7 = 41 = 0x29. Fifty such pairs are cut to forty characters, counted
// without the zeros.
INSTANTIATE_TEST_SUITE_P(
    Lossless, ConvertedToStream,
    ::testing::Values(
        // A lone CR keeps the character after it, wherever it stands.
        StreamCase{"DBaseCrStartingAField", Form::DBase, "a,\rb\r\n", Hex("0C 00 61 00 0D 62 00 00 00 00 00 00")},
        StreamCase{"DBaseCrOnlyLinesKeepTheirQuotes", Form::DBase, "\"Anna\",\"Bonn\",\r\"Carl\",\"Dorf\"\r\n",
                   Hex("1C 00 41 6E 6E 61 00 42 6F 6E 6E 00 0D 22 43 61 72 6C 22 00 44 6F 72 66 00 00 00 00")},
        StreamCase{"DBaseCrBeforeClosingQuote", Form::DBase, "\"a\r\",b\r\n", Hex("0C 00 61 0D 00 62 00 00 00 00 00 00")},
        StreamCase{"WordWorksCrBeforeComma", Form::WordWorks, "a\r,b\r\n", Hex("0C 00 61 0D 00 62 00 00 00 00 00 00")},
        StreamCase{"KanveroCrAfterBlanks", Form::Kanvero, " \rxy\r\n" + kSixEmptyKanvero,
                   Hex("0C 00 0D 78 79 00 00 00 00 00 00 00")},
        StreamCase{"LocoScriptCrBeforeFormFeed", Form::LocoScript, "a\r\x0C", Hex("0B 00 61 0D 00 00 00 00 00 00 00")},
        // CR LF is a line end also behind a CR.
        StreamCase{"LocoScriptCrBeforeLineEnd", Form::LocoScript, "x\r\r\ny\x0C", Hex("0C 00 78 0D 00 79 00 00 00 00 00 00")},
        StreamCase{"WordWorksCrBeforeLineEnd", Form::WordWorks, "x\r\r\ny\r\n",
                   Hex("0B 00 78 0D 00 00 00 00 00 00 00") + Hex("0A 00 79 00 00 00 00 00 00 00")},
        StreamCase{"DBaseCrBeforeLineEnd", Form::DBase, "x\r\r\ny\r\n",
                   Hex("0B 00 78 0D 00 00 00 00 00 00 00") + Hex("0A 00 79 00 00 00 00 00 00 00")},
        StreamCase{"KanveroCrBeforeLineEnd", Form::Kanvero, "x\r\r\n" + kSixEmptyKanvero, Hex("0B 00 78 0D 00 00 00 00 00 00 00")},
        // A 0x00 is left out as it is read: it uses up none of the 40 characters.
        StreamCase{"DBaseZerosKeepAllThirty", Form::DBase, "xx," + Repeat(std::string("a\0", 2), 30) + "\r\n",
                   Hex("29 00 78 78 00") + std::string(30, 'a') + std::string(6, '\0')},
        StreamCase{"KanveroZerosBeforeTheCut", Form::Kanvero, "\"" + Repeat(std::string("b\0", 2), 50) + "\"\r\n" + kSixEmptyKanvero,
                   Hex("31 00") + std::string(40, 'b') + std::string(7, '\0')},
        StreamCase{"DBaseZeroBeforeQuote", Form::DBase, std::string(" \0\"a,b\",c\r\n", 11),
                   Hex("0D 00 61 2C 62 00 63 00 00 00 00 00 00")},
        StreamCase{"KanveroZeroBesideDollar", Form::Kanvero, std::string("$\0\r\nx\r\n", 7) + Repeat("$\r\n", 5) + "\r\n",
                   Hex("0A 00 00 78 00 00 00 00 00 00")},
        // A record cut short by the end that holds only blanks and CRs is no address; a complete
        // line is one.
        StreamCase{"WordWorksTrailingBlank", Form::WordWorks, "a,b\r\n ", Hex("0B 00 61 00 62 00 00 00 00 00 00")},
        StreamCase{"LocoScriptTrailingBlankLine", Form::LocoScript, "a\r\n\x0C \r\n", kOnlyA},
        StreamCase{"DBaseTrailingBlankAndCr", Form::DBase, "a\r\n \r", kOnlyA},
        StreamCase{"KanveroTrailingBlanksAndCrs", Form::Kanvero, "a\r\n" + kSixEmptyKanvero + " \r \r", kOnlyA},
        StreamCase{"WordWorksTrailingTextAfterBlank", Form::WordWorks, "a\r\n b", kOnlyA + Hex("0B 00 20 62 00 00 00 00 00 00 00")},
        StreamCase{"WordWorksCompleteBlankLine", Form::WordWorks, "a\r\n \r\n", kOnlyA + Hex("0A 00 20 00 00 00 00 00 00 00")},
        StreamCase{"WordWorksCompleteEmptyLine", Form::WordWorks, "a\r\n\r\n", kOnlyA + Hex("09 00 00 00 00 00 00 00 00")}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.Name); });

// The end mark ends the stream whatever follows, and a false result leaves the record alone.
// The columns chosen before a send hold only through KeepColumns: a row has both or neither.
// (A test, not a static_assert: with the sanitizers gcc cannot compare function addresses in a
// constant expression.)
TEST(FormatRows, LookAtColumnsAndKeepColumnsComeTogether) {
  for (const TDesktopFormat& f : DesktopFormats())
    EXPECT_EQ(f.LookAtColumns == nullptr, f.KeepColumns == nullptr) << f.Keywords[0];
}

TEST(StreamReading, EndMarkGivesFalseAndLeavesRecord) {
  const std::string bytes = Hex("1A 1A") + kAbcdStream;
  DosFile f;
  DosOpenMemoryInput(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Gives the record a content that no input here contains, so that a reader which clears or half
  // fills it before returning false is noticed.
  TAddressRecord rec = Rec({"before"});
  EXPECT_FALSE(ReadNotepadRecord(f, rec));
  EXPECT_EQ(rec, Rec({"before"}));
  // The refused call used up the two fill bytes and no more, and left the file readable: the next
  // call starts at the length word behind them. The last call then returns false because the input
  // has really ended.
  EXPECT_TRUE(ReadNotepadRecord(f, rec));
  EXPECT_EQ(rec, kAbcd);
  EXPECT_FALSE(ReadNotepadRecord(f, rec));
}

// A record received into a buffer that still holds a longer one must not pick up its bytes.
TEST(StreamReading, UnpackStaysWithinLength) {
  TPackedRecord buf{};
  // Fills the buffer with digits up to the longest length. In a zeroed buffer a reader that
  // overran the length would find zeros and pass unnoticed.
  PackRecord(kFullForty, buf);
  const std::vector<std::pair<std::string, TAddressRecord>> cases = {
      {Hex("04 00 5A 00"), Rec({"Z"})},
      {Hex("05 00 5A 00 59"), Rec({"Z", "Y"})},
      {Hex("02 00"), kEmpty},
      {Hex("00 00"), kEmpty},
  };
  for (const auto& [head, expected] : cases) {
    // Overwrites only the head. After 05 00 5A 00 59 the next byte is still the digit 3 of the old
    // record, so a search for the closing zero that ignores the length would give "Y3456..." in
    // place of "Y". In the 00 00 case the length is smaller than its own two bytes, so subtracting
    // them without a check would go below zero.
    std::copy(head.begin(), head.end(), buf.begin());
    TAddressRecord rec;
    UnpackRecord(buf, rec);
    EXPECT_EQ(Dump({rec}), Dump({expected})) << Dump(head);
  }
}

// A 0x00 read from a desktop file cannot travel inside a field: it would split the field and
// shift the rest of the address by one.
TEST(StreamWriting, ZeroByteInAFieldIsLeftOut) {
  TPackedRecord buf{};
  PackRecord(Rec({std::string("A\0B", 3), "C"}), buf);
  // The low byte of the length is enough as the end of the range, since the record is only 2 + 2 +
  // 1 + 7 = 12 bytes long. The length must count the two characters left, not the three given.
  EXPECT_EQ(Dump(std::string(buf.begin(), buf.begin() + buf[0])), Dump(Hex("0C 00 41 42 00 43 00 00 00 00 00 00")));
  TAddressRecord back;
  UnpackRecord(buf, back);
  EXPECT_EQ(back, Rec({"AB", "C"}));
}

// ---- Round trips --------------------------------------------------------------------------------

class RoundTrip : public ::testing::TestWithParam<Form> {};

TEST_P(RoundTrip, RandomRecordsComeBackUnchanged) {
  // A fixed seed for each form: the records differ between the forms but are the same in each run,
  // so a failure can be repeated.
  std::mt19937 random(20260 + int(GetParam()));
  const std::vector<TAddressRecord> records = RandomRecords(GetParam(), 300, random);
  const std::vector<TAddressRecord> back = ReadRecords(GetParam(), WriteRecords(GetParam(), records));
  // Stops the test on a wrong count, because the loop below indexes back by the positions of
  // records.
  ASSERT_EQ(back.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(Dump({back[i]}), Dump({records[i]})) << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(Forms, RoundTrip, ::testing::ValuesIn(AllForms()),
                         [](const ::testing::TestParamInfo<Form>& info) { return FormName(info.param); });

// Length words whose low byte is the fill byte are records like any other.
TEST(StreamRoundTrip, LengthsWithLowByte1A) {
  // The first record is 26 bytes long, so the second one's length word stands at offset 26, where
  // it is checked below. The third has fill bytes as its text, which must not end the stream
  // because they do not stand where a length word is expected.
  const std::vector<TAddressRecord> records = {
      Rec({"ABCDEFGHIJKLMNOPQ"}),                                                           // L = 26
      Rec({kForty, kForty, kForty, kForty, kForty, kForty, kForty.substr(0, 33)}),          // L = 282
      Rec({"\x1A\x1A", "\x1A"}),                                                            // L = 12
  };
  const std::string bytes = WriteRecords(Form::Stream, records);
  EXPECT_EQ(bytes.substr(0, 2), Hex("1A 00"));
  EXPECT_EQ(bytes.substr(26, 2), Hex("1A 01"));
  EXPECT_EQ(Dump(ReadRecords(Form::Stream, bytes)), Dump(records));
}

// ---- The kind check -------------------------------------------------------------------------

// CSV by any leading part of its keyword, in any case; "C" is no leading part of another one.
TEST(KindCheck, CsvByItsKeywordAndItsLeadingParts) {
  for (const char* word : {"c", "Cs", "CSV", "csv"}) EXPECT_EQ(KeywordToConversion(word), cvCsv) << word;
  // A word longer than the keyword, one that skips a letter, and the name of an encoding: none of
  // them is a leading part of CSV.
  for (const char* word : {"CSVX", "CV", "UTF8"}) EXPECT_EQ(KeywordToConversion(word), cvUnknown) << word;
}

TEST(KindCheck, NoDesktopKindEndsWith98BeforeAnyByte) {
  const std::string input = "a,b\r\n";
  // Includes a value outside the named kinds, since an enum variable can hold one and it has to
  // end in the same stop.
  for (TConversion kind : {cvUnknown, cvText, kNoDesktopKind, TConversion(255)}) {
    HaltCatcher catcher;
    std::vector<uint8_t> out;
    DosFile w;
    DosOpenMemoryOutput(w, &out);
    try {
      WriteDesktopRecord(w, kAbC, kind);
      // Reached only if the call returns. It records the failure without leaving the test, so the
      // checks below and the other kinds still run.
      ADD_FAILURE() << "writing went on with kind " << int(kind);
    } catch (const HaltCaught& h) {
      EXPECT_EQ(h.Code, 98);
    }
    EXPECT_TRUE(out.empty());

    DosFile r;
    DosOpenMemoryInput(r, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    TAddressRecord rec;
    try {
      ReadDesktopRecord(r, rec, kind);
      ADD_FAILURE() << "reading went on with kind " << int(kind);
    } catch (const HaltCaught& h) {
      EXPECT_EQ(h.Code, 98);
    }
    // The kind has to be judged before the first read: the position is still at the start of the
    // input.
    EXPECT_EQ(r.Pos, 0u);
  }
}

}  // namespace
