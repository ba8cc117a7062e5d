// The menu face on the headless screen: the menu tree with its hints, the port and transfer
// commands, the dialog titles and confirmation boxes, and what a transfer does to the file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <span>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "address/desktop_formats.h"
#include "control/veska.h"
#include "platform/cp437/cp437.h"
#include "platform/core/host.h"
#include "platform/pc/uart.h"
#include "platform/pc/pc.h"
#include "platform/screen/headless.h"
#include "menu_face_app.h"
#include "scripted_peer.h"
#include "support.h"
#include "ui/hints.h"
#include "ui/menu_app.h"
#include "ui/menu_vocabulary.h"

namespace {

constexpr int kStatusRow = 24;


// A screen row as CP437, blanks up to the right edge.
std::string Padded(const std::string& utf8) {
  std::string row = Utf8ToCp437(utf8);
  row.resize(80, ' ');
  return row;
}

// The application on a headless 80 x 25 screen; the script ends with Alt-X.
class MenuFace : public ::testing::Test, public HeadlessMenuFace {
 protected:
  using HeadlessMenuFace::Run;
};

// The harness itself: a check behind the point where the application ended never runs, and
// the test fails for it.
TEST(MenuFaceHarness, AScriptThatDidNotRunToItsEndFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        HeadlessMenuFace face;
        face.Open({"Datei", "Beenden"});
        face.screen.AddCheck([] {});
        face.Run();
      },
      "the script did not run to its end");
}

TEST_F(MenuFace, StartsWithBarAndStatusLineWithoutHint) {
  screen.AddCheck([&] {
    EXPECT_EQ(screen.Row(0).substr(0, 26), Utf8ToCp437("  ≡  Datei  Einstellungen "));
    EXPECT_EQ(screen.Row(kStatusRow), Padded(" F10 für Menü  Alt-X zum Beenden"));
  });
  Run();
}

struct HintCase {
  std::vector<std::string> Entry;  // the labels on the way to it
  std::string Hint;
};

class MenuHints : public MenuFace, public ::testing::WithParamInterface<HintCase> {};

// The status line follows the highlight through the whole tree.
TEST_P(MenuHints, StatusLineShowsTheHighlightedEntrysHint) {
  Highlight(GetParam().Entry);
  screen.AddCheck([&] {
    EXPECT_EQ(screen.Row(kStatusRow), Padded(std::string(" F10 für Menü  Alt-X zum Beenden │ ") + GetParam().Hint))
        << Screen();
  });
  for (int i = 0; i < 6; ++i) screen.AddKey(kbEsc);
  Run();
}

// A format's entry in an Adreßdatei box: its label without the hot letter's tildes, in UTF-8.
std::string EntryLabel(const TDesktopFormat& f) {
  std::string label;
  for (const char* c = f.MenuLabel; *c != '\0'; ++c)
    if (*c != '~') label += *c;
  return Cp437ToUtf8(label);
}

