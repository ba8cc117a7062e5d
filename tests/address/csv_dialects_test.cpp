// CSV files as other programs write them, converted by the built binary: a small file per program
// (csv_fixtures/, written after what each program is known to write), the columns chosen with
// VESKA_CSV_SPALTEN, the choice kept for a header, the writer's other separators read back by
// Python's csv module, and Google and Outlook exports sent to the simulated Notepad. "\x.." bytes
// in the expected records are code page 437; the expected standard error is UTF-8.
#include <gtest/gtest.h>

#include <sstream>

#include "address/csv.h"
#include "address_test_support.h"
#include "support.h"

namespace {

// RunVeska starts the program with the temporary directory as its current one, so a fixture is
// named from the source directory, while bare names such as ADR.NPD land in the temporary one.
std::string Fixture(const std::string& name) { return SourceDir() + "/tests/address/csv_fixtures/" + name; }

// The program's settings directory lies in `dir`, so that no choice kept by the user counts.
RunResult RunVeska(const TempDir& dir, const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  // The caller's settings are completed and the surrounding environment's are cleared, so that a
  // result depends on the test alone. The exit code is left for the caller to check.
  RunOptions options;
  options.Cwd = dir.Path();
  // KeptChoice writes its file under this same directory, as config/veska/csv-spalten, before it
  // calls here.
  env.push_back("XDG_CONFIG_HOME=" + dir.File("config"));
  options.Env = env;
  options.Unset = {"VESKA_COM1", "VESKA_CSV_SPALTEN", "VESKA_CSV_TRENNZEICHEN"};
  // A variable that the test sets must not be on the list of those to remove as well. The name is
  // the text before the first '=': "VESKA_CSV_SPALTEN=1,2" takes VESKA_CSV_SPALTEN off the list,
  // and the other two stay on it.
  for (const std::string& e : env)
    std::erase(options.Unset, e.substr(0, e.find('=')));
  return RunProgram(VeskaBinary(), args, options);
}

// The addresses that a CSV file gives in the Notepad's form.
std::vector<TAddressRecord> Converted(const TempDir& dir, const RunResult& run) {
  // A nonfatal check, since googletest's fatal ones need a function that returns void. The
  // program's output goes into the message, and reading goes on whatever the exit code was.
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  // The name is fixed, so a test that calls this must have given ADR.NPD as the output file.
  return ReadRecords(Form::Stream, ReadFileBytes(dir.File("ADR.NPD")));
}

// ---- A file per program ----------------------------------------------------------------------

// A file as a program writes it, read without a setting: the addresses in the Notepad's layout
// (name, company, street, postcode and town, phone, e-mail, note), the family whose proposal
// that was, and the notes besides the header's and the proposal's: every column left out.
struct ProgramCase {
  // It also becomes the last part of the test's name, so it has to be unique among the cases and
  // made of letters and digits.
  const char* Name;
  const char* File;
  const char* Family;  // "" where the file has no header of a known family
  // Rec fills up missing texts with empty fields, so a record may stop at its last field with
  // text.
  std::vector<TAddressRecord> Book;
  // They are compared as a whole list, in the order of the program's output: a note too many, one
  // missing or two exchanged fail the case.
  std::vector<std::string> Notes;
};

// googletest finds this overload through the argument's type and prints the case's name in place
// of its raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.Name; }

// A newline at the end gives no empty last line: "a\nb\n" becomes two lines, and an empty text
// none, which is what a case without notes compares with.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class WrittenBy : public ::testing::TestWithParam<ProgramCase> {};

// The addresses are checked first, then standard error is sorted line by line into the header
// note, the proposal and the rest.
TEST_P(WrittenBy, GivesTheNotepadsLayoutAndNamesWhatItLeftOut) {
  const ProgramCase& c = GetParam();
  TempDir dir;
  const RunResult run = RunVeska(dir, {Fixture(c.File), "ADR.NPD", "CSV"});
  // Both sides are compared as hex dumps, so a failure shows the bytes of a code page 437 text
  // instead of characters that a UTF-8 terminal would garble.
  EXPECT_EQ(Dump(Converted(dir, run)), Dump(c.Book));
  // The family is part of the prefix, so a proposal for a different family does not match. It
  // falls among the notes below and fails the comparison there.
  const std::string proposal = "Hinweis: Übernommen nach dem Vorschlag für " + std::string(c.Family) + ": Feld 1 = ";
  std::vector<std::string> notes;
  bool proposed = false;
  for (const std::string& line : Lines(run.Err)) {
    // The header note is passed over with whatever number of columns it states; ColumnSetting
    // checks that number for the Google export.
    if (line.starts_with("Hinweis: Die erste Zeile ist eine Kopfzeile mit ")) continue;
    if (line.starts_with(proposal)) {
      proposed = true;
      continue;
    }
    notes.push_back(line);
  }
  // This works in both directions: a case with a family must have seen its proposal, and one
  // without must not.
  EXPECT_EQ(proposed, *c.Family != '\0') << run.Err;
  EXPECT_EQ(notes, c.Notes) << run.Err;
}

// The program words its counts in singular and plural. This text fits exactly one replaced
// character; the Outlook.com case, with eight of them, spells out the plural.
const char* const kNearNote =
    "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch das nächste ersetzt (einen Buchstaben ohne "
    "Akzent, EUR für das Euro-Zeichen).";
// Again the singular: it fits a file in which one break inside a field was replaced, as in the
// second Excel address, where "Zeile eins" and "Zeile zwei" end up in one note.
const char* const kLineBreakNote = "Hinweis: 1 Zeilenumbruch in Feldern wurde zu einem Leerzeichen.";
// One family stands for several spreadsheet programs, so their files share this proposal whatever
// their encoding and separator.
const char* const kSpreadsheet = "Tabellen (Excel, LibreOffice, Numbers)";

// It ends in the newline so that a test can append the start of the next line and check that the
// two notes follow each other directly.
const std::string kGoogleHeader =
    "Hinweis: Die erste Zeile ist eine Kopfzeile mit 30 Spalten; sie zählt nicht als Adresse.\n";

// Excel writes the same table in each of its forms.
const std::vector<TAddressRecord> kExcelBook = {
    Rec({"J\x81rgen M\x81ller", "", "Hauptstra\xE1" "e 5", "89073 Ulm", "0731 555", "", "Tennis, Dienstag"}),
    Rec({"K\x84the Wei\xE1", "", "K\x94nigsallee 2", "40212 D\x81sseldorf", "0211 9", "", "Zeile eins Zeile zwei"})};

// A literal is split after a hex escape when the next letter is a hex digit too: "\xE1" "e" is two
// bytes, while "\xE1e" would be read as one escape that is too large. Where a contact has no
// person's name, as with Hotel Zur Post, the company is expected in both field 1 and field 2. The
// three Excel files in different encodings must give one and the same book.
INSTANTIATE_TEST_SUITE_P(
    Programs, WrittenBy,
    ::testing::Values(
        ProgramCase{"GoogleContacts", "google.csv", "Google Contacts",
                    {Rec({"J\x81rgen M\x81ller", "M\x81ller & S\x94hne", "Hauptstra\xE1" "e 5", "89073 Ulm",
                          "+49 171 5550101", "jm@example.de", "Tennis, Dienstag"}),
                     Rec({"Anna Berg", "", "Am Markt 1", "50667 K\x94ln", "0731 12345", "anna@example.org"})},
                    {"Hinweis: Nicht übernommen wurde Text aus E-mail 1 - Label (1 Adresse), Phone 1 - Label (1 "
                     "Adresse), Address 1 - Label (1 Adresse), Address 1 - Formatted (1 Adresse), Address 1 - "
                     "Country (1 Adresse).",
                     "Hinweis: In jeder Adresse gleich und nicht übernommen (Vorgaben des Programms): Labels = \"* "
                     "myContacts\"."}},
        ProgramCase{"GoogleContactsOlderForm", "google_old.csv", "Google Contacts (alte Form)",
                    {Rec({"Karla Ruhm", "", "Lindenweg 2", "79098 Freiburg", "0170 1111", "karla@example.de"}),
                     Rec({"Hotel Zur Post", "Hotel Zur Post", "", "", "07621 555"})},
                    {"Hinweis: Nicht übernommen wurde Text aus E-mail 1 - Type (1 Adresse), Phone 1 - Type (2 "
                     "Adressen), Address 1 - Type (1 Adresse), Address 1 - Formatted (1 Adresse).",
                     "Hinweis: In jeder Adresse gleich und nicht übernommen (Vorgaben des Programms): Group "
                     "Membership = \"* myContacts\".",
                     "Hinweis: 2 Felder hatten mehrere Werte (\" ::: \"); übernommen wurde jeweils der erste."}},
        ProgramCase{"OutlookGerman", "outlook_de_92.csv", "Outlook (deutsch)",
                    {Rec({"Greta Zander", "Zander Bau GmbH", "Industriestra\xE1" "e 12", "97076 W\x81rzburg",
                          "0931 4711", "greta@example.de"}),
                     Rec({"Till \x99hler", "", "Am Anger 3 Hinterhaus", "07743 Jena", "03641 123", "",
                          "Skat, Mittwoch"}),
                     Rec({"B\x84" "ckerei Sonne", "B\x84" "ckerei Sonne", "", "Fulda", "0661 99"})},
                    {"Hinweis: Nicht übernommen wurde Text aus Mobiltelefon (1 Adresse), Anrede (1 Adresse), "
                     "E-Mail-Typ (1 Adresse).",
                     "Hinweis: In jeder Adresse gleich und nicht übernommen (Vorgaben des Programms): Geburtstag = "
                     "\"0.0.00\", Geschlecht = \"Unbekannt\", Jahrestag = \"0.0.00\", Priorität = \"Normal\", "
                     "Privat = \"Aus\", Vertraulichkeit = \"Normal\".",
                     kLineBreakNote}},
        ProgramCase{"OutlookEnglish", "outlook_en_92.csv", "Outlook oder Outlook.com",
                    {Rec({"Nora Quist", "Quist Ltd", "1 Mill Lane", "LS1 4AB Leeds", "+44 113 496 0000",
                          "nora@example.co.uk"}),
                     Rec({"Owen Price", "", "22 Elm Road Flat 3", "YO1 7HH York", "+44 1904 496 111", "",
                          "Chess - Fridays"}),
                     Rec({"Acme Widgets", "Acme Widgets", "", "Bristol", "+44 117 496 0222"})},
                    {"Hinweis: Nicht übernommen wurde Text aus Mobile Phone (1 Adresse), E-mail Type (1 Adresse), "
                     "E-mail Display Name (1 Adresse).",
                     "Hinweis: In jeder Adresse gleich und nicht übernommen (Vorgaben des Programms): Anniversary = "
                     "\"0/0/00\", Birthday = \"0/0/00\", Gender = \"Unspecified\", Priority = \"Normal\", Private = "
                     "\"False\", Sensitivity = \"Normal\".",
                     kLineBreakNote,
                     kNearNote}},
        ProgramCase{"OutlookCom", "outlook_com.csv", "Outlook oder Outlook.com",
                    {Rec({"Lukasz W\xA2jcik", "", "ul. Dluga 5", "90-001 L\xA2" "dz", "+48 600 100 200",
                          "lw@example.pl"}),
                     Rec({"S\x94ren Orsted", "Orsted & Co", "Norregade 7", "1165 Kobenhavn", "+45 33 12 34 56",
                          "so@example.dk"})},
                    {"Hinweis: 8 Zeichen gibt es in Codepage 437 nicht; sie wurden durch das nächste ersetzt (einen "
                     "Buchstaben ohne Akzent, EUR für das Euro-Zeichen)."}},
        ProgramCase{"OutlookGermanFewColumns", "outlook_de.csv", "Outlook (deutsch)",
                    {Rec({"J\x81rgen M\x81ller", "M\x81ller & S\x94hne", "Hauptstra\xE1" "e 5", "89073 Ulm",
                          "0731 555", "jm@example.de", "Tennis, Dienstag"}),
                     Rec({"Anna Berg", "", "Am Markt 1", "50667 K\x94ln", "0221 1", "anna@example.org"})},
                    {"Hinweis: Nicht übernommen wurde Text aus Anrede (2 Adressen), Abteilung (1 Adresse)."}},
        ProgramCase{"Thunderbird", "thunderbird.csv", "Thunderbird",
                    {Rec({"J\x81rgen M\x81ller", "", "Hauptstra\xE1" "e 5", "89073 Ulm", "0171 1", "jm@example.de"}),
                     Rec({"Anna Berg", "", "", "", "", "anna@example.org"})},
                    {"Hinweis: Nicht übernommen wurde Text aus Home Phone (1 Adresse), Nickname (1 Adresse)."}},
        ProgramCase{"ThunderbirdGerman", "thunderbird_de.csv", "Thunderbird (deutsch)",
                    {Rec({"Ida Klee", "", "Wiesenstr. 4", "79100 Freiburg", "0160 33", "ida@example.de"}),
                     Rec({"Stadtbibliothek", "Stadtbibliothek Lahr", "Kaiserstr. 1", "77933 Lahr", "07821 100", "",
                          "Mo geschlossen"})},
                    {"Hinweis: Nicht übernommen wurde Text aus Tel. privat (1 Adresse)."}},
        ProgramCase{"Yahoo", "yahoo.csv", "Yahoo",
                    {Rec({"Paul Mertens", "", "Kerkstraat 9", "9000 Gent", "+32 470 12 34 56", "paul@example.be",
                          "Fietsclub"}),
                     Rec({"Rita Vos", "Vos BV", "Damrak 1", "1012 LG Amsterdam", "+31 20 555 0101",
                          "rita@example.nl"})},
                    {}},
        ProgramCase{"Numbers", "numbers.csv", kSpreadsheet,
                    {Rec({"Lea Hoffmann", "", "Gartenweg 8", "34117 Kassel", "0561 12 34", "lea@example.de",
                          "Nachbarin"}),
                     Rec({"Blumen Kr\x84mer", "Blumen Kr\x84mer", "Marktplatz 2", "34117 Kassel", "0561 98 76"})},
                    {}},
        ProgramCase{"GermanSpreadsheetNames", "tabelle_de.csv", kSpreadsheet,
                    {Rec({"Bernd W\x81st", "", "Bahnhofstra\xE1" "e 1", "36037 Fulda", "0661 1", "bw@example.de"}),
                     Rec({"Erika Gro\xE1", "", "Kirchgasse 4", "36039 Fulda", "0661 2"})},
                    {}},
        ProgramCase{"ExcelForMacMacRomanCrOnly", "excel_mac.csv", kSpreadsheet,
                    {Rec({"J\x81rgen M\x81ller", "", "Hauptstra\xE1" "e 5", "89073 Ulm", "0731 555", "",
                          "Tennis, Dienstag"}),
                     Rec({"K\x84the Wei\xE1", "", "K\x94nigsallee 2", "40212 D\x81sseldorf", "0211 9", "",
                          "\x99kologin - Caf\x82"})},
                    {"Hinweis: Die Datei ist in Mac Roman geschrieben (Excel für Mac, \"CSV (Macintosh)\") und so "
                     "gelesen.",
                     kNearNote}},
        ProgramCase{"ExcelSemicolonsWindows1252", "excel_de.csv", kSpreadsheet,
                    kExcelBook,
                    {kLineBreakNote}},
        ProgramCase{"ExcelUtf8WithByteOrderMark", "excel_utf8.csv", kSpreadsheet,
                    kExcelBook,
                    {kLineBreakNote}},
        ProgramCase{"ExcelUnicodeTextUtf16Tabs", "excel_unicode.txt", kSpreadsheet,
                    kExcelBook,
                    {kLineBreakNote}},
        ProgramCase{"LibreOfficeQuotedOwnHeader", "libreoffice.csv", "",
                    {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "89073 Ulm", "", "0731 555", "", "Chef"}),
                     Rec({"Anna Berg", "Am Markt 1", "50667 K\x94ln", "", "", "anna@example.org"})},
                    {}},
        ProgramCase{"TabSeparatedWithoutHeader", "tabs.tsv", "",
                    {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "89073 Ulm", "", "0731 555"}),
                     Rec({"Anna, Berg", "Am Markt 1", "50667 K\x94ln"})},
                    {}},
        ProgramCase{"DecomposedUmlautsComposed", "nfd.csv", "",
                    {Rec({"J\x81rgen M\x81ller", "K\x94nigstra\xE1" "e 5", "\x8Flesund"}),
                     Rec({"Zo\x89 Bront\x89", "Cr\x8Ame br\x96l\x82" "e"})},
                    {}},
        ProgramCase{"CrOnlyLineEnds", "cr_only.csv", "",
                    {Rec({"Anna", "Bonn"}),
                     Rec({"Bernd", "K\x94ln"})},
                    {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- The columns the user picks -------------------------------------------------------------

struct ChoiceCase {
  const char* Name;
  // Commas part the Notepad's fields, and + joins columns with a blank. A column is given by its
  // name or by its number, counted from 1.
  std::string Setting;
  TAddressRecord First;  // of the Google export
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.Name; }

// The plain tests further down share this suite name without using the class. The parameterized
// ones run as Settings/ColumnSetting, so the two groups stay apart.
class ColumnSetting : public ::testing::TestWithParam<ChoiceCase> {};

// The same export is converted under different settings, so what changes between the cases comes
// from the setting alone.
TEST_P(ColumnSetting, ChoosesTheFieldsAndTellsWhichAndWhatWasLeft) {
  const ChoiceCase& c = GetParam();
  TempDir dir;
  const RunResult run = RunVeska(dir, {Fixture("google.csv"), "ADR.NPD", "CSV"}, {"VESKA_CSV_SPALTEN=" + c.Setting});
  const std::vector<TAddressRecord> records = Converted(dir, run);
  // Fatal, because the first record is indexed next. The export holds two addresses, so a header
  // taken for an address would make three.
  ASSERT_EQ(records.size(), 2u) << "the header is never an address";
  EXPECT_EQ(Dump({records[0]}), Dump({c.First}));
  // The choice is reported right after the header, and without the words "nach dem Vorschlag für":
  // a setting replaces the proposal for the family.
  EXPECT_NE(run.Err.find(kGoogleHeader + "Hinweis: Übernommen: Feld 1 = "), std::string::npos) << run.Err;
}

// In " 3 + 1 ,11, address 1 - city ,28" the blanks around entries and the case of names do not
// count: columns 3 and 1 give "Müller Jürgen", 11 the company, then come the town and the postcode
// from 28. In ",,First Name+Middle Name+Last Name,,,,15" the empty entries leave fields 1, 2 and 4
// to 6 empty, and the empty middle name adds no second blank. A line break inside a cell becomes a
// blank.
INSTANTIATE_TEST_SUITE_P(
    Settings, ColumnSetting,
    ::testing::Values(
        ChoiceCase{"Names",
                   "First Name+Last Name,Organization Name,Address 1 - Street,Address 1 - Postal Code+Address 1 - "
                   "City,Phone 1 - Value,E-mail 1 - Value,Notes",
                   Rec({"J\x81rgen M\x81ller", "M\x81ller & S\x94hne", "Hauptstra\xE1" "e 5", "89073 Ulm",
                        "+49 171 5550101", "jm@example.de", "Tennis, Dienstag"})},
        ChoiceCase{"NumbersAndCaseAndBlanks", " 3 + 1 ,11, address 1 - city ,28", Rec({"M\x81ller J\x81rgen",
                                                                                       "M\x81ller & S\x94hne",
                                                                                       "Ulm", "89073"})},
        ChoiceCase{"EmptyEntriesAndAnEmptyColumnLeftOut", ",,First Name+Middle Name+Last Name,,,,15",
                   Rec({"", "", "J\x81rgen M\x81ller", "", "", "", "Tennis, Dienstag"})},
        ChoiceCase{"ACellOfSeveralLinesIsOneLine", "Address 1 - Formatted", Rec({"Hauptstra\xE1" "e 5 89073 Ulm"})}),
    [](const auto& info) { return std::string(info.param.Name); });

// Excel for Mac's header in Mac Roman is read as such: a setting names its columns with umlauts.
TEST(ColumnSetting, NamesAMacRomanHeadersColumns) {
  // The setting arrives as UTF-8 and the header as Mac Roman, so "Straße" can match only once both
  // are in one encoding.
  TempDir dir;
  const RunResult run =
      RunVeska(dir, {Fixture("excel_mac.csv"), "ADR.NPD", "CSV"}, {"VESKA_CSV_SPALTEN=Straße,Ort|PLZ"});
  const std::vector<TAddressRecord> records = Converted(dir, run);
  ASSERT_EQ(records.size(), 2u);
  // "Ort|PLZ" gives the town by itself here, where "Ort+PLZ" would have joined the two columns.
  EXPECT_EQ(Dump({records[1]}), Dump({Rec({"K\x94nigsallee 2", "D\x81sseldorf"})}));
}

TEST(ColumnSetting, AnUnknownNameIsRefusedBeforeAnythingIsSentWithTheHeadersColumns) {
  TempDir dir;
  // The setting has one good entry and one bad one, and the bad one is enough for a refusal. COM1
  // is led to a path that does not exist in the temporary directory, so the run cannot reach a
  // real port.
  const RunResult run = RunVeska(dir, {Fixture("outlook_de.csv"), "COM1", "CSV"},
                                 {"VESKA_CSV_SPALTEN=Vorname+Nachname,Ortx", "VESKA_COM1=" + dir.File("no-such-port")});
  EXPECT_EQ(run.ExitCode, 1);
  // The error goes to standard output, while the list of columns to choose from goes to standard
  // error.
  EXPECT_NE(run.Out.find("Fehler: Diese Spalte gibt es in der CSV-Datei nicht: Ortx\n"), std::string::npos) << run.Out;
  // The text is cut before column 4, so this also proves that the list is the first thing on
  // standard error. If the mark is not found, the whole text is compared and shown.
  EXPECT_EQ(run.Err.substr(0, run.Err.find(", 4 = ")),
            "Die Kopfzeile der CSV-Datei hat die Spalten: 1 = Anrede, 2 = Vorname, 3 = Weitere Vornamen");
  EXPECT_NE(run.Err.find("17 = Notizen\n"), std::string::npos) << run.Err;
  // The word occurs in the report of a finished transfer and in that of a broken one ("nicht
  // komplett gesendet"), so its absence rules out both.
  EXPECT_EQ(run.Out.find("komplett"), std::string::npos) << "a transfer was begun: " << run.Out;
}

// A name makes the first line a header even when it holds no name that programs write.
TEST(ColumnSetting, ANameMakesTheFirstLineAHeader) {
  TempDir dir;
  // Neither word is a usual column name, and the semicolon has to be recognized without a setting.
  WriteFileBytes(dir.File("IN.CSV"), "Wer;Wo\r\nAnna;Bonn\r\n");
  const RunResult run = RunVeska(dir, {"IN.CSV", "ADR.NPD", "CSV"}, {"VESKA_CSV_SPALTEN=wo,WER"});
  // The setting turns the order round and ignores case, so Wo comes first. A single record is
  // expected, which shows that "Wer;Wo" was not taken for an address.
  EXPECT_EQ(Dump(Converted(dir, run)), Dump({Rec({"Bonn", "Anna"})}));
}

// The menu face keeps its choice per header; the command face takes it for a file with that
// header, and passes over a line of the kept file that it cannot read, saying so.
TEST(KeptChoice, IsTakenForTheSameHeaderAndALineOfAnotherFormIsPassedOver) {
  TempDir dir;
  // The -p also makes config, the parent directory, which a new temporary directory does not have
  // yet.
  ASSERT_EQ(RunProgram("/bin/mkdir", {"-p", dir.File("config/veska")}).ExitCode, 0);
  // These are the column names of excel_de.csv, joined with tabs as the kept file has them
  // although the CSV file itself uses semicolons. They must agree with the fixture's header, or
  // the choice is not found.
  const std::string header = "Name\tVorname\tStraße\tPLZ\tOrt\tTelefon\tNotiz";
  // A kept line is the choice, a tab and then the header. By this header 2+1 is Vorname and Name,
  // and 4+5 is PLZ and Ort; the line with # in front does not hinder the search.
  WriteFileBytes(dir.File("config/veska/csv-spalten"), "# kept\n2+1,4+5\t" + header + "\n");
  RunResult run = RunVeska(dir, {Fixture("excel_de.csv"), "ADR.NPD", "CSV"});
  std::vector<TAddressRecord> records = Converted(dir, run);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(Dump({records[0]}), Dump({Rec({"J\x81rgen M\x81ller", "89073 Ulm"})}));
  // Fields that the kept choice does not mention are reported as empty; the proposal does not fill
  // them up.
  EXPECT_NE(run.Err.find("Feld 1 = Vorname + Name; Feld 2 = PLZ + Ort; Feld 3 = (leer)"), std::string::npos) << run.Err;

  // This line has no tab and so no header to compare. The run must still succeed, as Converted
  // checks, and fall back on the proposal.
  WriteFileBytes(dir.File("config/veska/csv-spalten"), "kaputt\n");
  run = RunVeska(dir, {Fixture("excel_de.csv"), "ADR.NPD", "CSV"});
  records = Converted(dir, run);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].Fields[0], "J\x81rgen M\x81ller") << "the proposal for such a header";
  // The note names the file by its full path and gives the number of unreadable lines.
  EXPECT_NE(run.Err.find("Hinweis: In " + dir.File("config/veska/csv-spalten") +
                         " kann 1 Zeile nicht gelesen werden; sie bleibt stehen, wie sie ist.\n"),
            std::string::npos)
      << run.Err;
}

