// Address book transfers end to end: the built binary on a pty against the simulated Notepad
// (tools/notepad-sim), which sends an address stream or stores the stream it receives.
#include <gtest/gtest.h>

#include "address_test_support.h"
#include "support.h"

namespace {

const std::string kBanner =
    "************************ VESKA.EXE 1.0 - für Notepad ************************\n"
    "****** (C) 2026 VESKA-Werkstatt, geschrieben von den VESKA-Entwicklern ******\n"
    "\n";
const std::string kReceived = kBanner + "Die Datei wurde komplett empfangen !\n";
const std::string kSent = kBanner + "Die Datei wurde komplett gesendet !\n";

constexpr size_t kBlockSize = 128;

bool HaveNotepadSimBinary() { return FileExistsOnHost(NotepadSimBinary()); }

#define REQUIRE_NOTEPAD_SIM() \
  if (!HaveNotepadSimBinary()) GTEST_SKIP() << "tools/notepad-sim is not built: " << NotepadSimBinary()

// notepad-sim in `role` with `file`, running veska with `args` on the pty as COM1.
RunResult WithNotepad(const TempDir& dir, const std::string& role, const std::string& file,
                      const std::vector<std::string>& args) {
  std::vector<std::string> all = {role, dir.File(file), "--timeout", "60", "--", VeskaBinary()};
  all.insert(all.end(), args.begin(), args.end());
  RunOptions options;
  options.Cwd = dir.Path();
  options.Unset = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
  return RunProgram(NotepadSimBinary(), all, options);
}

std::string FilledToBlocks(std::string stream) {
  stream.resize((stream.size() + kBlockSize - 1) / kBlockSize * kBlockSize, '\x1A');
  return stream;
}

// An address book with a first record of length 26, umlauts, an empty address, full fields and
// both quote characters; for dBase without the double quote that its texts cannot hold.
std::vector<TAddressRecord> Book(Form form) {
  std::vector<TAddressRecord> book = {
      Rec({"Anna", "Berg", "Weg 1", "Ulm", "", "", "7"}),
      Rec({"J\x81rgen M\x94" "ller", "Stra\xE1" "e 5", "", "", "", "", "0171 555"}),
      Rec({}),
      Rec({std::string(40, 'x'), std::string(40, 'y'), std::string(40, 'z'), std::string(40, 'w'),
           std::string(40, 'v'), std::string(40, 'u'), std::string(40, 't')}),
      Rec({"O'Neil", "Firma \"Alt\"", "", "", "", "", "$"}),
  };
  if (form == Form::DBase)
    for (TAddressRecord& rec : book) EraseQuotes(rec);
  return book;
}

struct Kind {
  Form Desktop;
  const char* Keyword;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << FormName(k.Desktop); }

// Every format of the table, by its first keyword.
std::vector<Kind> AllKinds() {
  std::vector<Kind> kinds;
  for (const TDesktopFormat& f : DesktopFormats()) kinds.push_back({Form(f.Kind), f.Keywords[0]});
  return kinds;
}

class OverTheLine : public ::testing::TestWithParam<Kind> {};

TEST_P(OverTheLine, ReceivesAddressBookIntoDesktopFile) {
  REQUIRE_NOTEPAD_SIM();
  const Kind& k = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("book.npd"), WriteRecords(Form::Stream, Book(k.Desktop)));
  RunResult r = WithNotepad(dir, "--send", "book.npd", {"COM1", "ADR.OUT", k.Keyword});
  EXPECT_EQ(r.Out, kReceived) << r.Err;
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("ADR.OUT"))), Dump(WriteRecords(k.Desktop, Book(k.Desktop))));
}

TEST_P(OverTheLine, SendsDesktopFileAsAddressStream) {
  REQUIRE_NOTEPAD_SIM();
  const Kind& k = GetParam();
  TempDir dir;
  // The code page 437 formats end at 0x1A; in CSV it is text, and the file ends where it ends.
  const bool endMark = FindDesktopFormat(FormKind(k.Desktop))->AtInputEnd == nullptr;
  WriteFileBytes(dir.File("ADR.IN"), WriteRecords(k.Desktop, Book(k.Desktop)) + (endMark ? "\x1A" "after the end mark" : ""));
  RunResult r = WithNotepad(dir, "--receive", "got.npd", {"ADR.IN", "COM1", k.Keyword});
  EXPECT_EQ(r.Out, kSent) << r.Err;
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("got.npd"))), Dump(FilledToBlocks(WriteRecords(Form::Stream, Book(k.Desktop)))));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OverTheLine, ::testing::ValuesIn(AllKinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) { return FormName(info.param.Desktop); });

