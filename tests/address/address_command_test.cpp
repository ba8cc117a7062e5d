// Local conversions, run as the built binary: the input's second byte picks the direction, the
// keyword the desktop format; a conversion that works prints nothing after the banner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "address_test_support.h"
#include "support.h"

namespace {

const std::string kBanner =
    "************************ VESKA.EXE 1.0 - für Notepad ************************\n"
    "****** (C) 2026 VESKA-Werkstatt, geschrieben von den VESKA-Entwicklern ******\n"
    "\n";

// An address book with the cases that matter on the way through a file: a first record of
// length 26 (its length word starts 1A 00), umlauts, an empty address, full fields, both quotes.
const std::vector<TAddressRecord> kBook = {
    Rec({"Anna", "Berg", "Weg 1", "Ulm", "", "", "7"}),  // L = 9 + 17 = 26
    Rec({"J\x81rgen M\x94" "ller", "Stra\xE1" "e 5", "", "", "", "", "0171 555"}),
    Rec({}),
    Rec({std::string(40, 'x'), std::string(40, 'y'), std::string(40, 'z'), std::string(40, 'w'),
         std::string(40, 'v'), std::string(40, 'u'), std::string(40, 't')}),
    Rec({"O'Neil", "Firma \"Alt\"", "", "", "", "", "$"}),
};

// The book as each desktop form carries it unchanged: a dBase text cannot hold a double quote.
std::vector<TAddressRecord> BookFor(Form form) {
  std::vector<TAddressRecord> book = kBook;
  if (form == Form::DBase)
    for (TAddressRecord& rec : book) EraseQuotes(rec);
  return book;
}

struct Conversion {
  std::string Name;
  Form Desktop;
  std::string Keyword;   // as the user types it
  std::string DeskFile;  // the desktop file's name
  std::string NpdFile;   // the Notepad-format file's name
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.Name; }

RunResult RunVeska(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.Cwd = dir.Path();
  options.Unset = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
  return RunProgram(VeskaBinary(), args, options);
}

class LocalConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(LocalConversion, NotepadFileToDesktopFile) {
  const Conversion& c = GetParam();
  const std::vector<TAddressRecord> book = BookFor(c.Desktop);
  const std::string stream = WriteRecords(Form::Stream, book);
  ASSERT_EQ(stream.substr(0, 2), std::string("\x1A\x00", 2));
  // As written by a local conversion, and as received without conversion (odd and even fill).
  for (const std::string& tail : {std::string(), std::string(3, '\x1A'), std::string(84, '\x1A')}) {
    TempDir dir;
    WriteFileBytes(dir.File(c.NpdFile), stream + tail);
    RunResult r = RunVeska(dir, {c.NpdFile, c.DeskFile, c.Keyword});
    EXPECT_EQ(r.Out, kBanner);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Dump(ReadFileBytes(dir.File(c.DeskFile))), Dump(WriteRecords(c.Desktop, book)))
        << "fill bytes: " << tail.size();
  }
}

TEST_P(LocalConversion, DesktopFileToNotepadFile) {
  const Conversion& c = GetParam();
  const std::vector<TAddressRecord> book = BookFor(c.Desktop);
  TempDir dir;
  // What a DOS editor leaves: the 0x1A end mark, and something behind it that is never read.
  // In CSV 0x1A is text: the file ends where it ends.
  const bool endMark = FindDesktopFormat(FormKind(c.Desktop))->AtInputEnd == nullptr;
  WriteFileBytes(dir.File(c.DeskFile),
                 WriteRecords(c.Desktop, book) + (endMark ? "\x1A" + WriteRecords(c.Desktop, book) : ""));
  RunResult r = RunVeska(dir, {c.DeskFile, c.NpdFile, c.Keyword});
  EXPECT_EQ(r.Out, kBanner);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Dump(ReadFileBytes(dir.File(c.NpdFile))), Dump(WriteRecords(Form::Stream, book)));
}

// Where two files first differ, for a message that does not print half a megabyte.
std::string FirstDifference(const std::string& got, const std::string& expected) {
  const auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size()) + ", first difference at " +
         std::to_string(g - got.begin());
}