// The shell's entries, then each format's two entries as its row has them.
std::vector<HintCase> TreeHintCases() {
  std::vector<HintCase> cases = {
      HintCase{{"≡"}, "Systeminformationen"},
      HintCase{{"≡", "Information"}, "Über das Programm selbst"},
      HintCase{{"≡", "Notepad-Info"}, "Über die Einstellungen am Notepad"},
      HintCase{{"Datei"}, "Datei senden/empfangen, Programm verlassen"},
      HintCase{{"Datei", "Senden"}, "Senden einer Datei zum Notepad"},
      HintCase{{"Datei", "Senden", "Adreßdatei"}, "Adreßdatei zum Notepad senden"},
      HintCase{{"Datei", "Senden", "Text/Datei"}, "einfache Datei oder Textdatei senden"},
      HintCase{{"Datei", "Empfangen"}, "Empfang einer Datei vom Notepad"},
      HintCase{{"Datei", "Empfangen", "Adreßdatei"}, "Adreßdatei vom Notepad empfangen"},
      HintCase{{"Datei", "Empfangen", "Text/Datei"}, "einfache Datei oder Textdatei empfangen"},
      HintCase{{"Datei", "Beenden"}, "Verlassen des Programms"},
      HintCase{{"Einstellungen"}, "Einstellungen für VESKA.EXE"},
      HintCase{{"Einstellungen", "XModem"}, "Seriellen Port für XMODEM wählen"},
      HintCase{{"Einstellungen", "XModem", "COM1 Polling"}, "COM1 wird genutzt"},
      HintCase{{"Einstellungen", "XModem", "COM1 IRQ-4"}, "COM1 wird mit IRQ4 genutzt (hier wie Polling)"},
      HintCase{{"Einstellungen", "XModem", "COM2 Polling"}, "COM2 wird genutzt"},
      HintCase{{"Einstellungen", "XModem", "COM2 IRQ-3"}, "COM2 wird mit IRQ3 genutzt (hier wie Polling)"},
      HintCase{{"Einstellungen", "XModem", "COM3 Polling"}, "COM3 wird genutzt"},
      HintCase{{"Einstellungen", "XModem", "COM4 Polling"}, "COM4 wird genutzt"}};
  for (const TDesktopFormat& f : DesktopFormats()) {
    cases.push_back({{"Datei", "Senden", "Adreßdatei", EntryLabel(f)}, Cp437ToUtf8(f.SendHint)});
    cases.push_back({{"Datei", "Empfangen", "Adreßdatei", EntryLabel(f)}, Cp437ToUtf8(f.ReceiveHint)});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Tree, MenuHints, ::testing::ValuesIn(TreeHintCases()));

// Every entry of the built tree, submenus included, has a hint of its own: an entry added
// without one would show "Unbekannte Nummer für einen Hilfstext", one that reuses another's
// help context would show the other's hint.
TEST_F(MenuFace, EveryEntryOfTheTreeHasAHintOfItsOwn) {
  const std::string unknown = "Unbekannte Nummer f\x81r einen Hilfstext";
  std::map<uint16_t, std::string> seen;  // help context -> the entry that carries it
  std::function<void(const TMenu*, const std::string&)> walk = [&](const TMenu* menu, const std::string& path) {
    for (const TMenuItem* item = menu->items; item != nullptr; item = item->next) {
      const std::string at = path + "/" + item->name;
      const std::string hint = HintText(item->helpCtx);
      EXPECT_NE(hint, unknown) << at;
      EXPECT_NE(hint, "") << at;
      const auto [earlier, fresh] = seen.emplace(item->helpCtx, at);
      EXPECT_TRUE(fresh) << at << " has the help context of " << earlier->second;
      if (item->subMenu != nullptr) walk(item->subMenu, at);
    }
  };
  ASSERT_NE(MenuBar, nullptr);
  walk(MenuBar->menu, "");
}

// A box of the menu tree as the vocabulary holds it: the labels on the way to the entry that
// opens it, and its rows (CP437) with the label on the left and the key text, or the submenu's
// arrow, on the right.
struct VocabularyBox {
  std::vector<std::string> Way;  // UTF-8
  struct Row {
    std::string Label;
    std::string Right;
  };
  std::vector<Row> Rows;
};

// The arrow behind a submenu's entry: the glyph of control byte 0x10, "►".
const std::string kSubmenuArrow = "\x10";

// What an entry shows at its right: its key text; a port entry, the device behind the port (none
// here) and the mark on the port chosen (COM1 polled, as the menu face starts).
std::string RightOf(const TMenuEntry& e) {
  const bool port = e.Command >= cmCom1Polling && e.Command <= cmCom4Polling;
  if (!port) return e.KeyText;
  return std::string(e.Command == cmCom1Polling ? "\xFB " : "") + "kein Ger\x84t";
}

std::vector<VocabularyBox> BoxesOfTheVocabulary() {
  const std::span<const TMenuEntry> entries = MenuEntries();
  std::vector<VocabularyBox> boxes;
  std::vector<std::string> way;  // the labels down to the entry at hand
  for (size_t i = 0; i < entries.size(); ++i) {
    way.resize(entries[i].Depth);
    way.push_back(Cp437ToUtf8(ShownLabel(entries[i].Label)));
    if (entries[i].Command != 0) continue;
    VocabularyBox box{way, {}};
    for (size_t j = i + 1; j < entries.size() && entries[j].Depth > entries[i].Depth; ++j) {
      if (entries[j].Depth != entries[i].Depth + 1) continue;
      box.Rows.push_back({ShownLabel(entries[j].Label), entries[j].Command == 0 ? kSubmenuArrow : RightOf(entries[j])});
    }
    boxes.push_back(box);
  }
  return boxes;
}

// Every box that the vocabulary's submenus open shows exactly the vocabulary's entries: each row
// its label, key text or arrow, in the table's order, and the frame's bottom right under the last.
TEST_F(MenuFace, BoxesShowTheirEntriesKeyTextsAndHotLetters) {
  // No device behind any port: no variable, and a settings home without a kept choice; the
  // port command shows the ports anew in that environment.
  TempDir home;
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  for (const char* v : {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(v);
  Command(cmCom1Polling);
  const std::string side = Utf8ToCp437("│"), topLeft = Utf8ToCp437("┌"), topRight = Utf8ToCp437("┐");
  const std::string bottomLeft = Utf8ToCp437("└");
  const std::vector<VocabularyBox> boxes = BoxesOfTheVocabulary();
  ASSERT_FALSE(boxes.empty());
  for (const VocabularyBox& box : boxes) {
    Open(box.Way);
    screen.AddCheck([&] {
      std::string way;
      for (const std::string& label : box.Way) way += "/" + label;
      SCOPED_TRACE(way);
      ASSERT_FALSE(box.Rows.empty());
      // The box's first entry: inside a frame, below the bar and above the status line.
      const std::string first = side + " " + box.Rows.front().Label;
      int x = -1, y = 1;
      for (; y < kStatusRow && x < 0; ++y) {
        const size_t at = screen.Row(y).find(first);
        if (at != std::string::npos) x = int(at);
      }
      ASSERT_GE(x, 0) << Screen();
      const int top = y - 2;  // the frame's row above it
      ASSERT_EQ(screen.Row(top, x, 1), topLeft) << "the frame's top\n" << Screen();
      const size_t right = screen.Row(top).find(topRight, size_t(x));
      ASSERT_NE(right, std::string::npos) << Screen();
      const int inner = int(right) - x - 1;
      for (size_t i = 0; i < box.Rows.size(); ++i) {
        const VocabularyBox::Row& r = box.Rows[i];
        const int row = top + 1 + int(i);
        EXPECT_EQ(screen.Row(row, x, 1), side) << Screen();
        EXPECT_EQ(screen.Row(row, int(right), 1), side) << Screen();
        std::string drawn = screen.Row(row, x + 1, inner);
        drawn.erase(drawn.find_last_not_of(' ') + 1);
        const int gap = int(drawn.size()) - 1 - int(r.Label.size()) - int(r.Right.size());
        const std::string expected = " " + r.Label + std::string(size_t(std::max(gap, r.Right.empty() ? 0 : 1)), ' ') + r.Right;
        EXPECT_EQ(Cp437ToUtf8(drawn, true), Cp437ToUtf8(expected, true)) << "row " << i << "\n" << Screen();
      }
      EXPECT_EQ(screen.Row(top + 1 + int(box.Rows.size()), x, 1), bottomLeft)
          << "the frame's bottom right under the last entry\n" << Screen();
    });
    for (int i = 0; i < 6; ++i) screen.AddKey(kbEsc);
  }
  Run();
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(MenuFace, PortEntriesWithoutHotLetterHaveNoHighlightedCharacter) {
  Open({"Einstellungen", "XModem"});
  screen.AddCheck([&] {
    for (int y = 0; y < 25; ++y) {
      std::string row = screen.Row(y);
      for (const char* entry : {"COM1 IRQ-4", "COM1 Polling"}) {
        size_t x = row.find(entry);
        if (x == std::string::npos) continue;
        int highlighted = 0;
        for (size_t i = 0; i < std::string(entry).size(); ++i)
          highlighted += screen.Attr(int(x + i), y) != screen.Attr(int(x), y) && row[x + i] != ' ';
        EXPECT_EQ(highlighted, std::string(entry) == "COM1 Polling" ? 1 : 0) << entry;
      }
    }
  });
  for (int i = 0; i < 6; ++i) screen.AddKey(kbEsc);
  Run();
}

TEST_F(MenuFace, PortCommandsSetPortAndInterruptChoice) {
  struct Row {
    uint16_t Command;
    uint8_t Port;
    bool Irq;
  };
  const Row rows[] = {{cmCom2Irq, 1, true},       {cmCom1Polling, 0, false}, {cmCom1Irq, 0, true},
                      {cmCom2Polling, 1, false},  {cmCom3Polling, 2, false}, {cmCom4Polling, 3, false}};
  for (const Row& r : rows) {
    TEvent e;
    e.what = evCommand;
    e.message.command = r.Command;
    TransferApp.HandleEvent(e);
    EXPECT_EQ(e.what, evNothing);
    EXPECT_EQ(MenuPortChoice().Port, r.Port) << r.Command;
    EXPECT_EQ(MenuPortChoice().UseIrq, r.Irq) << r.Command;
  }
}

// Choosing a port in Einstellungen opens nothing: its device is opened when a transfer starts.
TEST_F(MenuFace, ChoosingAPortOpensNothing) {
  setenv("VESKA_COM2", "/dev/null", 1);
  PcReset();  // the environment is read again on the next look
  Open({"Einstellungen", "XModem", "COM2 Polling"});
  screen.AddCheck([&] { EXPECT_EQ(MenuPortChoice().Port, 1) << "COM2 chosen"; });
  Run();
  unsetenv("VESKA_COM2");
  EXPECT_EQ(MenuPortChoice().Port, 1);
  EXPECT_EQ(PcPortReason(1), "") << "COM2's BIOS word was looked at: its device was opened";
  PcReset();
}

TEST_F(MenuFace, AltIShowsTheNotepadSettings) {
  screen.AddKey(kbAltI);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Information"));
    EXPECT_TRUE(Shows("Einstellung Ihres Notepads:"));
    EXPECT_TRUE(Shows("1 Stoppbit, keine Parität,"));
    EXPECT_TRUE(Shows("kein Protokoll"));
  });
  screen.AddKey(kbEnter);
  Run();
}

// A Notepad on COM1 that never says a word, on the simulated clock: a transfer started waits its
// windows out in no real time.
struct SilentNotepadOnCom1 {
  SilentNotepadOnCom1() {
    SetTime(&clock);
    SetKeySource(&noKeys);
    PcAttachPeer(0, &notepad);
  }
  ~SilentNotepadOnCom1() {
    PcAttachPeer(0, nullptr);
    SetKeySource(nullptr);
    SetTime(nullptr);
  }
  SimulatedTime clock;
  ScriptedKeys noKeys;  // the transfer's key test sees no key (the screen script stays the menu's)
  ScriptedPeer notepad;
};

TEST_F(MenuFace, EachTransferCommandOpensTheDialogWithItsTitle) {
  SilentNotepadOnCom1 com1;
  struct Row {
    uint16_t Command;
    std::string Title;
  };
  std::vector<Row> rows = {
      {cmSendText, "Text oder andere Datei senden"},
      {cmReceiveText, "Text oder andere Datei empfangen"},
  };
  for (const TDesktopFormat& f : DesktopFormats()) {
    rows.push_back({f.SendCommand, Cp437ToUtf8(f.DialogName) + " senden"});
    rows.push_back({f.ReceiveCommand, Cp437ToUtf8(f.DialogName) + " empfangen"});
  }
  for (const Row& r : rows) {
    TEvent e;
    e.what = evCommand;
    e.message.command = r.Command;
    screen.AddCheck([&] { EXPECT_NE(screen.RowUtf8(3).find(std::string(" ") + r.Title + " "), std::string::npos) << Screen(); });
    screen.AddKey(kbEsc);
    TransferApp.HandleEvent(e);
  }
}

// A port without a device is told before a file is chosen and the Notepad started, in both
// directions; nothing is created.
TEST_F(MenuFace, AnUnusablePortIsToldAtOnce) {
  TempDir dir;
  Command(cmReceiveText);
  for (const char* laterEntry : {"SAD", ""}) {  // Datei > Senden > Adreßdatei > dBase next
    screen.AddCheck([&] {
      EXPECT_TRUE(Shows("Fehler")) << Screen();
      EXPECT_TRUE(Shows("COM-Port nicht verwendbar"));
      EXPECT_TRUE(Shows("VESKA_COM1"));  // the reason: no device is named for it
      EXPECT_FALSE(Shows("Starten Sie bitte"));
      EXPECT_FALSE(Shows("Name"));  // no file dialog
    });
    screen.AddKey(kbEnter);
    if (*laterEntry == 0) break;
    screen.AddKey(GetAltCode('D'));
    screen.AddText(laterEntry);
  }
  screen.AddCheck([&] { EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{}); });
  Run();
}

// Answering the confirmation box: Esc abandons (nothing created). An existing file is replaced
// only when the user says so, and keeps what it holds until data arrive; a new file that got no
// data goes again.
TEST_F(MenuFace, ReceiveAsksBeforeReplacingAndKeepsTheFileUntilDataArrive) {
  SilentNotepadOnCom1 com1;
  TempDir dir;
  const std::string target = dir.File("adressen.txt");
  WriteFileBytes(target, "alter Inhalt");
  const std::string fresh = dir.File("neu.txt");

  Command(ReceiveCommandOf(cvWordWorks));
  screen.AddText(fresh);
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Bestätigung")) << Screen();
    EXPECT_TRUE(Shows("Starten Sie bitte das"));
    EXPECT_TRUE(Shows("Senden auf dem Notepad"));
    EXPECT_TRUE(Shows("ABBRECHEN mit ESC !"));
    EXPECT_FALSE(Shows("gibt es schon"));
  });
  screen.AddKey(kbEsc);
  screen.AddCheck([&] { EXPECT_FALSE(FileExistsOnHost(fresh)); });

  screen.AddKey(GetAltCode('D'));  // Datei > Empfangen > Text/Datei by their hot letters
  screen.AddText("ET");
  screen.AddText(target);
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("adressen.txt")) << Screen();
    EXPECT_TRUE(Shows("gibt es schon."));
    EXPECT_TRUE(Shows("Soll sie ersetzt werden ?"));
  });
  screen.AddText("N");  // Nein: nothing happens
  screen.AddCheck([&] {
    EXPECT_FALSE(Shows("Starten Sie bitte")) << Screen();
    EXPECT_EQ(ReadFileBytes(target), "alter Inhalt");
  });

  screen.AddKey(GetAltCode('D'));  // Datei > Empfangen > Text/Datei by their hot letters
  screen.AddText("ET");
  screen.AddText(target);
  screen.AddKey(kbEnter);
  screen.AddText("J");     // Ja
  screen.AddKey(kbEnter);  // OK in the confirmation box: the Notepad never sends
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Grund: Kein Sender")) << Screen();
    EXPECT_EQ(ReadFileBytes(target), "alter Inhalt");  // no byte arrived
  });
  screen.AddKey(kbEnter);

  screen.AddKey(GetAltCode('D'));  // Datei > Empfangen > Text/Datei by their hot letters
  screen.AddText("ET");
  screen.AddText(fresh);
  screen.AddKey(kbEnter);
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Grund: Kein Sender")) << Screen();
  });
  screen.AddKey(kbEnter);
  // Made for the transfer, which brought nothing: it goes once the outcome has been told.
  screen.AddCheck([&] { EXPECT_FALSE(FileExistsOnHost(fresh)); });
  Run();
}

