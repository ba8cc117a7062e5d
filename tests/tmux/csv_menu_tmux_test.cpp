// CSV and the encoding hints in the menu face, in a real terminal (tmux) against the simulated
// Notepad: the CSV entries with their hints, dialog titles and mask, a CSV received and sent,
// the hint box before a code page 437 format's file in UTF-8 goes, and the note after a CSV
// whose characters code page 437 lacks.
#include <gtest/gtest.h>

#include "address/address_book.h"
#include "address/csv.h"
#include "address_test_support.h"
#include "menu_face_pane.h"
#include "support.h"

namespace {

void Quit(TmuxSession& tmux, const TempDir& dir) {
  tmux.Keys({"M-x"});
  EXPECT_TRUE(tmux.WaitDead()) << tmux.Screen();
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n");
}

// The Adreßdatei box of Senden or of Empfangen, open.
void OpenAddressBox(TmuxSession& tmux, bool receiving) {
  OpenEntry(tmux, {"Datei", receiving ? "Empfangen" : "Senden", "Adreßdatei"});
  ASSERT_TRUE(tmux.WaitFor("dBase")) << tmux.Screen();
}

// The three lines of the centred boxes, then the transfer's outcome box closed.
void ConfirmAndAwait(TmuxSession& tmux, const std::string& outcome) {
  ASSERT_TRUE(tmux.WaitFor("Bestätigung")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor(outcome, 30000)) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone(outcome)) << tmux.Screen();
}

// Senden > Adreßdatei > CSV, and the file's name typed into the dialog.
void ChooseCsvToSend(TmuxSession& tmux, const std::string& name) {
  OpenAddressBox(tmux, false);
  tmux.Keys({"c"});
  ASSERT_TRUE(tmux.WaitFor("═ CSV-Adreßdatei senden ═")) << tmux.Screen();
  tmux.Text(name);
  tmux.Keys({"Enter"});
}

// The sign that the program is back at the menus: F10 behind it opens the bar (which a box
// would not let it do), and the status line shows the first entry's hint. None of `absent` is on
// the screen then; F10 again closes the bar.
void ExpectBackAtTheMenusWithout(TmuxSession& tmux, const std::vector<std::string>& absent) {
  tmux.Keys({"F10"});
  ASSERT_TRUE(tmux.WaitFor("│ Systeminformationen")) << tmux.Screen();
  const std::string screen = tmux.Screen();
  for (const std::string& text : absent) EXPECT_EQ(screen.find(text), std::string::npos) << text << "\n" << screen;
  tmux.Keys({"F10"});
  ASSERT_TRUE(tmux.WaitGone("│ Systeminformationen")) << tmux.Screen();
}

class CsvInTheMenuFace : public MenuFacePaneTest {};

// Each box lists CSV (UTF-8) last, with its hint on the status line; the dialog has the CSV title
// and lists only *.CSV names.
TEST_F(CsvInTheMenuFace, TheEntriesTheirHintsTitlesAndMask) {
  struct Case {
    bool Receiving;
    const char* Hint;
    const char* Title;
  };
  const Case cases[] = {
      {false, "│ CSV-Adreßdatei (UTF-8) senden", "═ CSV-Adreßdatei senden ═"},
      {true, "│ CSV-Adreßdatei (UTF-8) empfangen", "═ CSV-Adreßdatei empfangen ═"},
  };
  TempDir dir;
  WriteFileBytes(dir.File("ADRESSEN.CSV"), "Anna\r\n");
  WriteFileBytes(dir.File("ANDERES.TXT"), "Anna\r\n");
  IdlePort port;
  TmuxSession tmux(MenuFaceInPane(dir, port.Env()));
  PastTheAboutBox(tmux);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    HighlightEntry(tmux, {"Datei", c.Receiving ? "Empfangen" : "Senden", "Adreßdatei", "CSV (UTF-8)"});
    EXPECT_TRUE(tmux.WaitFor("CSV (UTF-8)")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor(c.Hint)) << tmux.Screen();
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor(c.Title)) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("*.CSV")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("ADRESSEN.CSV")) << tmux.Screen();
    EXPECT_EQ(tmux.Screen().find("ANDERES.TXT"), std::string::npos) << tmux.Screen();
    tmux.Escape();
    ASSERT_TRUE(tmux.WaitGone(c.Title)) << tmux.Screen();
  }
  Quit(tmux, dir);
}

