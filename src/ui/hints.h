// HELPSTAT: the status line's hint texts.
//
//   HintText          the German hint of a help context: a menu entry's from the menu
//                     vocabulary, "" for 0
//   THintStatusLine   the status line whose Hint is HintText
//   HelpStatInit      module start-up
#pragma once

#include <cstdint>
#include <string>

#include "platform/tv/menus.h"
#include "ui/menu_vocabulary.h"  // the help contexts and the entries' hints

std::string HintText(uint16_t ctx);

class THintStatusLine : public TStatusLine {
 public:
  using TStatusLine::TStatusLine;
  std::string Hint(uint16_t aHelpCtx) override;
};

void HelpStatInit();