// ---- Losses told ----------------------------------------------------------------------------

TEST(Losses, FieldsCutAndCharactersReplacedAreCounted) {
  TempDir dir;
  WriteFileBytes(dir.File("IN.CSV"), std::string(45, 'x') + ",5 € 中\r\n" + std::string(41, 'y') + "\r\nkurz\r\n");
  const RunResult run = RunVeska(dir, {"IN.CSV", "ADR.NPD", "CSV"});
  EXPECT_EQ(Converted(dir, run).size(), 3u);
  // The whole of standard error is compared: without a header there must be no note about one, nor
  // about a proposal.
  EXPECT_EQ(run.Err,
            "Hinweis: 2 Felder wurden auf 40 Zeichen gekürzt.\n"
            "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch das nächste ersetzt (einen Buchstaben "
            "ohne Akzent, EUR für das Euro-Zeichen).\n"
            "Hinweis: 1 Zeichen gibt es in Codepage 437 nicht; es wurde durch ? ersetzt.\n");
}

// A first line with one usual column name among addresses is read as an address, and said so; a
// setting's column that the file lacks is named as missing, not as taken; a column number beyond
// the header is refused like a name the header lacks.
TEST(Losses, WhatTheFirstLineAndTheSettingLackAreTold) {
  TempDir dir;
  // One usual name among two cells is not enough to make the line a header.
  WriteFileBytes(dir.File("IN.CSV"), "Anna,PLZ\r\nBernd,Ulm\r\n");
  // The setting holds numbers alone. A name in it would make the first line a header, as
  // ANameMakesTheFirstLineAHeader shows.
  RunResult run = RunVeska(dir, {"IN.CSV", "ADR.NPD", "CSV"}, {"VESKA_CSV_SPALTEN=1,2,,,,6"});
  EXPECT_EQ(Converted(dir, run).size(), 2u);
  EXPECT_NE(run.Err.find("Hinweis: Die erste Zeile wurde als Adresse gelesen, obwohl \"PLZ\" wie ein Spaltenname "
                         "aussieht"),
            std::string::npos)
      << run.Err;
  // The file has two columns, so the sixth entry finds nothing. Without a header this is a note
  // and the conversion goes on; with one, as in the next run, it is an error.
  EXPECT_NE(run.Err.find("Feld 6 = (leer) (Spalte 6 gibt es nicht)"), std::string::npos) << run.Err;

  // The entry 2+4 is within the header and 16 lies beyond it, so the refusal must name 16 and
  // nothing else.
  run = RunVeska(dir, {Fixture("outlook_en.csv"), "ADR.NPD", "CSV"}, {"VESKA_CSV_SPALTEN=2+4,16"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Out.find("Fehler: Diese Spalte gibt es in der CSV-Datei nicht: 16\n"), std::string::npos) << run.Out;
}

// ---- Writing for spreadsheets ---------------------------------------------------------------

const char* const kPythonRead = R"(
import csv, sys
delimiter = {'comma': ',', 'semicolon': ';', 'tab': '\t'}[sys.argv[2]]
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f, delimiter=delimiter))
expected = [['Feld %d' % i for i in range(1, 8)],
            ['Müller', 'a;b', 'c\td', 'x,y', '"Chef"', ' Rand ', 'Zeile 1\r\nZeile 2']]
