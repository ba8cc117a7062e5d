#include "ui/hints.h"

#include "platform/dos/dos.h"

namespace {

ExitProcedure savedExit = nullptr;

void HelpStatExit() { ExitProc = savedExit; }

struct Hint {
  uint16_t Ctx;
  const char* Text;
};

// The hint of every help context that has one; a leaf menu entry's context is its command.
constexpr Hint kHints[] = {
    {0, ""},
    {100, "Datei senden/empfangen, Programm verlassen"},
    {110, "Senden einer Datei zum Notepad"},
    {111, "Adre\xE1" "datei zum Notepad senden"},
    {112, "einfache Datei oder Textdatei senden"},
    {116, "Kanvero-Adre\xE1" "datei senden"},
    {117, "LocoScript-Adre\xE1" "datei senden"},
    {118, "Word/Works-Adre\xE1" "datei senden"},
    {119, "dBase-Adre\xE1" "datei senden"},
    {120, "Empfang einer Datei vom Notepad"},
    {121, "Adre\xE1" "datei vom Notepad empfangen"},
    {122, "einfache Datei oder Textdatei empfangen"},
    {126, "Kanvero-Adre\xE1" "datei empfangen"},
    {127, "LocoScript-Adre\xE1" "datei empfangen"},
    {128, "Word/Works-Adre\xE1" "datei empfangen"},
    {129, "dBase-Adre\xE1" "datei empfangen"},
    {130, "Verlassen des Programms"},
    {200, "Einstellungen f\x81r VESKA.EXE"},
    {210, "Seriellen Port f\x81r XMODEM w\x84hlen"},
    {211, "COM1 wird genutzt"},
    {212, "COM2 wird genutzt"},
    {213, "COM1 wird mit IRQ4 genutzt"},
    {214, "COM2 wird mit IRQ3 genutzt"},
    {215, "COM3 wird genutzt"},
    {216, "COM4 wird genutzt"},
    {220, "Standardadre\xE1" "dateiformat einstellen"},
    {221, "Adre\xE1" "datei f\x81r Kanvero"},
    {222, "Adre\xE1" "datei f\x81r LocoScript"},
    {223, "Adre\xE1" "datei f\x81r Word/Works"},
    {224, "Adre\xE1" "datei f\x81r dBase"},
    {250, "Systeminformationen"},
    {251, "\x9A" "ber das Programm selbst"},
    {252, "\x9A" "ber die Einstellungen am Notepad"},
};

constexpr const char* kUnknown = "Unbekannte Nummer f\x81r einen Hilfstext";

}  // namespace

std::string HintText(uint16_t ctx) {
  for (const Hint& h : kHints)
    if (h.Ctx == ctx) return h.Text;
  return kUnknown;
}

std::string THintStatusLine::Hint(uint16_t aHelpCtx) { return HintText(aHelpCtx); }

void HelpStatInit() {
  savedExit = ExitProc;
  ExitProc = HelpStatExit;
}
