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
  TmuxSession tmux(MenuFaceInPane(dir, ""));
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
  Background notepad(NotepadSimBinary(), {"--receive", dir.File("got.npd"), "--timeout", "120"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  OpenAddressBox(tmux, false);
  tmux.Keys({"c"});
  ASSERT_TRUE(tmux.WaitFor("═ CSV-Adreßdatei senden ═")) << tmux.Screen();
  tmux.Text("EURO.CSV");
  tmux.Keys({"Enter"});
  ConfirmAndAwait(tmux, "komplett gesendet !");
  ASSERT_TRUE(tmux.WaitFor("1 Zeichen gibt es in")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("1 Zeichen gibt es in")) << tmux.Screen();
  Quit(tmux, dir);
  EXPECT_EQ(notepad.Wait(10000).ExitCode, 0);
  const std::string stream = WriteRecords(Form::Stream, {Rec({"Preis", "5 ?"})});
  EXPECT_EQ(ReadFileBytes(dir.File("got.npd")).substr(0, stream.size()), stream);
}

// A dBase file in UTF-8: the box says so before the transfer; Abbruch stops there (no
// confirmation, nothing sent), OK goes on and sends the bytes as they are.
TEST_F(CsvInTheMenuFace, AHintBoxComesBeforeAUtf8FileIsSentAsDBase) {
  TempDir dir;
  WriteFileBytes(dir.File("UTF8.DBF"), "\"M\xC3\xBCller\",\"Ulm\"\r\n");
  Background notepad(NotepadSimBinary(), {"--receive", dir.File("got.npd"), "--timeout", "120"});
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
      // The sign that the program is back at the menus: F10 behind it opens the bar (which a
      // box would not let it do), and the status line shows the first entry's hint.
      tmux.Keys({"F10"});
      ASSERT_TRUE(tmux.WaitFor("│ Systeminformationen")) << tmux.Screen();
      EXPECT_EQ(tmux.Screen().find("Bestätigung"), std::string::npos) << tmux.Screen();
      tmux.Keys({"F10"});
      ASSERT_TRUE(tmux.WaitGone("│ Systeminformationen")) << tmux.Screen();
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