if rows != expected:
    print(repr(rows))
    sys.exit(1)
)";

// The check runs in three steps: the start of the file byte by byte, Python's reading of it, and
// the way back into the Notepad's form. Python opens the file with utf-8-sig, which drops a byte
// order mark if there is one, and with newline='', which keeps the line break inside a cell as it
// is.
TEST(WritingForSpreadsheets, PythonsCsvReadsEachSeparatorAndVeskaReadsItBack) {
  const std::string python = FindOnPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  // Whichever separator is set, one of the fields contains it and has to be quoted. The others try
  // double quotes, blanks at both ends and a line break. The expected row in the Python text is
  // this record in UTF-8, so the two must be changed together.
  const std::vector<TAddressRecord> book = {
      Rec({"M\x81ller", "a;b", "c\td", "x,y", "\"Chef\"", " Rand ", "Zeile 1\r\nZeile 2"})};
  // Setting is what the variable is given, Name the key by which the Python text looks up the
  // separator, and Separator the byte expected in the file.
  struct Case {
    const char* Setting;
    const char* Name;
    char Separator;
  };
  // The word for the tab is tried in capitals and in small letters; both must give the same file.
  for (const Case& c : {Case{",", "comma", ','}, Case{";", "semicolon", ';'}, Case{"TAB", "tab", '\t'},
                        Case{"tab", "tab", '\t'}}) {
    SCOPED_TRACE(c.Name);
    // A new directory for each round, so that no file left by the round before can satisfy a
    // check.
    TempDir dir;
    WriteFileBytes(dir.File("ADR.NPD"), WriteRecords(Form::Stream, book));
    const RunResult run = RunVeska(dir, {"ADR.NPD", "ADR.CSV", "CSV"}, {std::string("VESKA_CSV_TRENNZEICHEN=") + c.Setting});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(run.Err, "");
    // German Excel reads a file of semicolons as UTF-8 only with the byte order mark.
    const std::string mark = c.Separator == ';' ? "\xEF\xBB\xBF" : "";
    const std::string csv = ReadFileBytes(dir.File("ADR.CSV"));
    // "Feld 1" and "Feld 2" with a separator after each make 14 bytes; with the three bytes of the
    // mark, 17 are compared.
    EXPECT_EQ(csv.substr(0, 14 + mark.size()), mark + "Feld 1" + c.Separator + "Feld 2" + c.Separator);
    // After -c, Python counts the file as argument 1 and the separator's name as argument 2. A
    // word is passed, so no tab has to go through the command line.
    const RunResult check = RunProgram(python, {"-c", kPythonRead, dir.File("ADR.CSV"), c.Name});
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    // No separator is set for the way back, so it has to be found from the file itself.
    const RunResult back = RunVeska(dir, {"ADR.CSV", "BACK.NPD", "CSV"});
    // The program's own header is taken without the note that headers of other programs get.
    EXPECT_EQ(back.Err, "");
    // Byte equality also covers the blanks at the ends and the line break, which therefore came
    // through both conversions unchanged.
    EXPECT_EQ(ReadFileBytes(dir.File("BACK.NPD")), ReadFileBytes(dir.File("ADR.NPD")));
  }
}

