/*
 * Flattens a constant outline into the table that the menus are built from. Two placeholder rows
 * in the outline are replaced by one row per desktop format, sorted by menu place, while the other
 * rows are copied as they stand. This happens once, on the first request, and callers then get a
 * view of the same table. Nesting is carried only by the depth and order of the rows, so moving a
 * row can put it into another submenu.
 */
#include "ui/menu_vocabulary.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/console/console.h"
#include "platform/tv/views.h"

namespace {

// Stand-ins in the outline for one entry per desktop format, sending or receiving.
constexpr uint16_t kEachFormatSent = 0xFFF0;
// Neither placeholder number may serve as a real command, since a row carrying one is replaced
// instead of copied.
constexpr uint16_t kEachFormatReceived = 0xFFF1;

// The menu tree. The port entries stand in the order the user reads them; their command
// numbers run 211, 213, 212, ...
constexpr TMenuEntry kOutline[] = {
    {0, "~\xF0~", "", kbNoKey, 0, hcSystemMenu, "Systeminformationen"},
    {1,   "~I~nformation", "", kbNoKey, cmInformation, cmInformation, "\x9A" "ber das Programm selbst"},
    {1,   "~N~otepad-Info", "Alt-I", kbAltI, cmNotepadInfo, cmNotepadInfo, "\x9A" "ber die Einstellungen am Notepad"},
    {0, "~D~atei", "", kbNoKey, 0, hcFileMenu, "Datei senden/empfangen, Programm verlassen"},
    {1,   "~S~enden", "", kbNoKey, 0, hcSendMenu, "Senden einer Datei zum Notepad"},
    {2,     "~A~dre\xE1" "datei", "", kbNoKey, 0, hcSendAddressMenu, "Adre\xE1" "datei zum Notepad senden"},
    {3,       nullptr, "", kbNoKey, kEachFormatSent, 0, nullptr},
    {2,     "~T~ext/Datei", "", kbNoKey, cmSendText, cmSendText, "einfache Datei oder Textdatei senden"},
    {1,   "~E~mpfangen", "", kbNoKey, 0, hcReceiveMenu, "Empfang einer Datei vom Notepad"},
    {2,     "~A~dre\xE1" "datei", "", kbNoKey, 0, hcReceiveAddressMenu, "Adre\xE1" "datei vom Notepad empfangen"},
    {3,       nullptr, "", kbNoKey, kEachFormatReceived, 0, nullptr},
    {2,     "~T~ext/Datei", "", kbNoKey, cmReceiveText, cmReceiveText, "einfache Datei oder Textdatei empfangen"},
    {1,   "~B~eenden", "Alt-X", kbAltX, cmQuit, hcQuit, "Verlassen des Programms"},
    {0, "~E~instellungen", "", kbNoKey, 0, hcSettingsMenu, "Einstellungen f\x81r VESKA.EXE"},
    {1,   "~X~Modem", "", kbNoKey, 0, hcXModemMenu, "Seriellen Port f\x81r XMODEM w\x84hlen"},
    {2,     "COM~1~ Polling", "", kbNoKey, cmCom1Polling, cmCom1Polling, "COM1 wird genutzt"},
    {2,     "COM1 IRQ-4", "", kbNoKey, cmCom1Irq, cmCom1Irq, "COM1 wird mit IRQ4 genutzt (hier wie Polling)"},
    {2,     "COM~2~ Polling", "", kbNoKey, cmCom2Polling, cmCom2Polling, "COM2 wird genutzt"},
    {2,     "COM2 IRQ-3", "", kbNoKey, cmCom2Irq, cmCom2Irq, "COM2 wird mit IRQ3 genutzt (hier wie Polling)"},
    {2,     "COM~3~ Polling", "", kbNoKey, cmCom3Polling, cmCom3Polling, "COM3 wird genutzt"},
    {2,     "COM~4~ Polling", "", kbNoKey, cmCom4Polling, cmCom4Polling, "COM4 wird genutzt"},
    {2,     "~G~er\x84te ...", "", kbNoKey, cmPortDevices, cmPortDevices, "Das Ger\x84t hinter COM1 bis COM4 w\x84hlen"},
};

// Two entries with one command would do one thing under two names: the build stops there.
constexpr bool CommandsAreUnique(std::span<const TMenuEntry> entries) {
  // Compares each pair once. Command 0 marks a submenu and may repeat.
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size(); ++j)
      if (entries[i].Command != 0 && entries[i].Command == entries[j].Command) return false;
  return true;
}
// Covers the outline alone: the formats' commands join at run time, so a new format needs numbers
// used nowhere else.
static_assert(CommandsAreUnique(kOutline), "two menu entries share a command number");

// The formats in the order of their places in the menus.
std::vector<const TDesktopFormat*> FormatsInMenuOrder() {
  // Pointers to the elements behind DesktopFormats(), valid only as long as those elements stay in
  // place.
  std::vector<const TDesktopFormat*> formats;
  for (const TDesktopFormat& f : DesktopFormats()) formats.push_back(&f);
  // Being stable, the sort leaves formats with equal places in the order DesktopFormats() gives
  // them.
  std::stable_sort(formats.begin(), formats.end(),
                   [](const TDesktopFormat* a, const TDesktopFormat* b) { return a->MenuPlace < b->MenuPlace; });
  return formats;
}

std::vector<TMenuEntry> EntriesOfTheOutline() {
  std::vector<TMenuEntry> entries;
  for (const TMenuEntry& e : kOutline) {
    if (e.Command != kEachFormatSent && e.Command != kEachFormatReceived) {
      entries.push_back(e);
      // The placeholder itself is dropped, so its null label and hint never reach the table.
      continue;
    }
    const bool sending = e.Command == kEachFormatSent;
    for (const TDesktopFormat* f : FormatsInMenuOrder()) {
      const uint16_t command = sending ? f->SendCommand : f->ReceiveCommand;
      // The format rows inherit the placeholder's depth 3 and so land in the box of the depth 2
      // entry before it. The command doubles as help context, as for other leaves.
      entries.push_back({e.Depth, f->MenuLabel, "", kbNoKey, command, command, sending ? f->SendHint : f->ReceiveHint});
    }
  }
  return entries;
}

}  // namespace

std::span<const TMenuEntry> MenuEntries() {
  // Filled on the first call and not changed afterwards, which keeps every returned span valid.
  static const std::vector<TMenuEntry> entries = EntriesOfTheOutline();
  return entries;
}