// Empfangen > Adreßdatei > C: the Notepad's book as CSV; Senden > Adreßdatei > C: a CSV with a
// character that code page 437 lacks goes as "?", and a box tells so after the transfer.
TEST_F(CsvInTheMenuFace, ReceivesAndSendsACsvFile) {
  TempDir dir;
  const std::vector<TAddressRecord> book = {Rec({"J\x81rgen", "Stra\xE1" "e 5, Hof", "", "", "", "", "Chef"})};
  WriteFileBytes(dir.File("book.npd"), WriteRecords(Form::Stream, book));
  {
    Background notepad(NotepadSimBinary(), {"--send", dir.File("book.npd"), "--timeout", "120"});
    const std::string slave = notepad.ReadLine();
    ASSERT_FALSE(slave.empty());
    TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
    PastTheAboutBox(tmux);
    OpenAddressBox(tmux, true);
    tmux.Keys({"c"});
    ASSERT_TRUE(tmux.WaitFor("═ CSV-Adreßdatei empfangen ═")) << tmux.Screen();
    tmux.Text("ADR.CSV");
    tmux.Keys({"Enter"});
    ConfirmAndAwait(tmux, "komplett empfangen !");
    Quit(tmux, dir);
    EXPECT_EQ(notepad.Wait(10000).ExitCode, 0);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("ADR.CSV")),
            std::string(kCsvHeader) + "\r\nJürgen,\"Straße 5, Hof\",,,,,Chef\r\n");

  WriteFileBytes(dir.File("EURO.CSV"), "Preis,5 \xE2\x82\xAC\r\n");
  Background notepad(NotepadSimBinary(), NotepadReceivingArgs(dir.File("got.npd")));
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  ChooseCsvToSend(tmux, "EURO.CSV");
  ConfirmAndAwait(tmux, "komplett gesendet !");
  ASSERT_TRUE(tmux.WaitFor("1 Zeichen gibt es in")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("1 Zeichen gibt es in")) << tmux.Screen();
  Quit(tmux, dir);
  EXPECT_EQ(notepad.Wait(10000).ExitCode, 0);
  const std::string stream = WriteRecords(Form::Stream, {Rec({"Preis", "5 EUR"})});
  EXPECT_EQ(ReadFileBytes(dir.File("got.npd")).substr(0, stream.size()), stream);
}

// A CSV file with a header of its own: "Spalten wählen" comes before the confirmation, preset with
// the proposal for the header's family, each field showing the first address's text; the columns typed or
// taken from the list go to the Notepad, the box after the transfer says which; the next time
// the dialog is preset with that choice, and Abbruch there sends nothing.
TEST_F(CsvInTheMenuFace, TheColumnsAreChosenSentAndOfferedAgain) {
  TempDir dir;
  WriteFileBytes(dir.File("GOOGLE.CSV"), ReadFileBytes(SourceDir() + "/tests/address/csv_fixtures/google.csv"));
  const std::string env = "XDG_CONFIG_HOME=" + dir.File("config");
  {
    Background notepad(NotepadSimBinary(), NotepadReceivingArgs(dir.File("got.npd")));
    const std::string slave = notepad.ReadLine();
    ASSERT_FALSE(slave.empty());
    TmuxSession tmux(MenuFaceInPane(dir, env + " VESKA_COM1=" + slave));
    PastTheAboutBox(tmux);
    ChooseCsvToSend(tmux, "GOOGLE.CSV");
    ASSERT_TRUE(tmux.WaitFor("Spalten wählen")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("Vorschlag für Google Contacts")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("3 Straße   Address 1 - Street")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("Jürgen Müller")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("1 First Name: Jürgen")) << tmux.Screen();
    tmux.Text("Last Name+First Name");  // the whole text is selected: typing replaces it
    ASSERT_TRUE(tmux.WaitFor("Müller Jürgen")) << tmux.Screen();
    tmux.Keys({"Tab"});
    tmux.Text("Address 1 - City");
    ASSERT_TRUE(tmux.WaitFor("Ulm")) << tmux.Screen();
    for (int i = 0; i < 5; ++i) tmux.Keys({"Tab", "BSpace"});  // fields 3 to 7 emptied
    // Field 7 from the list: down to column 21, Phone 1 - Value, and the space bar.
    tmux.Keys({"Tab"});
    for (int i = 0; i < 20; ++i) tmux.Keys({"Down"});
    ASSERT_TRUE(tmux.WaitFor("21 Phone 1 - Value")) << tmux.Screen();
    tmux.Keys({"Space"});
    ASSERT_TRUE(tmux.WaitFor("+49 171 5550101")) << tmux.Screen();
    tmux.Keys({"M-k"});
    ASSERT_TRUE(tmux.WaitGone("Spalten wählen")) << tmux.Screen();
    ConfirmAndAwait(tmux, "komplett gesendet !");
    ASSERT_TRUE(tmux.WaitFor("Feld 7 = Phone 1 - Value")) << tmux.Screen();
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitGone("Feld 7 = Phone 1 - Value")) << tmux.Screen();
    Quit(tmux, dir);
    EXPECT_EQ(notepad.Wait(10000).ExitCode, 0);
  }
  const std::string stream =
      WriteRecords(Form::Stream, {Rec({"M\x81ller J\x81rgen", "Ulm", "", "", "", "", "+49 171 5550101"}),
                                  Rec({"Berg Anna", "K\x94ln", "", "", "", "", "0731 12345"})});
  EXPECT_EQ(Dump(ReadFileBytes(dir.File("got.npd")).substr(0, stream.size())), Dump(stream));

  IdlePort port;
  TmuxSession tmux(MenuFaceInPane(dir, env + " " + port.Env()));
  PastTheAboutBox(tmux);
  ChooseCsvToSend(tmux, "GOOGLE.CSV");
  ASSERT_TRUE(tmux.WaitFor("Spalten wählen")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("1 Name     Last Name+First Name ")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("7 Notiz    Phone 1 - Value")) << tmux.Screen();
  tmux.Escape();
  ASSERT_TRUE(tmux.WaitGone("Spalten wählen")) << tmux.Screen();
  ExpectBackAtTheMenusWithout(tmux, {"Bestätigung"});
  Quit(tmux, dir);
}

