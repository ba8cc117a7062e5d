// One desktop kind into another in one call, run as the built binary: a fourth word names the
// kind written, the third the kind read; what it writes is what the two calls through a
// Notepad-format file write. A local conversion into a name that ends in another kind's
// extension says what the file holds.
#include <gtest/gtest.h>

#include <string>

#include "address_test_support.h"
#include "support.h"

namespace {

RunResult RunVeska(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.Cwd = dir.Path();
  options.Env = {"XDG_CONFIG_HOME=" + dir.File("config")};
  options.Unset = {"VESKA_COM1", "VESKA_CSV_SPALTEN", "VESKA_CSV_TRENNZEICHEN"};
  return RunProgram(VeskaBinary(), args, options);
}

// Free of every kind's marks (no quotes, separators or line ends), with an umlaut.
const std::vector<TAddressRecord> kBook = {
    Rec({"Anna Berg", "Berg GmbH", "Weg 1", "89073 Ulm", "0731 1", "anna@example.de", "Tennis"}),
    Rec({"J\x81rgen M\x81ller", "", "Hauptstra\xE1" "e 5", "50667 K\x94ln", "", "", "Chef"}),
};

std::string Keyword(Form form) { return FindDesktopFormat(FormKind(form))->Keywords[0]; }

TEST(KindToKind, WritesWhatTheTwoCallsThroughTheNotepadsFormWrite) {
  for (Form from : DesktopForms())
    for (Form to : DesktopForms()) {
      SCOPED_TRACE(Keyword(from) + " -> " + Keyword(to));
      TempDir dir;
      WriteFileBytes(dir.File("IN.TXT"), WriteRecords(from, kBook));
      const RunResult once = RunVeska(dir, {"IN.TXT", "OUT.TXT", Keyword(from), Keyword(to)});
      ASSERT_EQ(once.ExitCode, 0) << once.Out << once.Err;
      ASSERT_EQ(RunVeska(dir, {"IN.TXT", "BOOK.NPD", Keyword(from)}).ExitCode, 0);
      ASSERT_EQ(RunVeska(dir, {"BOOK.NPD", "TWICE.TXT", Keyword(to)}).ExitCode, 0);
      EXPECT_EQ(Dump(ReadFileBytes(dir.File("OUT.TXT"))), Dump(ReadFileBytes(dir.File("TWICE.TXT"))));
    }
}

// What was refused before stays refused where no local conversion of two kinds is meant, and
// nothing is written.
TEST(KindToKind, AFourthWordIsRefusedWhereItNamesNoKindOrALineTakesPart) {
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  const Case cases[] = {
      {{"IN.DBF", "OUT.CSV", "DBASE", "FOO"}, "Fehler: Diese Konvertierung ist unbekannt: FOO\n"},
      {{"IN.DBF", "OUT.CSV", "TEXT", "CSV"}, "Fehler: Diese Konvertierung ist unbekannt: TEXT\n"},
      {{"IN.DBF", "OUT.CSV", "DBASE", "TEXT"}, "Fehler: Diese Konvertierung ist unbekannt: TEXT\n"},
      {{"IN.DBF", "COM1", "DBASE", "CSV"}, "Fehler: Es wurden zuviele Argumente angegeben !\nZUVIEL: CSV \n"},
      {{"IN.DBF", "OUT.CSV", "DBASE", "CSV", "X"}, "Fehler: Es wurden zuviele Argumente angegeben !\nZUVIEL: CSV X \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TempDir dir;
    WriteFileBytes(dir.File("IN.DBF"), WriteRecords(Form::DBase, kBook));
    const RunResult run = RunVeska(dir, c.Args);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Out.find(c.Message), std::string::npos) << run.Out;
    EXPECT_FALSE(FileExistsOnHost(dir.File("OUT.CSV")));
  }
}

TEST(KindToKind, AnOutputNamedForAnotherKindIsToldWhatItHolds) {
  struct Case {
    const char* Name;
    Form Input;
    std::vector<std::string> Args;
    std::string Err;
  };
  const Case cases[] = {
      {"NotepadFormIntoACsvName", Form::DBase, {"IN.TXT", "ADR.CSV", "DBASE"},
       "Hinweis: ADR.CSV enthält die Adressen in der Form des Notepad, nicht als CSV. Ein viertes Wort nennt die "
       "Art der Ausgabe: veska IN.TXT ADR.CSV DBASE CSV\n"},
      {"CsvIntoAVcfName", Form::Stream, {"IN.TXT", "adr.vcf", "CSV"},
       "Hinweis: adr.vcf enthält die Adressen als CSV, nicht als VCARD.\n"},
      {"TheKindItsNameSays", Form::DBase, {"IN.TXT", "ADR.CSV", "DBASE", "CSV"}, ""},
      {"NoKindsExtension", Form::DBase, {"IN.TXT", "ADR.NPD", "DBASE"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    WriteFileBytes(dir.File("IN.TXT"), WriteRecords(c.Input, kBook));
    const RunResult run = RunVeska(dir, c.Args);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Err, c.Err);
  }
}

}  // namespace