// A name to send that does not exist is refused in the dialog, which stays open.
TEST_F(MenuFace, SendRefusesANameThatDoesNotExistInTheDialog) {
  SilentNotepadOnCom1 com1;
  TempDir dir;
  Command(cmSendText);
  screen.AddText(dir.File("fehlt.txt"));
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Diese Datei gibt es nicht !")) << Screen();
    EXPECT_FALSE(Shows("Starten Sie bitte den"));
  });
  screen.AddKey(kbEnter);
  screen.AddCheck([&] { EXPECT_TRUE(Shows("Text oder andere Datei senden")) << Screen(); });
  screen.AddKey(kbEsc);
  screen.AddCheck([&] { EXPECT_FALSE(FileExistsOnHost(dir.File("fehlt.txt"))); });
  Run();
}

// A file that cannot be created gets a box that names it and the host's reason; no transfer
// starts. (A link into a folder that does not exist: no user, root included, can create it.)
TEST_F(MenuFace, AFileThatCannotBeCreatedIsToldWithTheReason) {
  SilentNotepadOnCom1 com1;
  TempDir dir;
  const std::string name = dir.File("neu.txt");
  ASSERT_EQ(::symlink(dir.File("fehlt/neu.txt").c_str(), name.c_str()), 0);
  Command(cmReceiveText);
  screen.AddText(name);
  screen.AddKey(kbEnter);
  screen.AddKey(kbEnter);  // OK in the confirmation box
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Fehler")) << Screen();
    EXPECT_TRUE(Shows("neu.txt"));
    EXPECT_TRUE(Shows("kann nicht angelegt werden."));
    EXPECT_TRUE(Shows("Datei oder Verzeichnis nicht vorhanden")) << Screen();
    EXPECT_FALSE(Shows("Warnung"));  // no transfer
    EXPECT_EQ(com1.notepad.PcText(), "");
  });
  screen.AddKey(kbEnter);
  Run();
}

