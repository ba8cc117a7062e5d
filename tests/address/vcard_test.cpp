// vCards in process: the cards of each version as the programs that hand contacts on write them
// (vcard_fixtures/, written after what each program is known to write), the reader's details on
// small cards, what the writer writes, Notepad -> vCard -> Notepad, and Python's vobject as an
// independent reader of VESKA's vCards. UTF-8 in this file's literals is the vCard side; "\x.."
// bytes in records are code page 437.
#include "address/vcard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "address_test_support.h"
#include "platform/dos/dos.h"
#include "support.h"

namespace {

// Every call here that hands the vCard functions a format hands them this CSV entry.
const TDesktopFormat& kCsv = *FindDesktopFormat(cvCsv);

// The span copies nothing, so the string must outlive it. Passing a temporary straight into a call
// is fine, because it lives until the whole expression ends.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// No setting and no choice kept by the user counts.
class VCardEnvironment : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each starts with a settings directory
  // of its own and a choice kept by one test cannot decide the columns of the next.
  void SetUp() override {
    unsetenv("VESKA_CSV_SPALTEN");
    // The final 1 replaces a value already in the environment; with 0 the user's own directory
    // would stay in force.
    setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
  }
  // Constructed before SetUp runs and removed with the fixture, so several readings within one
  // test share what is kept here.
  TempDir config_;
};

struct Reading {
  std::vector<TAddressRecord> Records;
  std::vector<std::string> Notes;
};

