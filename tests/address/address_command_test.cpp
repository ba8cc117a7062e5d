// Local conversions, run as the built binary: the input's second byte picks the direction, the
// keyword the desktop format; a conversion that works prints nothing after the banner.
#include <gtest/gtest.h>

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
    for (TAddressRecord& rec : book)
      for (std::string& field : rec.Fields) std::erase(field, '"');
  return book;
}

struct Conversion {
  const char* Name;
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
  WriteFileBytes(dir.File(c.DeskFile), WriteRecords(c.Desktop, book) + "\x1A" + WriteRecords(c.Desktop, book));
  RunResult r = RunVeska(dir, {c.DeskFile, c.NpdFile, c.Keyword});
  EXPECT_EQ(r.Out, kBanner);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Dump(ReadFileBytes(dir.File(c.NpdFile))), Dump(WriteRecords(Form::Stream, book)));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LocalConversion,
    ::testing::Values(Conversion{"DBase", Form::DBase, "DBASE", "ADR.DBF", "ADR.NPD"},
                      Conversion{"WordWorks", Form::WordWorks, "WORD", "ADR.TXT", "ADR.NPD"},
                      Conversion{"Works", Form::WordWorks, "works", "adr.wrk", "adr.npd"},
                      Conversion{"LocoScript", Form::LocoScript, "loco", "adr.loc", "adr.npd"},
                      Conversion{"Kanvero", Form::Kanvero, "k", "ADR.KAN", "ADR.NPD"}),
    [](const ::testing::TestParamInfo<Conversion>& info) { return std::string(info.param.Name); });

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

}  // namespace