// A book several times the size of the file buffers, both ways: the records that end near a
// buffer's end come out as those far from it (a line or packed record is put together in the
// write buffer itself where it has the room, else apart and handed over).
TEST_P(LocalConversion, BookLargerThanTheFileBuffers) {
  const Conversion& c = GetParam();
  std::mt19937 random(4711);
  const std::vector<TAddressRecord> book = RandomRecords(c.Desktop, 4000, random);
  const std::string stream = WriteRecords(Form::Stream, book);
  const std::string desktop = WriteRecords(c.Desktop, book);
  ASSERT_GT(stream.size(), 4u * 64 * 1024);
  TempDir dir;
  WriteFileBytes(dir.File(c.NpdFile), stream);
  RunResult r = RunVeska(dir, {c.NpdFile, c.DeskFile, c.Keyword});
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  const std::string written = ReadFileBytes(dir.File(c.DeskFile));
  EXPECT_TRUE(written == desktop) << FirstDifference(written, desktop);
  r = RunVeska(dir, {c.DeskFile, "back.npd", c.Keyword});
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  const std::string back = ReadFileBytes(dir.File("back.npd"));
  EXPECT_TRUE(back == stream) << FirstDifference(back, stream);
}

// Every format of the table by its keyword, and the other ways of typing one.
std::vector<Conversion> LocalConversions() {
  std::vector<Conversion> cases;
  for (Form form : DesktopForms())
    cases.push_back({FormName(form), form, FindDesktopFormat(FormKind(form))->Keywords[0], "ADR.DAT", "ADR.NPD"});
  const Conversion typed[] = {{"DBaseNamedDbf", Form::DBase, "DBASE", "ADR.DBF", "ADR.NPD"},
                              {"Works", Form::WordWorks, "works", "adr.wrk", "adr.npd"},
                              {"LocoScriptAbbreviated", Form::LocoScript, "loco", "adr.loc", "adr.npd"},
                              {"KanveroAbbreviated", Form::Kanvero, "k", "ADR.KAN", "ADR.NPD"},
                              {"CsvAbbreviated", Form::Csv, "c", "adr.csv", "adr.npd"}};
  cases.insert(cases.end(), std::begin(typed), std::end(typed));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocalConversion, ::testing::ValuesIn(LocalConversions()),
                         [](const ::testing::TestParamInfo<Conversion>& info) { return info.param.Name; });

// A desktop file that is only trailing white space gives an empty Notepad file, not empty
// addresses; an empty line inside a dBase file still is an address of its own.
TEST(LocalConversionEdges, TrailingWhiteSpaceMakesNoAddress) {
  struct Case {
    const char* Keyword;
    std::string Input;
    std::vector<TAddressRecord> Expected;
  };
  const Case cases[] = {
      {"LOCOSCRIPT", "Anna\r\nBerg\x0C\r\n", {Rec({"Anna", "Berg"})}},
      {"KANVERO", "\"Anna\"\r\n$\r\n$\r\n$\r\n$\r\n$\r\n$\r\n\r\n\r\n\r\n", {Rec({"Anna"})}},
      {"DBASE", "\"Anna\",\r\n\r\n\"Berg\",\r\n   ", {Rec({"Anna"}), Rec({}), Rec({"Berg"})}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("in.txt"), c.Input);
    RunResult r = RunVeska(dir, {"in.txt", "out.npd", c.Keyword});
    EXPECT_EQ(r.Out, kBanner);
    EXPECT_EQ(Dump(ReadFileBytes(dir.File("out.npd"))), Dump(WriteRecords(Form::Stream, c.Expected))) << c.Keyword;
  }
}

// A conversion whose output cannot be written does not end silently.
TEST(LocalConversionEdges, WriteFailureIsAnInputOutputErrorStop) {
  TempDir dir;
  WriteFileBytes(dir.File("adr.npd"), WriteRecords(Form::Stream, kBook));
  RunResult r = RunVeska(dir, {"adr.npd", "/dev/full", "dbase"});
  EXPECT_EQ(r.ExitCode, 101);
  EXPECT_NE(r.Out.find("Runtime error 101 at "), std::string::npos) << r.Out;
}

// ---- CSV for today's programs --------------------------------------------------------------

