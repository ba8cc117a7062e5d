// CSV files as other programs write them, converted by the built binary: a small file per program
// (csv_fixtures/, written after what each program is known to write), the columns chosen with
// VESKA_CSV_SPALTEN, the choice kept for a header, the writer's other separators read back by
// Python's csv module, and Google and Outlook exports sent to the simulated Notepad. "\x.." bytes
// in the expected records are code page 437; the expected standard error is UTF-8.
#include <gtest/gtest.h>

#include "address/csv.h"
#include "address_test_support.h"
#include "support.h"

namespace {

std::string Fixture(const std::string& name) { return SourceDir() + "/tests/address/csv_fixtures/" + name; }

// The program's settings directory lies in `dir`, so that no choice kept by the user counts.
RunResult RunVeska(const TempDir& dir, const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  RunOptions options;
  options.Cwd = dir.Path();
  env.push_back("XDG_CONFIG_HOME=" + dir.File("config"));
  options.Env = env;
  options.Unset = {"VESKA_COM1", "VESKA_CSV_SPALTEN", "VESKA_CSV_TRENNZEICHEN"};
  for (const std::string& e : env)
    std::erase(options.Unset, e.substr(0, e.find('=')));
  return RunProgram(VeskaBinary(), args, options);
}

// The addresses that a CSV file gives in the Notepad's form.
std::vector<TAddressRecord> Converted(const TempDir& dir, const RunResult& run) {
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  return ReadRecords(Form::Stream, ReadFileBytes(dir.File("ADR.NPD")));
}

// ---- A file per program ---------------------------------------------------------------------

struct ProgramCase {
  const char* Name;
  const char* File;
  std::vector<TAddressRecord> FirstTwo;
  std::string Err;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.Name; }

class WrittenBy : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(WrittenBy, GivesTheFirstSevenColumnsAndSaysWhatItDid) {
  const ProgramCase& c = GetParam();
  TempDir dir;
  const RunResult run = RunVeska(dir, {Fixture(c.File), "ADR.NPD", "CSV"});
  const std::vector<TAddressRecord> records = Converted(dir, run);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(Dump({records[0], records[1]}), Dump(c.FirstTwo));
  EXPECT_EQ(run.Err, c.Err);
}

const std::string kGoogleHeader =
    "Hinweis: Die erste Zeile ist eine Kopfzeile mit 30 Spalten; sie zählt nicht als Adresse.\n";

// Excel writes the same table in each of its three forms.
const std::vector<TAddressRecord> kExcelBook = {
    Rec({"M\x81ller", "J\x81rgen", "Hauptstra\xE1" "e 5", "89073", "Ulm", "0731 555", "Tennis, Dienstag"}),
    Rec({"Wei\xE1", "K\x84the", "K\x94nigsallee 2", "40212", "D\x81sseldorf", "0211 9", "Zeile eins\r\nZeile zwei"})};
const std::string kExcelNotes =
    "Hinweis: Die erste Zeile ist eine Kopfzeile mit 7 Spalten; sie zählt nicht als Adresse.\n"
    "Hinweis: Übernommen: Feld 1 = Name; Feld 2 = Vorname; Feld 3 = Straße; Feld 4 = PLZ; Feld 5 = Ort; Feld 6 = "
    "Telefon; Feld 7 = Notiz.\n";

INSTANTIATE_TEST_SUITE_P(
    Programs, WrittenBy,
    ::testing::Values(
        ProgramCase{"GoogleContacts", "google.csv",
                    {Rec({"J\x81rgen", "", "M\x81ller"}), Rec({"Anna", "", "Berg"})},
                    kGoogleHeader +
                        "Hinweis: Übernommen: Feld 1 = First Name; Feld 2 = Middle Name; Feld 3 = Last Name; Feld 4 = "
                        "Phonetic First Name; Feld 5 = Phonetic Middle Name; Feld 6 = Phonetic Last Name; Feld 7 = Name "
                        "Prefix.\n"
                        "Hinweis: 2 Adressen hatten Text in Spalten, die nicht übernommen wurden.\n"},
        ProgramCase{"OutlookGermanWindows1252AllQuoted", "outlook_de.csv",
                    {Rec({"Herr", "J\x81rgen", "", "M\x81ller", "", "M\x81ller & S\x94hne", "Einkauf"}),
                     Rec({"Frau", "Anna", "", "Berg"})},
                    "Hinweis: Die erste Zeile ist eine Kopfzeile mit 17 Spalten; sie zählt nicht als Adresse.\n"
                    "Hinweis: Übernommen: Feld 1 = Anrede; Feld 2 = Vorname; Feld 3 = Weitere Vornamen; Feld 4 = "
                    "Nachname; Feld 5 = Suffix; Feld 6 = Firma; Feld 7 = Abteilung.\n"
                    "Hinweis: 2 Adressen hatten Text in Spalten, die nicht übernommen wurden.\n"},
        ProgramCase{"OutlookEnglish", "outlook_en.csv",
                    {Rec({"", "Ren\x82", "", "Gro\xE1", "", "Caf\x82 \x90lan"}), Rec({"Dr.", "Ann", "", "Lee"})},
                    "Hinweis: Die erste Zeile ist eine Kopfzeile mit 15 Spalten; sie zählt nicht als Adresse.\n"
                    "Hinweis: Übernommen: Feld 1 = Title; Feld 2 = First Name; Feld 3 = Middle Name; Feld 4 = Last "
                    "Name; Feld 5 = Suffix; Feld 6 = Company; Feld 7 = Department.\n"
                    "Hinweis: 2 Adressen hatten Text in Spalten, die nicht übernommen wurden.\n"},
        ProgramCase{"ExcelSemicolonsWindows1252", "excel_de.csv",
                    kExcelBook,
                    kExcelNotes},
        ProgramCase{"ExcelUtf8WithByteOrderMark", "excel_utf8.csv",
                    kExcelBook,
                    kExcelNotes},
        ProgramCase{"ExcelUnicodeTextUtf16Tabs", "excel_unicode.txt",
                    kExcelBook,
                    kExcelNotes},
        ProgramCase{"LibreOfficeQuotedOwnHeader", "libreoffice.csv",
                    {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "89073 Ulm", "", "0731 555", "", "Chef"}),
                     Rec({"Anna Berg", "Am Markt 1", "50667 K\x94ln", "", "", "anna@example.org"})},
                    ""},
        ProgramCase{"TabSeparatedWithoutHeader", "tabs.tsv",
                    {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "89073 Ulm", "", "0731 555"}),
                     Rec({"Anna, Berg", "Am Markt 1", "50667 K\x94ln"})},
                    ""},
        ProgramCase{"Thunderbird", "thunderbird.csv",
                    {Rec({"J\x81rgen", "M\x81ller", "J\x81rgen M\x81ller", "", "jm@example.de"}),
                     Rec({"Anna", "Berg", "Anna Berg", "Anni", "anna@example.org"})},
                    "Hinweis: Die erste Zeile ist eine Kopfzeile mit 20 Spalten; sie zählt nicht als Adresse.\n"
                    "Hinweis: Übernommen: Feld 1 = First Name; Feld 2 = Last Name; Feld 3 = Display Name; Feld 4 = "
                    "Nickname; Feld 5 = Primary Email; Feld 6 = Secondary Email; Feld 7 = Screen Name.\n"
                    "Hinweis: 1 Adresse hatte Text in Spalten, die nicht übernommen wurden.\n"},
        ProgramCase{"DecomposedUmlautsComposed", "nfd.csv",
                    {Rec({"J\x81rgen M\x81ller", "K\x94nigstra\xE1" "e 5", "\x8F" "lesund"}),
                     Rec({"Zo\x89 Bront\x89", "Cr\x8Ame br\x96l\x82" "e"})},
                    ""},
        ProgramCase{"CrOnlyLineEnds", "cr_only.csv", {Rec({"Anna", "Bonn"}), Rec({"Bernd", "K\x94ln"})}, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- The columns the user picks -------------------------------------------------------------

struct ChoiceCase {
  const char* Name;
  std::string Setting;
  TAddressRecord First;  // of the Google export
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.Name; }

class ColumnSetting : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ColumnSetting, ChoosesTheFieldsAndTellsWhichAndWhatWasLeft) {
  const ChoiceCase& c = GetParam();
  TempDir dir;
  const RunResult run = RunVeska(dir, {Fixture("google.csv"), "ADR.NPD", "CSV"}, {"VESKA_CSV_SPALTEN=" + c.Setting});
  const std::vector<TAddressRecord> records = Converted(dir, run);
  ASSERT_EQ(records.size(), 2u) << "the header is never an address";
  EXPECT_EQ(Dump({records[0]}), Dump({c.First}));
  EXPECT_NE(run.Err.find(kGoogleHeader + "Hinweis: Übernommen: Feld 1 = "), std::string::npos) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ColumnSetting,
    ::testing::Values(
        ChoiceCase{"Names",
                   "First Name+Last Name,Organization Name,Address 1 - Street,Address 1 - Postal Code+Address 1 - "
                   "City,Phone 1 - Value,E-mail 1 - Value,Notes",
                   Rec({"J\x81rgen M\x81ller", "M\x81ller & S\x94hne", "Hauptstra\xE1" "e 5", "89073 Ulm",
                        "+49 171 5550101", "jm@example.de", "Tennis, Dienstag"})},
        ChoiceCase{"NumbersAndCaseAndBlanks", " 3 + 1 ,11, address 1 - city ,28", Rec({"M\x81ller J\x81rgen", "M\x81ller & S\x94hne", "Ulm", "89073"})},
        ChoiceCase{"EmptyEntriesAndAnEmptyColumnLeftOut", ",,First Name+Middle Name+Last Name,,,,15",
                   Rec({"", "", "J\x81rgen M\x81ller", "", "", "", "Tennis, Dienstag"})},
        ChoiceCase{"ACellOfSeveralLines", "Address 1 - Formatted", Rec({"Hauptstra\xE1" "e 5\n89073 Ulm"})}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ColumnSetting, AnUnknownNameIsRefusedBeforeAnythingIsSentWithTheHeadersColumns) {
  TempDir dir;
  const RunResult run = RunVeska(dir, {Fixture("outlook_de.csv"), "COM1", "CSV"},
                                 {"VESKA_CSV_SPALTEN=Vorname+Nachname,Ortx", "VESKA_COM1=" + dir.File("no-such-port")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Out.find("Fehler: Diese Spalte gibt es in der CSV-Datei nicht: Ortx\n"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Err.substr(0, run.Err.find(", 4 = ")),
            "Die Kopfzeile der CSV-Datei hat die Spalten: 1 = Anrede, 2 = Vorname, 3 = Weitere Vornamen");
  EXPECT_NE(run.Err.find("17 = Notizen\n"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out.find("komplett"), std::string::npos) << "a transfer was begun: " << run.Out;
}

// A name makes the first line a header even when it holds no name that programs write.
TEST(ColumnSetting, ANameMakesTheFirstLineAHeader) {
  TempDir dir;
  WriteFileBytes(dir.File("IN.CSV"), "Wer;Wo\r\nAnna;Bonn\r\n");
  const RunResult run = RunVeska(dir, {"IN.CSV", "ADR.NPD", "CSV"}, {"VESKA_CSV_SPALTEN=wo,WER"});
  EXPECT_EQ(Dump(Converted(dir, run)), Dump({Rec({"Bonn", "Anna"})}));
}

// The menu face keeps its choice per header; the command face takes it for a file with that
// header, and passes over a line of the kept file that it cannot read, saying so.
TEST(KeptChoice, IsTakenForTheSameHeaderAndALineOfAnotherFormIsPassedOver) {
  TempDir dir;
  ASSERT_EQ(RunProgram("/bin/mkdir", {"-p", dir.File("config/veska")}).ExitCode, 0);
  const std::string header = "Name\tVorname\tStraße\tPLZ\tOrt\tTelefon\tNotiz";
  WriteFileBytes(dir.File("config/veska/csv-spalten"), "# kept\n2+1,4+5\t" + header + "\n");
  RunResult run = RunVeska(dir, {Fixture("excel_de.csv"), "ADR.NPD", "CSV"});
  std::vector<TAddressRecord> records = Converted(dir, run);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(Dump({records[0]}), Dump({Rec({"J\x81rgen M\x81ller", "89073 Ulm"})}));
  EXPECT_NE(run.Err.find("Feld 1 = Vorname + Name; Feld 2 = PLZ + Ort; Feld 3 = (leer)"), std::string::npos) << run.Err;

  WriteFileBytes(dir.File("config/veska/csv-spalten"), "kaputt\n");
  run = RunVeska(dir, {Fixture("excel_de.csv"), "ADR.NPD", "CSV"});
  records = Converted(dir, run);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].Fields[0], "M\x81ller");
  EXPECT_NE(run.Err.find("Hinweis: In " + dir.File("config/veska/csv-spalten") +
                         " kann 1 Zeile nicht gelesen werden; sie bleibt stehen, wie sie ist.\n"),
            std::string::npos)
      << run.Err;
}

// ---- Losses told ----------------------------------------------------------------------------

TEST(Losses, FieldsCutAndCharactersReplacedAreCounted) {
  TempDir dir;
  WriteFileBytes(dir.File("IN.CSV"), std::string(45, 'x') + ",5 €\r\n" + std::string(41, 'y') + "\r\nkurz\r\n");
  const RunResult run = RunVeska(dir, {"IN.CSV", "ADR.NPD", "CSV"});
  EXPECT_EQ(Converted(dir, run).size(), 3u);
  EXPECT_EQ(run.Err,
            "Hinweis: 2 Felder wurden auf 40 Zeichen gekürzt.\n"
            "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch ? ersetzt.\n");
}

// ---- Writing for spreadsheets ---------------------------------------------------------------

const char* const kPythonRead = R"(
import csv, sys
delimiter = {'comma': ',', 'semicolon': ';', 'tab': '\t'}[sys.argv[2]]
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    rows = list(csv.reader(f, delimiter=delimiter))
expected = [['Feld %d' % i for i in range(1, 8)],
            ['Müller', 'a;b', 'c\td', 'x,y', '"Chef"', ' Rand ', 'Zeile 1\r\nZeile 2']]
if rows != expected:
    print(repr(rows))
    sys.exit(1)
)";

TEST(WritingForSpreadsheets, PythonsCsvReadsEachSeparatorAndVeskaReadsItBack) {
  const std::string python = FindOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const std::vector<TAddressRecord> book = {
      Rec({"M\x81ller", "a;b", "c\td", "x,y", "\"Chef\"", " Rand ", "Zeile 1\r\nZeile 2"})};
  struct Case {
    const char* Setting;
    const char* Name;
    char Separator;
  };
  for (const Case& c : {Case{",", "comma", ','}, Case{";", "semicolon", ';'}, Case{"TAB", "tab", '\t'},
                        Case{"tab", "tab", '\t'}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    WriteFileBytes(dir.File("ADR.NPD"), WriteRecords(Form::Stream, book));
    const RunResult run = RunVeska(dir, {"ADR.NPD", "ADR.CSV", "CSV"}, {std::string("VESKA_CSV_TRENNZEICHEN=") + c.Setting});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Err, "");
    const std::string csv = ReadFileBytes(dir.File("ADR.CSV"));
    EXPECT_EQ(csv.substr(0, 14), std::string("Feld 1") + c.Separator + "Feld 2" + c.Separator);
    const RunResult check = RunProgram(python, {"-c", kPythonRead, dir.File("ADR.CSV"), c.Name});
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    const RunResult back = RunVeska(dir, {"ADR.CSV", "BACK.NPD", "CSV"});
    EXPECT_EQ(back.Err, "");
    EXPECT_EQ(ReadFileBytes(dir.File("BACK.NPD")), ReadFileBytes(dir.File("ADR.NPD")));
  }
}

TEST(WritingForSpreadsheets, AnotherSeparatorSettingIsToldAndTheCommaHolds) {
  TempDir dir;
  WriteFileBytes(dir.File("ADR.NPD"), WriteRecords(Form::Stream, {Rec({"Anna Adler", "Bonn am Rhein"})}));
  const RunResult run = RunVeska(dir, {"ADR.NPD", "ADR.CSV", "CSV"}, {"VESKA_CSV_TRENNZEICHEN=|"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "Hinweis: VESKA_CSV_TRENNZEICHEN=| ist kein Trennzeichen (, ; TAB); es gilt das Komma.\n");
  EXPECT_EQ(ReadFileBytes(dir.File("ADR.CSV")), std::string(kCsvHeader) + "\r\nAnna Adler,Bonn am Rhein,,,,,\r\n");
}

// ---- To the Notepad -------------------------------------------------------------------------

struct SendCase {
  const char* Name;
  const char* File;
  std::string Setting;
  std::vector<TAddressRecord> Book;
  std::string ErrPart;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.Name; }

class SentToTheNotepad : public ::testing::TestWithParam<SendCase> {};

TEST_P(SentToTheNotepad, ArriveAsTheChosenFieldsWithNoHeaderAddress) {
  const SendCase& c = GetParam();
  TempDir dir;
  RunOptions options;
  options.Cwd = dir.Path();
  options.Env = {"XDG_CONFIG_HOME=" + dir.File("config")};
  if (!c.Setting.empty()) options.Env.push_back("VESKA_CSV_SPALTEN=" + c.Setting);
  options.Unset = {"VESKA_CSV_TRENNZEICHEN"};
  if (c.Setting.empty()) options.Unset.push_back("VESKA_CSV_SPALTEN");
  const RunResult run = RunProgram(NotepadSimBinary(),
                                   {"--receive", dir.File("got.npd"), "--", VeskaBinary(), Fixture(c.File), "COM1", "CSV"},
                                   options);
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("Die Datei wurde komplett gesendet !"), std::string::npos) << run.Out;
  const std::string stream = WriteRecords(Form::Stream, c.Book);
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("got.npd")).substr(0, stream.size() + 2)), Dump(stream + "\x1A\x1A"));
  EXPECT_NE(run.Err.find(c.ErrPart), std::string::npos) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Exports, SentToTheNotepad,
    ::testing::Values(
        SendCase{"GoogleWithTheSetting", "google.csv",
                 "First Name+Last Name,Address 1 - Street,Address 1 - City,Phone 1 - Value,E-mail 1 - Value",
                 {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "Ulm", "+49 171 5550101", "jm@example.de"}),
                  Rec({"Anna Berg", "Am Markt 1", "K\x94ln", "0731 12345", "anna@example.org"})},
                 "Feld 1 = First Name + Last Name; Feld 2 = Address 1 - Street; Feld 3 = Address 1 - City; Feld 4 = "
                 "Phone 1 - Value; Feld 5 = E-mail 1 - Value; Feld 6 = (leer); Feld 7 = (leer).\n"
                 "Hinweis: 2 Adressen hatten Text in Spalten, die nicht übernommen wurden.\n"},
        SendCase{"OutlookWithTheSetting", "outlook_de.csv",
                 "Vorname+Nachname,Straße geschäftlich,Ort geschäftlich,Telefon geschäftlich,E-Mail-Adresse",
                 {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "Ulm", "0731 555", "jm@example.de"}),
                  Rec({"Anna Berg", "Am Markt 1", "K\x94ln", "0221 1", "anna@example.org"})},
                 "Hinweis: 2 Adressen hatten Text in Spalten, die nicht übernommen wurden.\n"},
        SendCase{"GoogleWithoutTheSetting", "google.csv", "",
                 {Rec({"J\x81rgen", "", "M\x81ller"}), Rec({"Anna", "", "Berg"})},
                 "Feld 1 = First Name; Feld 2 = Middle Name; Feld 3 = Last Name; Feld 4 = Phonetic First Name; Feld 5 "
                 "= Phonetic Middle Name; Feld 6 = Phonetic Last Name; Feld 7 = Name Prefix.\n"
                 "Hinweis: 2 Adressen hatten Text in Spalten, die nicht übernommen wurden.\n"},
        SendCase{"ExcelSemicolonsWindows1252", "excel_de.csv", "",
                 kExcelBook,
                 "Kopfzeile mit 7 Spalten"},
        SendCase{"LibreOfficeSavedOwnCsv", "libreoffice.csv", "",
                 {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "89073 Ulm", "", "0731 555", "", "Chef"}),
                  Rec({"Anna Berg", "Am Markt 1", "50667 K\x94ln", "", "", "anna@example.org"})},
                 ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
