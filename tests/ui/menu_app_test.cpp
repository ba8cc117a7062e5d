// The menu face on the headless screen: the menu tree with its hints, the port and transfer
// commands, the dialog titles and confirmation boxes, and what a transfer does to the file.
#include <sys/stat.h>

#include <functional>
#include <map>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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

namespace {

constexpr int kStatusRow = 24;

// The cells that UTF-8 text takes on the screen.
int Cells(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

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
  const char* Hint;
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

INSTANTIATE_TEST_SUITE_P(
    Tree, MenuHints,
    ::testing::Values(
        HintCase{{"≡"}, "Systeminformationen"},
        HintCase{{"≡", "Information"}, "Über das Programm selbst"},
        HintCase{{"≡", "Notepad-Info"}, "Über die Einstellungen am Notepad"},
        HintCase{{"Datei"}, "Datei senden/empfangen, Programm verlassen"},
        HintCase{{"Datei", "Senden"}, "Senden einer Datei zum Notepad"},
        HintCase{{"Datei", "Senden", "Adreßdatei"}, "Adreßdatei zum Notepad senden"},
        HintCase{{"Datei", "Senden", "Adreßdatei", "Kanvero"}, "Kanvero-Adreßdatei senden"},
        HintCase{{"Datei", "Senden", "Adreßdatei", "LocoScript"}, "LocoScript-Adreßdatei senden"},
        HintCase{{"Datei", "Senden", "Adreßdatei", "Word/Works"}, "Word/Works-Adreßdatei senden"},
        HintCase{{"Datei", "Senden", "Adreßdatei", "dBase"}, "dBase-Adreßdatei senden"},
        HintCase{{"Datei", "Senden", "Text/Datei"}, "einfache Datei oder Textdatei senden"},
        HintCase{{"Datei", "Empfangen"}, "Empfang einer Datei vom Notepad"},
        HintCase{{"Datei", "Empfangen", "Adreßdatei"}, "Adreßdatei vom Notepad empfangen"},
        HintCase{{"Datei", "Empfangen", "Adreßdatei", "Kanvero"}, "Kanvero-Adreßdatei empfangen"},
        HintCase{{"Datei", "Empfangen", "Adreßdatei", "LocoScript"}, "LocoScript-Adreßdatei empfangen"},
        HintCase{{"Datei", "Empfangen", "Adreßdatei", "Word/Works"}, "Word/Works-Adreßdatei empfangen"},
        HintCase{{"Datei", "Empfangen", "Adreßdatei", "dBase"}, "dBase-Adreßdatei empfangen"},
        HintCase{{"Datei", "Empfangen", "Text/Datei"}, "einfache Datei oder Textdatei empfangen"},
        HintCase{{"Datei", "Beenden"}, "Verlassen des Programms"},
        HintCase{{"Einstellungen"}, "Einstellungen für VESKA.EXE"},
        HintCase{{"Einstellungen", "XModem"}, "Seriellen Port für XMODEM wählen"},
        HintCase{{"Einstellungen", "XModem", "COM1 Polling"}, "COM1 wird genutzt"},
        HintCase{{"Einstellungen", "XModem", "COM1 IRQ-4"}, "COM1 wird mit IRQ4 genutzt"},
        HintCase{{"Einstellungen", "XModem", "COM2 Polling"}, "COM2 wird genutzt"},
        HintCase{{"Einstellungen", "XModem", "COM2 IRQ-3"}, "COM2 wird mit IRQ3 genutzt"},
        HintCase{{"Einstellungen", "XModem", "COM3 Polling"}, "COM3 wird genutzt"},
        HintCase{{"Einstellungen", "XModem", "COM4 Polling"}, "COM4 wird genutzt"}));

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

// The entries' texts, key texts and hot letters, box by box: the box holds these rows and no
// others, in this order.
TEST_F(MenuFace, BoxesShowTheirEntriesKeyTextsAndHotLetters) {
  struct Box {
    std::vector<std::string> Way;      // the labels of the entry that opens the box
    std::vector<std::string> Entries;  // UTF-8, as shown from the box's first column inside
  };
  const Box boxes[] = {
      {{"≡"}, {"Information", "Notepad-Info   Alt-I"}},
      {{"Datei"}, {"Senden         ►", "Empfangen      ►", "Beenden   Alt-X"}},
      {{"Datei", "Senden"}, {"Adreßdatei", "Text/Datei"}},
      {{"Datei", "Senden", "Adreßdatei"}, {"Kanvero", "LocoScript", "Word/Works", "dBase", "CSV (UTF-8)"}},
      {{"Einstellungen", "XModem"}, {"COM1 Polling", "COM1 IRQ-4", "COM2 Polling", "COM2 IRQ-3", "COM3 Polling", "COM4 Polling"}},
  };
  for (const Box& box : boxes) {
    Open(box.Way);
    screen.AddCheck([&] {
      // What `text` would take at (x, y), as UTF-8.
      auto shown = [&](int x, int y, const std::string& text) { return Cp437ToUtf8(screen.Row(y, x, Cells(text)), true); };
      // The box's first entry: inside a frame, below the bar and above the status line.
      const std::string first = "│ " + box.Entries.front();
      int x = -1, y = 1;
      for (; y < kStatusRow && x < 0; ++y)
        for (int at = 0; at < 80 && x < 0; ++at)
          if (shown(at, y, first) == first) x = at;
      ASSERT_GE(x, 0) << box.Entries.front() << "\n" << Screen();
      const int top = y - 2;  // the frame's row above it
      EXPECT_EQ(shown(x, top, "┌"), "┌") << "the frame's top\n" << Screen();
      for (size_t i = 0; i < box.Entries.size(); ++i)
        EXPECT_EQ(shown(x + 2, top + 1 + int(i), box.Entries[i]), box.Entries[i]) << Screen();
      EXPECT_EQ(shown(x, top + 1 + int(box.Entries.size()), "└"), "└")
          << "the frame's bottom right under the last entry\n" << Screen();
    });
    for (int i = 0; i < 6; ++i) screen.AddKey(kbEsc);
  }
  Run();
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
    EXPECT_EQ(MenuPort, r.Port) << r.Command;
    EXPECT_EQ(UseIrq, r.Irq) << r.Command;
  }
}

// Choosing a port in Einstellungen opens nothing: its device is opened when a transfer starts.
TEST_F(MenuFace, ChoosingAPortOpensNothing) {
  setenv("VESKA_COM2", "/dev/null", 1);
  PcReset();  // the environment is read again on the next look
  Open({"Einstellungen", "XModem", "COM2 Polling"});
  screen.AddCheck([&] { EXPECT_EQ(MenuPort, 1) << "COM2 chosen"; });
  Run();
  unsetenv("VESKA_COM2");
  EXPECT_EQ(MenuPort, 1);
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

TEST_F(MenuFace, EachTransferCommandOpensTheDialogWithItsTitle) {
  struct Row {
    uint16_t Command;
    const char* Title;
  };
  const Row rows[] = {
      {cmSendText, "Text oder andere Datei senden"},
      {cmSendKanvero, "Kanvero-Adreßdatei senden"},
      {cmSendLocoScript, "LocoScript-Adreßdatei senden"},
      {cmSendWordWorks, "Word/Works-Adreßdatei senden"},
      {cmSendDBase, "dBase-Adreßdatei senden"},
      {cmReceiveText, "Text oder andere Datei empfangen"},
      {cmReceiveKanvero, "Kanvero-Adreßdatei empfangen"},
      {cmReceiveLocoScript, "LocoScript-Adreßdatei empfangen"},
      {cmReceiveWordWorks, "Word/Works-Adreßdatei empfangen"},
      {cmReceiveDBase, "dBase-Adreßdatei empfangen"},
  };
  for (const Row& r : rows) {
    TEvent e;
    e.what = evCommand;
    e.message.command = r.Command;
    screen.AddCheck([&] { EXPECT_NE(screen.RowUtf8(3).find(std::string(" ") + r.Title + " "), std::string::npos) << Screen(); });
    screen.AddKey(kbEsc);
    TransferApp.HandleEvent(e);
  }
}

// Answering the confirmation box: Esc abandons (nothing created); OK opens the file, which keeps
// what it holds until data arrive (here the port cannot be used, so none do).
TEST_F(MenuFace, ReceiveAsksForTheNotepadsSendingAndKeepsTheFileUntilDataArrive) {
  TempDir dir;
  const std::string target = dir.File("adressen.txt");
  WriteFileBytes(target, "alter Inhalt");
  const std::string fresh = dir.File("neu.txt");

  Command(cmReceiveWordWorks);
  screen.AddText(fresh);
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Bestätigung")) << Screen();
    EXPECT_TRUE(Shows("Starten Sie bitte das"));
    EXPECT_TRUE(Shows("Senden auf dem Notepad"));
    EXPECT_TRUE(Shows("ABBRECHEN mit ESC !"));
  });
  screen.AddKey(kbEsc);
  screen.AddCheck([&] { EXPECT_FALSE(FileExistsOnHost(fresh)); });

