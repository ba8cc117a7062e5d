// vCards through the built binary: a phone's cards converted and sent to the simulated Notepad,
// the Notepad's book as vCards that Python's vobject reads and that come back byte for byte, and a
// vCard given as another kind refused before anything is written or sent. "\x.." bytes in
// records are code page 437; the expected standard error is UTF-8.
#include <gtest/gtest.h>

#include "address_test_support.h"
#include "support.h"

namespace {

std::string Fixture(const std::string& name) { return SourceDir() + "/tests/address/vcard_fixtures/" + name; }

// The program's settings directory lies in `dir`, so that no choice kept by the user counts.
RunOptions Options(const TempDir& dir) {
  RunOptions options;
  options.Cwd = dir.Path();
  options.Env = {"XDG_CONFIG_HOME=" + dir.File("config")};
  options.Unset = {"VESKA_COM1", "VESKA_CSV_SPALTEN", "VESKA_CSV_TRENNZEICHEN"};
  return options;
}

RunResult RunVeska(const TempDir& dir, const std::vector<std::string>& args) {
  return RunProgram(VeskaBinary(), args, Options(dir));
}

const std::vector<TAddressRecord> kGoogleBook = {
    Rec({"J\x81rgen Wei\xE1", "Wei\xE1 & Partner", "Gro\xE1" "e Bergstra\xE1" "e 7", "22767 Hamburg", "0171 2345678",
         "j.weiss@firma.example", "Kennt Anna aus dem Verein, trifft sich m"}),
    Rec({"Eva Klein", "", "", "", "+43 1 234567", "", ""}),
};

TEST(VCardCommand, ConvertsAPhonesCardsAndNamesWhatItLeftOut) {
  TempDir dir;
  const RunResult run = RunVeska(dir, {Fixture("google_3.0.vcf"), "ADR.NPD", "VCARD"});
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_EQ(Dump(ReadRecords(Form::Stream, ReadFileBytes(dir.File("ADR.NPD")))), Dump(kGoogleBook));
  EXPECT_NE(run.Err.find("Vorschlag f\xC3\xBCr vCard"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("TEL;HOME (1 Adresse)"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("CATEGORIES"), std::string::npos) << run.Err;
}

TEST(VCardCommand, SendsCardsToTheNotepad) {
  if (!FileExistsOnHost(NotepadSimBinary())) GTEST_SKIP() << "tools/notepad-sim is not built";
  TempDir dir;
  RunOptions options = Options(dir);
  const RunResult run =
      RunProgram(NotepadSimBinary(),
                 {"--receive", dir.File("got.npd"), "--timeout", "60", "--", VeskaBinary(), Fixture("google_3.0.vcf"),
                  "COM1", "VCARD"},
                 options);
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("Die Datei wurde komplett gesendet !"), std::string::npos) << run.Out;
  const std::string stream = WriteRecords(Form::Stream, kGoogleBook);
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("got.npd")).substr(0, stream.size() + 2)), Dump(stream + "\x1A\x1A"));
}

const char* const kVobjectNames = R"(
import sys, vobject
text = open(sys.argv[1], encoding='utf-8', newline='').read()
assert '\n' not in text.replace('\r\n', ''), 'a line ends without CR'
print('|'.join(card.fn.value for card in vobject.readComponents(text, validate=True)))
)";

TEST(VCardCommand, TheNotepadsBookGoesToVCardsAndBackByteForByte) {
  TempDir dir;
  const std::vector<TAddressRecord> book = {
      Rec({"J\x81rgen M\x81ller", "M\x81ller & S\x94hne", "Hauptstra\xE1" "e 5", "10115 Berlin", "+49 30 123",
           "jm@example.org", "Notiz; mit, Zeichen"}),
      Rec({"Firma Nord", "Firma Nord", "Kai 1", "24103 Kiel", "0431 1", "", ""}),
      Rec({}),
      Rec({std::string(40, '\x84'), "", "", "", "", "", std::string(40, 'x')}),
  };
  const std::string stream = WriteRecords(Form::Stream, book);
  WriteFileBytes(dir.File("ADR.NPD"), stream);
  const RunResult out = RunVeska(dir, {"ADR.NPD", "KONTAKTE.VCF", "VCARD"});
  ASSERT_EQ(out.ExitCode, 0) << out.Out << out.Err;
  const RunResult back = RunVeska(dir, {"KONTAKTE.VCF", "BACK.NPD", "VCARD"});
  ASSERT_EQ(back.ExitCode, 0) << back.Out << back.Err;
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("BACK.NPD"))), Dump(stream));
  const std::string python = PythonWithModule("vobject");
  if (python.empty()) GTEST_SKIP() << "python3 with python3-vobject is not installed";
  const RunResult read = RunProgram(python, {"-c", kVobjectNames, dir.File("KONTAKTE.VCF")});
  EXPECT_EQ(read.ExitCode, 0) << read.Out << read.Err;
  std::string fortyAe;
  for (int i = 0; i < 40; ++i) fortyAe += "ä";
  EXPECT_EQ(read.Out, "Jürgen Müller|Firma Nord||" + fortyAe + "\n");
}

// Each kind but VCARD refuses a vCard, locally and before a send, and makes no output.
TEST(VCardCommand, AVCardGivenAsAnotherKindIsRefusedWithTheKindThatReadsIt) {
  for (const TDesktopFormat& format : DesktopFormats()) {
    if (format.Kind == cvVCard) continue;
    SCOPED_TRACE(format.Keywords[0]);
    TempDir dir;
    WriteFileBytes(dir.File("KONTAKTE.CSV"), ReadFileBytes(Fixture("android_2.1.vcf")));
    const RunResult run = RunVeska(dir, {"KONTAKTE.CSV", "ADR.NPD", format.Keywords[0]});
    EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("Fehler: Diese Datei liest eine andere Umwandlungsart: VCARD"), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("BEGIN:VCARD"), std::string::npos) << run.Err;
    EXPECT_FALSE(FileExistsOnHost(dir.File("ADR.NPD")));
  }
}

}  // namespace