// VESKA_CSV_SPALTEN naming a column the header lacks: a box with the header's columns, and
// nothing is sent (no dialog, no confirmation).
TEST_F(CsvInTheMenuFace, ASettingWithAnUnknownColumnIsRefusedInABox) {
  TempDir dir;
  WriteFileBytes(dir.File("GOOGLE.CSV"), ReadFileBytes(SourceDir() + "/tests/address/csv_fixtures/google.csv"));
  IdlePort port;
  TmuxSession tmux(MenuFaceInPane(dir, "XDG_CONFIG_HOME=" + dir.File("config") + " VESKA_CSV_SPALTEN=Nirgends " +
                                           port.Env()));
  PastTheAboutBox(tmux);
  ChooseCsvToSend(tmux, "GOOGLE.CSV");
  ASSERT_TRUE(tmux.WaitFor("Diese Spalte gibt es in der CSV-Datei nicht: Nirgends")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Spalten: 1 = First Name, 2 =")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Nirgends")) << tmux.Screen();
  ExpectBackAtTheMenusWithout(tmux, {"Spalten wählen", "Bestätigung"});
  Quit(tmux, dir);
}

// A dBase file in UTF-8: the box says so before the transfer; Abbruch stops there (no
// confirmation, nothing sent), OK goes on and sends the bytes as they are.
TEST_F(CsvInTheMenuFace, AHintBoxComesBeforeAUtf8FileIsSentAsDBase) {
  TempDir dir;
  WriteFileBytes(dir.File("UTF8.DBF"), "\"M\xC3\xBCller\",\"Ulm\"\r\n");
  Background notepad(NotepadSimBinary(), NotepadReceivingArgs(dir.File("got.npd")));
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "OK" : "Abbruch");
    OpenAddressBox(tmux, false);
    tmux.Keys({"d"});
    ASSERT_TRUE(tmux.WaitFor("═ dBase-Adreßdatei senden ═")) << tmux.Screen();
    tmux.Text("UTF8.DBF");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Warnung")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("Hinweis: UTF8.DBF enthält Text in UTF-8.")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("Codepage 437")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("Abbruch")) << tmux.Screen();
    if (!goOn) {
      tmux.Keys({"Tab", "Enter"});
      ASSERT_TRUE(tmux.WaitGone("Warnung")) << tmux.Screen();
      ExpectBackAtTheMenusWithout(tmux, {"Bestätigung"});
      continue;
    }
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitGone("Warnung")) << tmux.Screen();
    ConfirmAndAwait(tmux, "komplett gesendet !");
  }
  Quit(tmux, dir);
  EXPECT_EQ(notepad.Wait(10000).ExitCode, 0);
  const std::string stream = WriteRecords(Form::Stream, {Rec({"M\xC3\xBCller", "Ulm"})});
  EXPECT_EQ(ReadFileBytes(dir.File("got.npd")).substr(0, stream.size()), stream);
}

}  // namespace
