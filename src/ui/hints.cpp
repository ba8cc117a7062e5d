/*
 * Answers the status line's hint requests from the menu entries; start-up also hooks into the exit
 * chain.
 */
#include "ui/hints.h"

#include "platform/dos/dos.h"

namespace {

ExitProcedure savedExit = nullptr;

void HelpStatExit() { ExitProc = savedExit; }

constexpr const char* kUnknown = "Unbekannte Nummer f\x81r einen Hilfstext";

}  // namespace

std::string HintText(uint16_t ctx) {
  // The first entry with a hint wins; matches without one are skipped.
  for (const TMenuEntry& e : MenuEntries())
    if (e.HelpCtx == ctx && e.Hint != nullptr) return e.Hint;
  if (ctx == hcNoContext) return "";  // a view without a context shows no hint
  return kUnknown;
}

std::string THintStatusLine::Hint(uint16_t aHelpCtx) { return HintText(aHelpCtx); }

void HelpStatInit() {
  // Saved before the overwrite, since HelpStatExit puts it back.
  savedExit = ExitProc;
  ExitProc = HelpStatExit;
}
