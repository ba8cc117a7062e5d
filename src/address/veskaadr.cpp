/*
 * Finds the conversion a keyword stands for and joins the exit chain: AddressInit saves ExitProc
 * before replacing it, and AddressExit puts it back.
 */
#include "address/veskaadr.h"

#include "control/diverses.h"
#include "platform/dos/dos.h"

namespace {
ExitProcedure savedExit = nullptr;
}  // namespace

TConversion KeywordToConversion(const std::string& word) {
  struct Keyword {
    const char* Text;
    TConversion Kind;
  };
  // Tried in this order; the first match decides.
  static const Keyword keywords[] = {
      {"TEXT", cvText},   {"KANVERO", cvKanvero}, {"WORD", cvWordWorks},
      {"WORKS", cvWordWorks}, {"DBASE", cvDBase}, {"LOCOSCRIPT", cvLocoScript},
  };
  // An empty word counts as a leading part of TEXT, so it gives cvText.
  for (const Keyword& k : keywords)
    if (MatchKeyword(word, k.Text)) return k.Kind;
  return cvUnknown;
}

void AddressInit() {
  savedExit = ExitProc;
  ExitProc = AddressExit;
}

void AddressExit() { ExitProc = savedExit; }
