// The menu face on the headless screen: the menu tree with its hints, the port and transfer
// commands, the dialog titles and confirmation boxes, and what a transfer does to the file.
#include <sys/stat.h>

#include <functional>
#include <map>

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

TEST_F(MenuFace, StartsWithBarAndStatusLineWithoutHint) {
  screen.AddCheck([&] {
    EXPECT_EQ(screen.Row(0).substr(0, 26), Utf8ToCp437("  ≡  Datei  Einstellungen "));
    EXPECT_EQ(screen.Row(kStatusRow), Padded(" F10 für Menü  Alt-X zum Beenden"));
  });
  Run();
}

struct HintCase {
  std::vector<uint16_t> Keys;
  const char* Hint;
};

class MenuHints : public MenuFace, public ::testing::WithParamInterface<HintCase> {};

// The status line follows the highlight through the whole tree.
TEST_P(MenuHints, StatusLineShowsTheHighlightedEntrysHint) {
  for (uint16_t k : GetParam().Keys) screen.AddKey(k);
  screen.AddCheck([&] {
    EXPECT_EQ(screen.Row(kStatusRow), Padded(std::string(" F10 für Menü  Alt-X zum Beenden │ ") + GetParam().Hint))
        << Screen();
  });
  for (int i = 0; i < 6; ++i) screen.AddKey(kbEsc);
  Run();
}

const uint16_t F10 = kbF10, R = kbRight, D = kbDown, E = kbEnter;

INSTANTIATE_TEST_SUITE_P(
    Tree, MenuHints,
    ::testing::Values(
        HintCase{{F10}, "Systeminformationen"},
        HintCase{{F10, E}, "Über das Programm selbst"},
        HintCase{{F10, E, D}, "Über die Einstellungen am Notepad"},
        HintCase{{F10, R}, "Datei senden/empfangen, Programm verlassen"},
        HintCase{{F10, R, E}, "Senden einer Datei zum Notepad"},
        HintCase{{F10, R, E, E}, "Adreßdatei zum Notepad senden"},
        HintCase{{F10, R, E, E, E}, "Kanvero-Adreßdatei senden"},
        HintCase{{F10, R, E, E, E, D}, "LocoScript-Adreßdatei senden"},
        HintCase{{F10, R, E, E, E, D, D}, "Word/Works-Adreßdatei senden"},
        HintCase{{F10, R, E, E, E, D, D, D}, "dBase-Adreßdatei senden"},
        HintCase{{F10, R, E, E, D}, "einfache Datei oder Textdatei senden"},
        HintCase{{F10, R, E, D}, "Empfang einer Datei vom Notepad"},
        HintCase{{F10, R, E, D, E}, "Adreßdatei vom Notepad empfangen"},
        HintCase{{F10, R, E, D, E, E}, "Kanvero-Adreßdatei empfangen"},
        HintCase{{F10, R, E, D, E, E, D}, "LocoScript-Adreßdatei empfangen"},
        HintCase{{F10, R, E, D, E, E, D, D}, "Word/Works-Adreßdatei empfangen"},
        HintCase{{F10, R, E, D, E, E, D, D, D}, "dBase-Adreßdatei empfangen"},
        HintCase{{F10, R, E, D, E, D}, "einfache Datei oder Textdatei empfangen"},
        HintCase{{F10, R, E, D, D}, "Verlassen des Programms"},
        HintCase{{F10, R, R}, "Einstellungen für VESKA.EXE"},
        HintCase{{F10, R, R, E}, "Seriellen Port für XMODEM wählen"},
        HintCase{{F10, R, R, E, E}, "COM1 wird genutzt"},
        HintCase{{F10, R, R, E, E, D}, "COM1 wird mit IRQ4 genutzt"},
        HintCase{{F10, R, R, E, E, D, D}, "COM2 wird genutzt"},
        HintCase{{F10, R, R, E, E, D, D, D}, "COM2 wird mit IRQ3 genutzt"},
        HintCase{{F10, R, R, E, E, D, D, D, D}, "COM3 wird genutzt"},
        HintCase{{F10, R, R, E, E, D, D, D, D, D}, "COM4 wird genutzt"}));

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

// The entries' texts, key texts and hot letters, box by box.
TEST_F(MenuFace, BoxesShowTheirEntriesKeyTextsAndHotLetters) {
  struct Box {
    std::vector<uint16_t> Keys;
    std::vector<std::string> Entries;  // UTF-8, as shown from the box's first column inside
  };
  const Box boxes[] = {
      {{F10, E}, {"Information", "Notepad-Info   Alt-I"}},
      {{F10, R, E}, {"Senden         ►", "Empfangen      ►", "Beenden   Alt-X"}},
      {{F10, R, E, E}, {"Adreßdatei", "Text/Datei"}},
      {{F10, R, E, E, E}, {"Kanvero", "LocoScript", "Word/Works", "dBase"}},
      {{F10, R, R, E, E}, {"COM1 Polling", "COM1 IRQ-4", "COM2 Polling", "COM2 IRQ-3", "COM3 Polling", "COM4 Polling"}},
  };
  for (const Box& box : boxes) {
    for (uint16_t k : box.Keys) screen.AddKey(k);
    screen.AddCheck([&] {
      std::string shown = Screen();
      size_t at = 0;
      for (const std::string& entry : box.Entries) {
        size_t found = shown.find(entry, at);
        EXPECT_NE(found, std::string::npos) << entry << "\n" << shown;
        if (found != std::string::npos) at = found;
      }
    });
    for (int i = 0; i < 6; ++i) screen.AddKey(kbEsc);
  }
  Run();
}

TEST_F(MenuFace, PortEntriesWithoutHotLetterHaveNoHighlightedCharacter) {
  screen.AddKeys({F10, R, R, E, E});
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
  screen.AddKeys({F10, R, R, E, E, D, D, E});  // Einstellungen > XModem > COM2 Polling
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