  screen.AddKey(GetAltCode('D'));  // Datei > Empfangen > Text/Datei by their hot letters
  screen.AddText("ET");
  screen.AddText(target);
  screen.AddKey(kbEnter);
  screen.AddKey(kbEnter);  // OK in the confirmation box
  screen.AddCheck([&] {
    EXPECT_EQ(ReadFileBytes(target), "alter Inhalt");  // no byte arrived
    EXPECT_TRUE(Shows("Warnung")) << Screen();
    EXPECT_TRUE(Shows("nicht komplett empfangen !"));
    EXPECT_TRUE(Shows("Grund: COM-Port nicht verwendbar"));
  });
  screen.AddKey(kbEnter);
  Run();
}

TEST_F(MenuFace, SendAsksForTheNotepadsReceiverAndAMissingFileDoesNothing) {
  TempDir dir;
  Command(cmSendText);
  screen.AddText(dir.File("fehlt.txt"));
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_TRUE(Shows("Starten Sie bitte den")) << Screen();
    EXPECT_TRUE(Shows("Empfang auf dem Notepad"));
  });
  screen.AddKey(kbEnter);
  screen.AddCheck([&] {
    EXPECT_FALSE(Shows("Bestätigung"));
    EXPECT_FALSE(Shows("Warnung"));  // no transfer, no box
    EXPECT_FALSE(FileExistsOnHost(dir.File("fehlt.txt")));
  });
  Run();
}

TEST_F(MenuFace, WithoutAPortCommandATransferUsesCom1Polled) {
  SimulatedTime clock;
  SetTime(&clock);
  ScriptedKeys noKeys;  // the transfer's key test sees no key (the screen script stays the menu's)
  SetKeySource(&noKeys);
  // A Notepad that never sends: it only notes what the PC sends and how its chip is set meanwhile.
  ScriptedPeer notepad;
  uint8_t interruptEnableSeen = 0;
  notepad.OnByte = [&](uint8_t, int64_t) {
    if (const Uart* u = PcUart(0)) interruptEnableSeen |= u->Ier;
  };
  PcAttachPeer(0, &notepad);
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
  PcAttachPeer(0, nullptr);
  SetTime(nullptr);
}

TEST_F(MenuFace, CancelledDialogCreatesNothing) {
  TempDir dir;
  Command(cmReceiveDBase);
  screen.AddText(dir.File("nie.dbf"));
  screen.AddKey(kbEsc);
  screen.AddCheck([&] { EXPECT_FALSE(FileExistsOnHost(dir.File("nie.dbf"))); });
  Run();
}

}  // namespace