// As a record loop over a desktop input loops, on a memory file.
Reading ReadCards(const std::string& bytes) {
  Reading result;
  DosFile f;
  DosOpenMemoryInput(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // An EXPECT and not an ASSERT, since a fatal assertion cannot be used in a function that returns
  // a value; the reading goes on after a refusal.
  EXPECT_FALSE(VCardReadStart(f, kCsv).Refused());
  TAddressRecord rec;
  // Only VCardAtEnd ends the loop. A false result from VCardReadRecord adds no record and the loop
  // goes on to the next one. The one rec is reused, and push_back copies it.
  while (!VCardAtEnd(f))
    if (VCardReadRecord(f, rec, kCsv)) result.Records.push_back(rec);
  // VCardReadNotes takes no file: the notes belong to the reader, so they are fetched once all
  // records have been read and before another reading can begin.
  result.Notes = VCardReadNotes();
  DosClose(f);
  return result;
}

// Writes the records one after another into a memory file. The buffer is declared before the file
// that points to it, and is turned into a string only after DosClose, so that anything written on
// closing is included.
std::string WriteCards(const std::vector<TAddressRecord>& records) {
  std::vector<uint8_t> out;
  DosFile f;
  DosOpenMemoryOutput(f, &out);
  for (const TAddressRecord& rec : records) VCardWriteRecord(f, rec, kCsv);
  DosClose(f);
  return std::string(out.begin(), out.end());
}

std::string Fixture(const std::string& name) {
  return ReadFileBytes(SourceDir() + "/tests/address/vcard_fixtures/" + name);
}

// Plain substring search, case and all; without notes the answer is false. The part must be in the
// notes' own encoding.
bool HasNoteWith(const std::vector<std::string>& notes, const std::string& part) {
  for (const std::string& note : notes)
    if (note.find(part) != std::string::npos) return true;
  return false;
}

// ---- A file per program ---------------------------------------------------------------------

struct ProgramCase {
  const char* Name;
  const char* File;
  std::vector<TAddressRecord> Records;
  std::vector<std::string> NotesWith;  // parts of notes that must be told (CP437)
};

// GoogleTest finds this overload by argument lookup and shows the name in listings and failures in
// place of the raw bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.Name; }

// The fixture comes from VCardEnvironment, so each program's file is read with its own empty
// settings directory, and the expected records rest on the proposed columns alone.
class CardsWrittenBy : public VCardEnvironment, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(CardsWrittenBy, GiveTheNotepadsLayoutWithoutASetting) {
  const ProgramCase& c = GetParam();
  const Reading read = ReadCards(Fixture(c.File));
  EXPECT_EQ(Dump(read.Records), Dump(c.Records));
  // NotesWith is a lower bound: each part must turn up in some note, while notes beyond those
  // listed do not fail the test.
  for (const std::string& part : c.NotesWith) EXPECT_TRUE(HasNoteWith(read.Notes, part)) << part;
  // The name's parts are in field 1 already, by FN.
  EXPECT_FALSE(HasNoteWith(read.Notes, "N.Given ("));
  // A left-out column is told as its name followed by a count in brackets, as in "TEL;HOME (1
  // Adresse)"; hence the opening bracket in the search above, which keeps other mentions of
  // N.Given from matching.
  EXPECT_FALSE(HasNoteWith(read.Notes, "Kopfzeile")) << "a vCard has no first line of names";
  // The dumps compare records only, so after a failure all notes are printed to show which columns
  // the reader left out.
  if (::testing::Test::HasFailure())
    for (const std::string& note : read.Notes) std::cout << "note: " << note << "\n";
}

// Literals are split after an escape such as "\xE1" "e" because a hex escape swallows every hex
// digit that follows: unsplit, the "e" would become part of the number. The Google card's note
// ends in "sich m" because the field holds 40 characters and that "m" is the fortieth.
INSTANTIATE_TEST_SUITE_P(
    Programs, CardsWrittenBy,
    ::testing::Values(
        // 2.1: quoted-printable UTF-8 with a soft break between the two bytes of an "ß", a
        // photo in base64 lines, two mobile numbers.
        ProgramCase{"Android21",
                    "android_2.1.vcf",
                    {Rec({"J\x81rgen M\x81ller", "M\x81ller & S\x94hne", "c/o Schmidtke, Am Gro\xE1" "en Wannsee 5",
                          "14109 Berlin", "+49 171 1234567", "juergen@example.org", "Erste Zeile Zweite Zeile"}),
                     Rec({"Pizzeria Roma", "", "", "", "089 445566", "", ""})},
                    {"TEL;CELL 2", "TEL;HOME", "1 Foto"}},
        // 3.0 with Apple's groups and labels: the mobile number is a grouped TEL labelled
        // Mobile; a company's card has the company as its name.
        ProgramCase{"IPhone30",
                    "ios_3.0.vcf",
                    {Rec({"Dr. Anna Berg", "Beispiel GmbH", "Leopoldstra\xE1" "e 12", "80802 M\x81nchen",
                          "+49 89 5550199", "anna.berg@beispiel.de", ""}),
                     Rec({"B\x84" "ckerei Sonnenschein", "B\x84" "ckerei Sonnenschein", "", "", "+49 89 5550123", "", ""})},
                    {"TEL;WORK", "ORG.Unit", "BDAY", "1 Foto"}},
        // 3.0 folded after 75 octets inside a character; CATEGORIES on every card.
        ProgramCase{"Google30",
                    "google_3.0.vcf",
                    {Rec({"J\x81rgen Wei\xE1", "Wei\xE1 & Partner", "Gro\xE1" "e Bergstra\xE1" "e 7", "22767 Hamburg",
                          "0171 2345678", "j.weiss@firma.example",
                          "Kennt Anna aus dem Verein, trifft sich m"}),
                     Rec({"Eva Klein", "", "", "", "+43 1 234567", "", ""})},
                    {"EMAIL;HOME", "TEL;HOME", "myContacts"}},
        // 4.0 with types in lower case and an escaped line break in the note.
        ProgramCase{"Thunderbird40",
                    "thunderbird_4.0.vcf",
                    {Rec({"Lars Oster", "Kontor A/S", "Norregade 10", "1165 Kobenhavn K",
                          "+45 2012 3456", "lars@example.dk", "Zeile eins Zeile zwei"})},
                    {"TEL;WORK"}},
        // 4.0 with mail addresses in groups beside Proton's own properties of the same text in
        // every card.
        ProgramCase{"Proton40",
                    "proton_4.0.vcf",
                    {Rec({"Zofia L\xA2" "dz-Nowak", "", "ul. Piotrkowska 12", "90-001 L\xA2" "dz", "+48 600 100 200",
                          "zofia@proton.me", ""}),
                     Rec({"Tom", "", "", "", "", "tom@example.net", ""})},
                    {"X-PM-ENCRYPT"}}));

// ---- The user's choice of columns -------------------------------------------------------------

class CardColumns : public VCardEnvironment {};

TEST_F(CardColumns, TheSettingChoosesThemByTheirVCardNames) {
  // Seven entries parted by commas, one per Notepad field: the family name goes to field 1, the
  // home number to field 2, fields 3 to 6 stay empty and the categories go to field 7. The
  // semicolon belongs to the column's name.
  setenv("VESKA_CSV_SPALTEN", "N.Family,TEL;HOME,,,,,CATEGORIES", 1);
  const Reading read = ReadCards(Fixture("google_3.0.vcf"));
  // Removed before the first ASSERT, which would leave the test at once and let the setting reach
  // later tests.
  unsetenv("VESKA_CSV_SPALTEN");
  ASSERT_EQ(read.Records.size(), 2u);
  EXPECT_EQ(Dump({read.Records[0]}), Dump({Rec({"Wei\xE1", "040 123456", "", "", "", "", "myContacts"})}));
}

TEST_F(CardColumns, TheMenuFacesTableIsPresetWithTheProposalAndItsChoiceIsKept) {
  TempDir dir;
  const std::string file = dir.File("kontakte.vcf");
  WriteFileBytes(file, Fixture("google_3.0.vcf"));
  TCsvTable table;
  ASSERT_TRUE(VCardLookAt(file, kCsv, table));
  ASSERT_TRUE(table.HasHeader);
  EXPECT_FALSE(table.VeskaHeader);
  // An unknown name gives Header.size(), one past the last column, so the result has to be checked
  // before it is used as an index.
  const auto column = [&table](const std::string& name) {
    return size_t(std::find(table.Header.begin(), table.Header.end(), name) - table.Header.begin());
  };
  ASSERT_LT(column("FN"), table.FirstValues.size());
  // The table holds UTF-8, whereas the records read further down hold code page 437, so the same
  // name is spelled differently in the two checks.
  EXPECT_EQ(table.FirstValues[column("FN")], "Jürgen Weiß");
  TCsvChoice proposed;
  ASSERT_TRUE(CsvProposedChoice(kVCardProposal, table.Header, proposed));
  // Nothing is set and the settings directory is new, so the preset can only be the proposal.
  EXPECT_EQ(table.Preset, proposed);
  // The user takes the family name alone for field 1: this reading and the next run's take it.
  TCsvChoice chosen = proposed;
  // A field takes a list of column indexes counted from 0; here the list shrinks to one. The
  // proposal's Otherwise entry for field 1 is emptied as well, so that nothing but the family name
  // is named for it.
  chosen.Columns[0] = {column("N.Family")};
  chosen.Otherwise[0].clear();
  std::string note;
  // Has to come before both readings, which are meant to follow it. An empty note means that there
  // was nothing to report about the choice.
  CsvChooseColumns(table.Header, chosen, note);
  EXPECT_EQ(note, "");
  // View() looks into a record of the temporary Reading; the std::string copies the text while
  // that still exists. The at(0) throws on an empty result, which fails the test instead of
  // reading past the end.
  EXPECT_EQ(std::string(ReadCards(Fixture("google_3.0.vcf")).Records.at(0).Fields[0].View()), "Wei\xE1");
  EXPECT_EQ(std::string(ReadCards(Fixture("google_3.0.vcf")).Records.at(0).Fields[0].View()), "Wei\xE1")
      << "the choice is kept for the same columns";
}

// ---- The reader's details -------------------------------------------------------------------

struct CellCase {
  const char* Name;
  std::string Text;
  std::string Column;
  std::string Cell;  // UTF-8; empty: the column must not stand
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.Name; }

// Needs no settings directory: VCardTableOf is given nothing but bytes, and these cases stop at
// its table, before any choice of columns.
class CardCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(CardCells, AreTheDecodedPartsOfTheProperties) {
  const CellCase& c = GetParam();
  const TVCardTable table = VCardTableOf(Bytes(c.Text));
  const auto at = std::find(table.Header.begin(), table.Header.end(), c.Column);
  // Gathers the column names found, so that a failure shows under which name a cell was filed
  // instead.
  std::string header;
  for (const std::string& name : table.Header) header += "[" + name + "]";
  // Such a case checks the missing column and nothing else; the number of rows is not looked at.
  if (c.Cell.empty()) {
    EXPECT_EQ(at, table.Header.end()) << header;
    return;
  }
  ASSERT_NE(at, table.Header.end()) << header;
  // The column index is computed from the header, so the row's own length is checked before the
  // cell is read.
  ASSERT_EQ(table.Rows.size(), 1u);
  const size_t column = size_t(at - table.Header.begin());
  ASSERT_LT(column, table.Rows[0].size());
  EXPECT_EQ(table.Rows[0][column], c.Cell);
}

// END follows the lines directly, so each property passed in must bring its own line end; without
// it END:VCARD would become part of the last value.
std::string Card(const std::string& version, const std::string& lines) {
  return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "END:VCARD\r\n";
}

// Bytes are joined before the character set is applied: in "Gr=C3=", line end, "=BC" the last "="
// is a soft break, and only C3 BC together make "ü". Unfolding depends on the version: 2.1 drops
// just the line end, so "zwei" and " Worte" keep their blank, while 3.0 and 4.0 also drop one
// blank or tab. A repeated column gets its number before the part's name, giving "ADR;WORK
// 2.Street".
INSTANTIATE_TEST_SUITE_P(
    Cases, CardCells,
    ::testing::Values(
        CellCase{"QuotedPrintableLatin1", Card("2.1", "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Stra=DFer;J=F6rg\r\n"),
                 "N.Family", "Straßer"},
        CellCase{"QuotedPrintableBareParameters", Card("2.1", "NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:a=3Db=C3=A4\r\n"),
                 "NOTE", "a=bä"},
        CellCase{"SoftBreakInsideACharacter",
                 Card("2.1", "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gr=C3=\r\n=BC=C3=9Fe\r\n"), "NOTE", "Grüße"},
        CellCase{"FoldInsideACharacter30", Card("3.0", "NOTE:Gr\xC3\r\n \xBC\xC3\r\n\t\x9F" "e\r\n"), "NOTE", "Grüße"},
        CellCase{"FoldKeepsTheBlankIn21", Card("2.1", "NOTE:zwei\r\n Worte\r\n"), "NOTE", "zwei Worte"},
        CellCase{"FoldTakesTheBlankIn40", Card("4.0", "NOTE:zusam\r\n men\r\n"), "NOTE", "zusammen"},
        CellCase{"Escapes", Card("3.0", "NOTE:a\\,b\\;c\\\\d\\ne\\Nf\r\n"), "NOTE", "a,b;c\\d\ne\nf"},
        CellCase{"EscapedSemicolonInAPart", Card("3.0", "ADR:;;Weg 1\\; Hof;Ulm;;;\r\n"), "ADR.Street", "Weg 1; Hof"},
        CellCase{"SeveralValuesOfAPart", Card("4.0", "N:Berg;Anna,Maria;;;\r\n"), "N.Given", "Anna Maria"},
        CellCase{"OrganisationAndUnits", Card("3.0", "ORG:Firma;Vertrieb;Nord\r\n"), "ORG.Unit", "Vertrieb Nord"},
        CellCase{"GroupLabelGivesTheType", Card("3.0", "item3.TEL:1\r\nitem3.X-ABLabel:_$!<Mobile>!$_\r\n"), "TEL;CELL", "1"},
        CellCase{"NumberAsUri40", Card("4.0", "TEL;VALUE=uri;TYPE=home:tel:+49-30-1\r\n"), "TEL;HOME", "+49-30-1"},
        CellCase{"QuotedTypeList40", Card("4.0", "TEL;TYPE=\"voice,cell\":2\r\n"), "TEL;CELL", "2"},
        CellCase{"SecondOfAKind", Card("3.0", "EMAIL;TYPE=HOME:a@b\r\nEMAIL;TYPE=HOME:c@d\r\n"), "EMAIL;HOME 2", "c@d"},
        CellCase{"SecondAddressNamesItsParts", Card("3.0", "ADR;TYPE=WORK:;;A;;;;\r\nADR;TYPE=WORK:;;B;;;;\r\n"),
                 "ADR;WORK 2.Street", "B"},
        CellCase{"LineFeedsOnly", "BEGIN:VCARD\nVERSION:3.0\nFN:Ina\nEND:VCARD\n", "FN", "Ina"},
        CellCase{"LowerCaseNames", "begin:vcard\r\nversion:3.0\r\nfn:Ina\r\nend:vcard\r\n", "FN", "Ina"},
        CellCase{"Base64PartIsNoColumn", Card("3.0", "FN:X\r\nKEY;ENCODING=b:QUJD\r\n"), "KEY", ""},
        CellCase{"WhatDescribesTheCardIsNoColumn", Card("4.0", "FN:X\r\nUID:1\r\nREV:2\r\nKIND:individual\r\n"), "UID", ""},
        CellCase{"AnAgentsCardStaysOut",
                 Card("2.1", "FN:X\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN:Y\r\nTEL:9\r\nEND:VCARD\r\n"), "TEL", ""}));

TEST(CardTable, PassesOverPhotosAndLinesThatAreNoProperty) {
  // The photo runs on in REFG, a line with no leading blank, and ends at the empty line; TEL
  // behind it must still be found. The stray line stands between the two cards.
  const std::string text = Card("2.1", "FN:X\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:QUJD\r\nREFG\r\n\r\nTEL:1\r\n") +
                           "stray line\r\n" + Card("3.0", "PHOTO;ENCODING=b:QUJD\r\n");
  const TVCardTable table = VCardTableOf(Bytes(text));
  EXPECT_EQ(table.Header, (std::vector<std::string>{"FN", "TEL"}));
  EXPECT_EQ(table.Rows.size(), 2u) << "a card with nothing but a photo is an empty address";
  // Counted per property and not per line: one photo in each card, although the first covers two
  // lines.
  EXPECT_EQ(table.BinaryParts, 2u);
}

// A byte order mark, empty lines, leading blanks and lower case are passed over. The word must end
// after VCARD and must open its line, so a CSV heading that merely contains it is no vCard.
TEST(CardStart, IsTheFirstLineOfTheFile) {
  const struct {
    std::string Bytes;
    bool Card;
  } cases[] = {
      {"BEGIN:VCARD\r\n", true},      {"\xEF\xBB\xBF" "begin:vcard\n", true}, {"\r\n  BEGIN:VCARD\r\n", true},
      {"BEGIN:VCARDS\r\n", false},    {"Name,BEGIN:VCARD\r\n", false},         {"", false},
      {"BEGIN:VCALENDAR\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VCardStartsFile(Bytes(c.Bytes)), c.Card) << c.Bytes;
}

// ---- Writing --------------------------------------------------------------------------------

TEST(CardWriter, WritesVersion30InUtf8WithCrLf) {
  const std::string cards = WriteCards({
      Rec({"Anna Maria Berg", "Berg; Partner", "Gro\xE1" "e Str. 5", "53111 Bonn", "0228 123", "a@b.de", "a,b\\c"}),
      Rec({"", "Firma", "", "Hamburg"}),
  });
  // The last word of the name becomes the family name and the rest the given names. "53111 Bonn"
  // is split into code and city, whereas "Hamburg" is all city. FN and N are written even when
  // empty, since version 3.0 demands them; other empty fields get no line. A company without a
  // name is marked with X-ABShowAs.
  EXPECT_EQ(cards,
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Maria Berg\r\nN:Berg;Anna Maria;;;\r\nORG:Berg\\; Partner\r\n"
            "ADR:;;Große Str. 5;Bonn;;53111;\r\nTEL:0228 123\r\nEMAIL;TYPE=INTERNET:a@b.de\r\nNOTE:a\\,b\\\\c\r\n"
            "END:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\r\nN:;;;;\r\nORG:Firma\r\nX-ABShowAs:COMPANY\r\n"
            "ADR:;;;Hamburg;;;\r\nEND:VCARD\r\n");
}

// With "NOTE:" the line comes to 85 bytes, more than the 75 allowed, so at least one fold is
// certain. The loop checks each written line and undoes the folding to compare the whole.
TEST(CardWriter, FoldsLongLinesBetweenCharacters) {
  const std::string umlauts(40, '\x81');  // 40 "ü", 80 bytes of UTF-8
  const std::string cards = WriteCards({Rec({"", "", "", "", "", "", umlauts})});
  size_t start = 0;
  std::string joined;
  while (start < cards.size()) {
    const size_t end = cards.find("\r\n", start);
    // Also guards the loop: without a line end, end + 2 would wrap round to the start of the text
    // and the search would never finish.
    ASSERT_NE(end, std::string::npos);
    const std::string line = cards.substr(start, end - start);
    EXPECT_LE(line.size(), 75u) << line;
    ASSERT_FALSE(line.empty());
    if (line[0] == ' ') {
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so a continuation line must not
      // begin with one.
      EXPECT_NE(uint8_t(line[1]) & 0xC0, 0x80) << "a fold inside a character";
      joined += line.substr(1);
    } else {
      joined += "\n" + line;
    }
    start = end + 2;
  }
  std::string expected = "NOTE:";
  for (int i = 0; i < 40; ++i) expected += "ü";
  // The line feeds on both sides make this a match of the whole unfolded line; a lost or doubled
  // character fails.
  EXPECT_NE(joined.find("\n" + expected + "\n"), std::string::npos) << joined;
}

// ---- Notepad -> vCard -> Notepad -------------------------------------------------------------

class CardRoundTrip : public VCardEnvironment {};

TEST_F(CardRoundTrip, KeepsEveryFieldTheLayoutMaps) {
  const std::string forty(40, '\x84');
  // The records cover the splits that must be undone: a name of one word, a place with only a city
  // or only a code, a code with a country prefix, and a company whose empty name must stay empty.
  // The row of 40-character fields shows that nothing is cut and that folded lines come back
  // whole.
  const std::vector<TAddressRecord> records = {
      Rec({"J\x81rgen M\x81ller", "M\x81ller & S\x94hne", "Hauptstra\xE1" "e 5", "10115 Berlin", "+49 30 123",
           "jm@example.org", "Notiz; mit, Zeichen \\ drin"}),
      Rec({"Firma Nord", "Firma Nord", "Kai 1", "Kiel", "0431 1", "", ""}),
      Rec({"", "Nur Firma", "", "24103", "", "", ""}),
      Rec({"Berg", "", "", "D-80331 M\x81nchen", "", "", ""}),
      Rec({forty, forty, forty, forty, forty, forty, forty}),
      Rec({"", "", "", "", "", "", "nur eine Notiz"}),
  };
  const Reading back = ReadCards(WriteCards(records));
  EXPECT_EQ(Dump(back.Records), Dump(records));
}

// ---- An independent reader: Python's vobject ---------------------------------------------------

// Reads the vCards strictly as UTF-8 and prints per card FN, N, ORG, ADR, TEL, EMAIL and NOTE
// as vobject has them, separated by U+001F, cards by U+001E.
const char* const kVobjectCheck = R"(
import sys, vobject
text = open(sys.argv[1], encoding='utf-8', newline='').read()
cards = []
for card in vobject.readComponents(text, validate=True):
    assert card.version.value == '3.0'
    def value(name):
        return getattr(card, name).value if hasattr(card, name) else None
    n = card.n.value
    adr = value('adr')
    org = value('org')
    cards.append('\x1f'.join([
        card.fn.value, n.family + '|' + n.given,
        org[0] if org else '',
        (adr.street + '|' + adr.code + '|' + adr.city) if adr else '',
        value('tel') or '', value('email') or '', value('note') or '']))
sys.stdout.write('\x1e'.join(cards))
)";

// Checks the writer against a parser that shares no code with the reader, so a mistake made alike
// in both cannot cancel out.
TEST(CardsForOtherPrograms, PythonsVobjectReadsThem) {
  const std::string python = PythonWithModule("vobject");
  if (python.empty()) GTEST_SKIP() << "python3 with python3-vobject is not installed";
  const std::string longNote(40, '\x81');
  TempDir dir;
  WriteFileBytes(dir.File("ADR.VCF"),
                 WriteCards({
                     Rec({"J\x81rgen M\x81ller", "S\x94hne; Co, KG", "Stra\xE1" "e 5", "10115 Berlin", "+49 30 1",
                          "jm@example.org", "a\\b\r\nc"}),
                     Rec({"", "Firma", "", "", "", "", longNote}),
                 }));
  // With -c the script itself is the program text, and the path after it arrives as sys.argv[1].
  const RunResult run = RunProgram(python, {"-c", kVobjectCheck, dir.File("ADR.VCF")});
  // Text that is not UTF-8, a card that fails validation or a wrong version raises an exception in
  // the script, which ends it with a nonzero code and leaves the reason in Err.
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  std::string ue;
  for (int i = 0; i < 40; ++i) ue += "ü";
  // The CR LF inside the first note comes back as a single line feed. The second card has an empty
  // FN, so its name parts are just "|", and its missing address, number and mail are empty places
  // between separators.
  EXPECT_EQ(run.Out,
            "Jürgen Müller\x1fMüller|Jürgen\x1fSöhne; Co, KG\x1fStraße 5|10115|Berlin\x1f+49 30 1\x1fjm@example.org"
            "\x1f" "a\\b\nc\x1e"
            "\x1f|\x1f" "Firma\x1f\x1f\x1f\x1f" + ue);
}

}  // namespace