TEST(WritingForSpreadsheets, AnotherSeparatorSettingIsToldAndTheCommaHolds) {
  TempDir dir;
  WriteFileBytes(dir.File("ADR.NPD"), WriteRecords(Form::Stream, {Rec({"Anna Adler", "Bonn am Rhein"})}));
  // RunVeska takes the variable's name up to the first '=', so the odd value does not matter
  // there.
  const RunResult run = RunVeska(dir, {"ADR.NPD", "ADR.CSV", "CSV"}, {"VESKA_CSV_TRENNZEICHEN=|"});
  // A wrong separator setting is not an error: the file is written all the same.
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "Hinweis: VESKA_CSV_TRENNZEICHEN=| ist kein Trennzeichen (, ; TAB); es gilt das Komma.\n");
  // Seven fields need six commas, so the five empty ones still leave their separators. The blanks
  // inside the texts cause no quoting.
  EXPECT_EQ(ReadFileBytes(dir.File("ADR.CSV")), std::string(kCsvHeader) + "\r\nAnna Adler,Bonn am Rhein,,,,,\r\n");
}

// ---- To the Notepad -------------------------------------------------------------------------

struct SendCase {
  const char* Name;
  const char* File;
  // If empty, the variable is removed from the environment and the program has to make its own
  // proposal.
  std::string Setting;
  std::vector<TAddressRecord> Book;
  // It need only occur somewhere in standard error, unlike the notes of WrittenBy, which must
  // account for the remaining lines in full.
  std::string ErrPart;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.Name; }