// The rows as Python's csv module reads the file strictly as UTF-8: fields separated by U+001F,
// rows ended by U+001E.
const char* const kPythonRows = R"(
import csv, sys
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    sys.stdout.write(''.join('\x1f'.join(row) + '\x1e' for row in csv.reader(f)))
)";

// The Notepad's book to CSV, as a spreadsheet reads it, and back to the very same bytes.
TEST(CsvConversion, ASpreadsheetReadsTheUmlautsAndTheBookComesBackByteForByte) {
  const std::string python = FindOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const std::vector<TAddressRecord> book = {
      Rec({"J\x81rgen M\x94" "ller", "Gro\xE1" "e Stra\xE1" "e 5", "53111 Bonn", "\x8E" "rztin, Dr.", "", "\"Chef\"", "Tel. \x9B 5"}),
      Rec({}),
      Rec({"\x99" "zt\x81rk", "Zeile 1\r\nZeile 2", " ", "", "", "", "\x1A"}),
  };
  TempDir dir;
  const std::string stream = WriteRecords(Form::Stream, book);
  WriteFileBytes(dir.File("ADR.NPD"), stream);
  RunResult there = RunVeska(dir, {"ADR.NPD", "ADR.CSV", "CSV"});
  EXPECT_EQ(there.Out, kBanner);
  EXPECT_EQ(there.Err, "");
  ASSERT_EQ(there.ExitCode, 0);

  const RunResult rows = RunProgram(python, {"-c", kPythonRows, dir.File("ADR.CSV")});
  ASSERT_EQ(rows.ExitCode, 0) << rows.Err;
  EXPECT_EQ(rows.Out,
            "Feld 1\x1f" "Feld 2\x1f" "Feld 3\x1f" "Feld 4\x1f" "Feld 5\x1f" "Feld 6\x1f" "Feld 7\x1e"
            "Jürgen Möller\x1fGroße Straße 5\x1f" "53111 Bonn\x1fÄrztin, Dr.\x1f\x1f\"Chef\"\x1fTel. ¢ 5\x1e"
            "\x1f\x1f\x1f\x1f\x1f\x1f\x1e"
            "Öztürk\x1fZeile 1\r\nZeile 2\x1f \x1f\x1f\x1f\x1f\x1a\x1e");

  RunResult back = RunVeska(dir, {"ADR.CSV", "BACK.NPD", "CSV"});
  EXPECT_EQ(back.Out, kBanner);
  EXPECT_EQ(back.Err, "");
  EXPECT_EQ(back.ExitCode, 0);
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("BACK.NPD"))), Dump(stream));
}

// Characters that code page 437 lacks become the nearest it has, or "?" where nothing is near;
// both numbers are told on standard error.
TEST(CsvConversion, CharactersWithoutACodePage437ByteAreCountedOnStandardError) {
  struct Case {
    const char* Csv;  // UTF-8
    std::vector<TAddressRecord> Expected;
    const char* Err;
  };
  const Case cases[] = {
      {"M\xC3\xBCller,5 \xE4\xB8\xAD\r\n", {Rec({"M\x81ller", "5 ?"})},
       "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch ? ersetzt.\n"},
      {"\xE2\x82\xAC,\xC5\x81\xC3\xB3" "d\xC5\xBA\r\n\xE4\xB8\xAD\r\n", {Rec({"EUR", "L\xA2" "dz"}), Rec({"?"})},
       "Hinweis: 3 Zeichen gibt es in Codepage 437 nicht; sie wurden durch das n\xC3\xA4" "chste ersetzt (einen "
       "Buchstaben ohne Akzent, EUR f\xC3\xBCr das Euro-Zeichen).\n"
       "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch ? ersetzt.\n"},
      {"M\xC3\xBCller\r\n", {Rec({"M\x81ller"})}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Csv);
    TempDir dir;
    WriteFileBytes(dir.File("IN.CSV"), c.Csv);
    RunResult r = RunVeska(dir, {"IN.CSV", "OUT.NPD", "CSV"});
    EXPECT_EQ(r.Out, kBanner);
    EXPECT_EQ(r.Err, c.Err);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Dump(ReadFileBytes(dir.File("OUT.NPD"))), Dump(WriteRecords(Form::Stream, c.Expected)));
  }
}

// ---- Hints about the encoding of a desktop file -----------------------------------------------