// An address file that can be read only once (a FIFO) is refused with a note before anything
// reads it: its bytes are all still there afterwards, and nothing was sent.
TEST_F(MenuFace, AnAddressFileThatCanBeReadOnlyOnceIsRefusedUnread) {
  SilentNotepadOnCom1 com1;
  TempDir dir;
  const std::string fifo = dir.File("adressen.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // both ends: writing never waits
  ASSERT_GE(held, 0);
  const std::string book = "Name,Ort\r\nAnna,Ulm\r\n";
  ASSERT_EQ(::write(held, book.data(), book.size()), ssize_t(book.size()));
  Command(SendCommandOf(cvCsv));
  screen.AddText(fifo);
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("keine gewöhnliche Datei")) << Screen();
    EXPECT_TRUE(Shows("nur einmal lesen"));
    EXPECT_FALSE(Shows("Spalten wählen"));
  });
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_FALSE(Shows("Starten Sie bitte den")) << Screen();
    EXPECT_EQ(com1.notepad.PcText(), "");
  });
  Run();
  char back[64] = {};
  EXPECT_EQ(::read(held, back, sizeof back), ssize_t(book.size()));
  EXPECT_EQ(std::string(back, book.size()), book);
  ::close(held);
}

// A vCard sent as dBase is refused with the kind that reads it, before the Notepad is asked for.
TEST_F(MenuFace, AVCardSentAsAnotherKindIsRefusedNamingVCard) {
  SilentNotepadOnCom1 com1;
  TempDir dir;
  const std::string cards = dir.File("kontakte.txt");
  WriteFileBytes(cards, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Berg\r\nEND:VCARD\r\n");
  Command(SendCommandOf(cvDBase));
  screen.AddText(cards);
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {  // the hint about the file's text names the kind that reads it
    EXPECT_TRUE(Shows("Umwandlungsart VCARD liest vCards")) << Screen();
  });
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Diese Datei liest eine andere Umwandlungsart: VCARD")) << Screen();
    EXPECT_TRUE(Shows("BEGIN:VCARD"));
  });
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_FALSE(Shows("Starten Sie bitte den")) << Screen();
    EXPECT_EQ(com1.notepad.PcText(), "");
  });
  Run();
}

