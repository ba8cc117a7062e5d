/*
 * Answers a help context with its status line text: the menu entries come first, then a small
 * table of extra contexts, then a fixed fallback.
 */
#include "ui/hints.h"

#include "platform/dos/dos.h"

namespace {

ExitProcedure savedExit = nullptr;

void HelpStatExit() { ExitProc = savedExit; }

struct Hint {
  uint16_t Ctx;
  const char* Text;
};

// The hints of the contexts that no menu entry carries.
constexpr Hint kHintsWithoutEntry[] = {
    {0, ""},
    {220, "Standardadre\xE1" "dateiformat einstellen"},
    {221, "Adre\xE1" "datei f\x81r Kanvero"},
    {222, "Adre\xE1" "datei f\x81r LocoScript"},
    {223, "Adre\xE1" "datei f\x81r Word/Works"},
    {224, "Adre\xE1" "datei f\x81r dBase"},
};

constexpr const char* kUnknown = "Unbekannte Nummer f\x81r einen Hilfstext";

}  // namespace

std::string HintText(uint16_t ctx) {
  // An entry whose Hint is null does not end the search, so a later entry or the table below can
  // still supply the text.
  for (const TMenuEntry& e : MenuEntries())
    if (e.HelpCtx == ctx && e.Hint != nullptr) return e.Hint;
  for (const Hint& h : kHintsWithoutEntry)
    if (h.Ctx == ctx) return h.Text;
  return kUnknown;
}

std::string THintStatusLine::Hint(uint16_t aHelpCtx) { return HintText(aHelpCtx); }

// Must run once: a second call would save HelpStatExit in savedExit, and the exit procedure
// installed before it would be lost.
void HelpStatInit() {
  savedExit = ExitProc;
  ExitProc = HelpStatExit;
}