// The Notepad's book into a Kanvero file, and that file back to the Notepad, record for record.
TEST(OverTheLineKanvero, ThereAndBack) {
  REQUIRE_NOTEPAD_SIM();
  TempDir dir;
  const std::string stream = WriteRecords(Form::Stream, Book(Form::Kanvero));
  WriteFileBytes(dir.File("book.npd"), stream);
  RunResult there = WithNotepad(dir, "--send", "book.npd", {"COM1", "ADR.KAN", "KANVERO"});
  ASSERT_EQ(there.Out, kReceived) << there.Err;
  RunResult back = WithNotepad(dir, "--receive", "back.npd", {"ADR.KAN", "COM1", "KANVERO"});
  EXPECT_EQ(back.Out, kSent) << back.Err;
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("back.npd"))), Dump(FilledToBlocks(stream)));
}

// What a send tells on standard error before and after the transfer: a hint about a code page
// 437 format's file in UTF-8, the number of characters of a CSV file that code page 437 lacks.
// The Notepad gets the records as ever.
TEST(OverTheLineNotes, ASendTellsWhatTheFileHoldsOnStandardError) {
  REQUIRE_NOTEPAD_SIM();
  struct Case {
    const char* Keyword;
    std::string File;
    std::vector<TAddressRecord> Sent;
    std::string Err;
  };
  const Case cases[] = {
      {"DBASE", "\"M\xC3\xBCller\",\"Ulm\"\r\n", {Rec({"M\xC3\xBCller", "Ulm"})},
       "Hinweis: ADR.IN enthält Text in UTF-8.\n"
       "Der Notepad erwartet Codepage 437; die Umwandlungsart CSV liest UTF-8 und UTF-16.\n"},
      {"CSV", "M\xC3\xBCller,5 \xE4\xB8\xAD\r\n", {Rec({"M\x81ller", "5 ?"})},
       "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch ? ersetzt.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keyword);
    TempDir dir;
    WriteFileBytes(dir.File("ADR.IN"), c.File);
    RunResult r = WithNotepad(dir, "--receive", "got.npd", {"ADR.IN", "COM1", c.Keyword});
    EXPECT_EQ(r.Out, kSent) << r.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(Dump(ReadFileBytes(dir.File("got.npd"))), Dump(FilledToBlocks(WriteRecords(Form::Stream, c.Sent))));
  }
}

// A book without a single address still gives a CSV file with its header line.
TEST(OverTheLineCsv, AnEmptyBookGivesTheHeaderLine) {
  REQUIRE_NOTEPAD_SIM();
  TempDir dir;
  WriteFileBytes(dir.File("empty.npd"), Hex("1A 1A"));
  WriteFileBytes(dir.File("ADR.CSV"), "what the file held before");
  RunResult r = WithNotepad(dir, "--send", "empty.npd", {"COM1", "ADR.CSV", "CSV"});
  EXPECT_EQ(r.Out, kReceived) << r.Err;
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("ADR.CSV")), "Feld 1,Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7\r\n");
}

// Records of `count` times the length `length` (field 1 carries the rest).
std::vector<TAddressRecord> RecordsOfLength(size_t count, size_t length) {
  return std::vector<TAddressRecord>(count, Rec({std::string(length - 9, 'r')}));
}

struct StreamCase {
  const char* Name;
  std::string Stream;  // what the Notepad sends, filled up by its last block
  std::vector<TAddressRecord> Expected;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.Name; }

class ReceivedStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReceivedStream, GivesTheseRecords) {
  REQUIRE_NOTEPAD_SIM();
  const StreamCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("stream.npd"), c.Stream);
  RunResult r = WithNotepad(dir, "--send", "stream.npd", {"COM1", "adr.txt", "word"});
  EXPECT_EQ(r.Out, kReceived) << r.Err;
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("adr.txt"))), Dump(WriteRecords(Form::WordWorks, c.Expected)));
}

const std::string kWordRecord = WriteRecords(Form::Stream, {Rec({"Ende", "gut"})});

INSTANTIATE_TEST_SUITE_P(
    Edges, ReceivedStream,
    ::testing::Values(
        // 8 records of 32 bytes fill two blocks exactly: the stream ends without fill bytes.
        StreamCase{"EndsAtBlockBoundary", WriteRecords(Form::Stream, RecordsOfLength(8, 32)), RecordsOfLength(8, 32)},
        // 5 records of 25 bytes leave 3 fill bytes: an end mark, then a lone 0x1A.
        StreamCase{"OddNumberOfFillBytes", WriteRecords(Form::Stream, RecordsOfLength(5, 25)), RecordsOfLength(5, 25)},
        StreamCase{"LengthTwentySix", WriteRecords(Form::Stream, RecordsOfLength(3, 26)) + kWordRecord,
                   [] {
                     auto r = RecordsOfLength(3, 26);
                     r.push_back(Rec({"Ende", "gut"}));
                     return r;
                   }()},
        // L = 400 is read whole across the block boundary; the text keeps its first 40 bytes.
        StreamCase{"LengthAboveBuffer", Hex("90 01") + std::string(397, 'x') + '\0' + kWordRecord,
                   {Rec({std::string(40, 'x')}), Rec({"Ende", "gut"})}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.Name); });

}  // namespace