// A phone's vCards sent as VCARD get the dialog of columns, preset with the card's own names and
// texts; Abbruch there sends nothing.
TEST_F(MenuFace, VCardsGetTheDialogOfColumnsBeforeTheyAreSent) {
  SilentNotepadOnCom1 com1;
  TempDir dir;
  const char* const config = std::getenv("XDG_CONFIG_HOME");
  const std::string userConfig = config != nullptr ? config : "";
  setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);  // no choice kept by the user counts
  const std::string cards = dir.File("kontakte.vcf");
  WriteFileBytes(cards, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Berg\r\nN:Berg;Anna;;;\r\nTEL;TYPE=CELL:0171 5\r\n"
                        "END:VCARD\r\n");
  Command(SendCommandOf(cvVCard));
  screen.AddText(cards);
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Spalten w\xC3\xA4hlen")) << Screen();
    EXPECT_TRUE(Shows("Anna Berg"));
    EXPECT_TRUE(Shows("TEL;CELL"));
  });
  screen.AddKey(kbEsc);
  screen.AddCheck([&] {
    EXPECT_FALSE(Shows("Starten Sie bitte den")) << Screen();
    EXPECT_EQ(com1.notepad.PcText(), "");
  });
  Run();
  if (config != nullptr)
    setenv("XDG_CONFIG_HOME", userConfig.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(MenuFace, WithoutAPortCommandATransferUsesCom1Polled) {
  // A Notepad that never sends: it only notes what the PC sends and how its chip is set meanwhile.
  SilentNotepadOnCom1 com1;
  ScriptedPeer& notepad = com1.notepad;
  uint8_t interruptEnableSeen = 0;
  notepad.OnByte = [&](uint8_t, int64_t) {
    if (const Uart* u = PcUart(0)) interruptEnableSeen |= u->Ier;
  };
  TempDir dir;

  Command(cmReceiveText);
  screen.AddText(dir.File("com1.txt"));
  screen.AddKey(kbEnter);
  screen.AddKey(kbEnter);  // OK: the transfer starts
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Grund: Kein Sender")) << Screen();
    EXPECT_EQ(notepad.PcText().substr(0, 1), "\x15");  // the start NAK went out on COM1
    EXPECT_EQ(interruptEnableSeen, 0);                // polled: the chip's interrupts stayed off
  });
  screen.AddKey(kbEnter);
  Run();
}

TEST_F(MenuFace, CancelledDialogCreatesNothing) {
  TempDir dir;
  Command(ReceiveCommandOf(cvDBase));
  screen.AddText(dir.File("nie.dbf"));
  screen.AddKey(kbEsc);
  screen.AddCheck([&] { EXPECT_FALSE(FileExistsOnHost(dir.File("nie.dbf"))); });
  Run();
}

}  // namespace