class SentToTheNotepad : public ::testing::TestWithParam<SendCase> {};

TEST_P(SentToTheNotepad, ArriveAsTheChosenFieldsWithNoHeaderAddress) {
  const SendCase& c = GetParam();
  TempDir dir;
  // RunVeska is not used here, because the program started is the simulated Notepad, which is
  // given the converter's command line after "--".
  RunOptions options;
  options.Cwd = dir.Path();
  options.Env = {"XDG_CONFIG_HOME=" + dir.File("config")};
  // Together with the removal below, the variable is either set by the case or taken away, so a
  // value in the surrounding environment cannot slip in.
  if (!c.Setting.empty()) options.Env.push_back("VESKA_CSV_SPALTEN=" + c.Setting);
  options.Unset = {"VESKA_CSV_TRENNZEICHEN"};
  if (c.Setting.empty()) options.Unset.push_back("VESKA_CSV_SPALTEN");
  const RunResult run = RunProgram(NotepadSimBinary(),
                                   {"--receive", dir.File("got.npd"), "--", VeskaBinary(), Fixture(c.File), "COM1", "CSV"},
                                   options);
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find("Die Datei wurde komplett gesendet !"), std::string::npos) << run.Out;
  const std::string stream = WriteRecords(Form::Stream, c.Book);
  // The stream must be followed at once by two 0x1A bytes, the filler of XMODEM blocks, which
  // shows that no further address came after it. What lies behind them is not compared. A header
  // sent as an address would shift the start and fail here.
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("got.npd")).substr(0, stream.size() + 2)), Dump(stream + "\x1A\x1A"));
  EXPECT_NE(run.Err.find(c.ErrPart), std::string::npos) << run.Err;
}