const std::string kAdvice = "Der Notepad erwartet Codepage 437; die Umwandlungsart CSV liest UTF-8 und UTF-16.\n";

struct HintCase {
  std::string Name;
  std::string Keyword;
  Form Desktop;
  std::string Input;
  std::string Err;  // standard error, UTF-8
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.Name; }

// What the conversion gives without any hint: the input's second byte picks the direction.
std::string ConvertedAsEver(const HintCase& c) {
  if (uint8_t(c.Input[1]) <= 2) return WriteRecords(c.Desktop, ReadRecords(Form::Stream, c.Input));
  return WriteRecords(Form::Stream, ReadRecords(c.Desktop, c.Input));
}

class EncodingHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(EncodingHint, IsToldOnStandardErrorAndTheFileConvertsAsEver) {
  const HintCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("IN.TXT"), c.Input);
  RunResult r = RunVeska(dir, {"IN.TXT", "OUT.TXT", c.Keyword});
  EXPECT_EQ(r.Out, kBanner);
  EXPECT_EQ(r.Err, c.Err);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("OUT.TXT"))), Dump(ConvertedAsEver(c)));
}

const std::string kUtf8 = "Hinweis: IN.TXT enthält Text in UTF-8.\n" + kAdvice;
const std::string kUtf8Bom = "Hinweis: IN.TXT beginnt mit der Kennung von UTF-8 (BOM).\n" + kAdvice;
const std::string kUtf16 = "Hinweis: IN.TXT sieht nach Text in UTF-16 aus.\n" + kAdvice;

std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char ch : ascii) out += std::string{ch, '\0'};
  return out;
}

// Inputs that matter for some formats, then each format of the table with text in UTF-8 (told
// unless the format reads UTF-8) and with text in UTF-16 that is taken for the Notepad's form.
std::vector<HintCase> EncodingHintCases() {
  std::vector<HintCase> cases = {
      HintCase{"DBaseUtf8", "DBASE", Form::DBase, "\"M\xC3\xBCller\",\"Ulm\"\r\n", kUtf8},
      HintCase{"WordUtf8Bom", "WORD", Form::WordWorks, "\xEF\xBB\xBF" "Anna,Berg\r\n", kUtf8Bom},
      HintCase{"LocoScriptUtf8", "LOCO", Form::LocoScript, "Stra\xC3\x9F" "e\r\nUlm\x0C", kUtf8},
      HintCase{"KanveroUtf16Bom", "KANVERO", Form::Kanvero, "\xFF\xFE" + Utf16Le("\"Anna\"\r\n"), kUtf16},
      // Taken for a Notepad-format file by its second byte: converted that way, with the hint.
      HintCase{"DBaseUtf16TakenForNotepad", "DBASE", Form::DBase, Utf16Le("\"Anna\",\"Berg\"\r\n"), kUtf16},
      HintCase{"CsvUtf16TakenForNotepad", "CSV", Form::Csv, Utf16Le("Anna,Berg\r\n"), kUtf16},
      // Code page 437 text, and CSV that is UTF-8 as it should be: no hint.
      HintCase{"DBaseCp437", "DBASE", Form::DBase, "\"M\x81ller\",\"Stra\xE1" "e\"\r\n", ""},
      HintCase{"WordCp437LooksAlmostUtf8", "WORD", Form::WordWorks, "\xC3\xBC,\xC3" "A\r\n", ""},
      HintCase{"CsvUtf8", "CSV", Form::Csv, "M\xC3\xBCller,Ulm\r\n", ""}};
  for (Form form : DesktopForms()) {
    const TDesktopFormat& f = *FindDesktopFormat(FormKind(form));
    cases.push_back({"Each" + FormName(form) + "Utf8", f.Keywords[0], form, "M\xC3\xBCller\r\nUlm\r\n",
                     f.Encoding == teCp437 ? kUtf8 : ""});
    cases.push_back({"Each" + FormName(form) + "Utf16TakenForNotepad", f.Keywords[0], form,
                     Utf16Le("Anna\r\nBerg\r\n"), kUtf16});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodingHint, ::testing::ValuesIn(EncodingHintCases()),
                         [](const ::testing::TestParamInfo<HintCase>& info) { return info.param.Name; });

}  // namespace