// The Google export is sent with and without a setting: the setting names the town alone, so the
// postcode is reported as left out for both addresses, while the proposal joins it with the town
// in field 4. In "\xC3\x9C" "bernommen" the Ü is given as its UTF-8 bytes, split off because b
// would continue the escape.
INSTANTIATE_TEST_SUITE_P(
    Exports, SentToTheNotepad,
    ::testing::Values(
        SendCase{"GoogleWithTheSetting", "google.csv",
                 "First Name+Last Name,Address 1 - Street,Address 1 - City,Phone 1 - Value,E-mail 1 - Value",
                 {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "Ulm", "+49 171 5550101", "jm@example.de"}),
                  Rec({"Anna Berg", "Am Markt 1", "K\x94ln", "0731 12345", "anna@example.org"})},
                 "Feld 1 = First Name + Last Name; Feld 2 = Address 1 - Street; Feld 3 = Address 1 - City; Feld 4 = "
                 "Phone 1 - Value; Feld 5 = E-mail 1 - Value; Feld 6 = (leer); Feld 7 = (leer).\n"
                 "Hinweis: Nicht übernommen wurde Text aus Organization Name (1 Adresse), Notes (1 Adresse), E-mail "
                 "1 - Label (1 Adresse), Phone 1 - Label (1 Adresse), Address 1 - Label (1 Adresse), Address 1 - "
                 "Formatted (1 Adresse), Address 1 - Postal Code (2 Adressen), Address 1 - Country (1 Adresse).\n"
                 "Hinweis: In jeder Adresse gleich und nicht übernommen (Vorgaben des Programms): Labels = \"* "
                 "myContacts\".\n"},
        SendCase{"OutlookWithTheSetting", "outlook_de.csv",
                 "Vorname+Nachname,Straße geschäftlich,Ort geschäftlich,Telefon geschäftlich,E-Mail-Adresse",
                 {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "Ulm", "0731 555", "jm@example.de"}),
                  Rec({"Anna Berg", "Am Markt 1", "K\x94ln", "0221 1", "anna@example.org"})},
                 "Hinweis: Nicht übernommen wurde Text aus Anrede (2 Adressen), Firma (1 Adresse), Abteilung (1 "
                 "Adresse), Postleitzahl geschäftlich (2 Adressen), Notizen (1 Adresse).\n"},
        SendCase{"GoogleWithoutTheSetting", "google.csv", "",
                 {Rec({"J\x81rgen M\x81ller", "M\x81ller & S\x94hne", "Hauptstra\xE1" "e 5", "89073 Ulm",
                       "+49 171 5550101", "jm@example.de", "Tennis, Dienstag"}),
                  Rec({"Anna Berg", "", "Am Markt 1", "50667 K\x94ln", "0731 12345", "anna@example.org"})},
                 "Hinweis: \xC3\x9C" "bernommen nach dem Vorschlag f\xC3\xBCr Google Contacts: Feld 1 = First Name + "
                 "Last Name oder Organization Name; Feld 2 = Organization Name; Feld 3 = Address 1 - Street; Feld 4 = "
                 "Address 1 - Postal Code + Address 1 - City; Feld 5 = Phone 1 - Value; Feld 6 = E-mail 1 - Value; "
                 "Feld 7 = Notes.\n"},
        SendCase{"ExcelSemicolonsWindows1252", "excel_de.csv", "",
                 kExcelBook,
                 "Kopfzeile mit 7 Spalten"},
        SendCase{"LibreOfficeSavedOwnCsv", "libreoffice.csv", "",
                 {Rec({"J\x81rgen M\x81ller", "Hauptstra\xE1" "e 5", "89073 Ulm", "", "0731 555", "", "Chef"}),
                  Rec({"Anna Berg", "Am Markt 1", "50667 K\x94ln", "", "", "anna@example.org"})},
                 ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
