// HELPSTAT: the status line's hint texts.
//
//   HintText          the German hint of a help context ("" for 0)
//   THintStatusLine   the status line whose Hint is HintText
//   HelpStatInit      module start-up
#pragma once

#include <cstdint>
#include <string>

#include "platform/tv/menus.h"

// Help contexts of the submenus and of "Beenden".
constexpr uint16_t hcFileMenu = 100;
constexpr uint16_t hcSendMenu = 110;
constexpr uint16_t hcSendAddressMenu = 111;
constexpr uint16_t hcReceiveMenu = 120;
constexpr uint16_t hcReceiveAddressMenu = 121;
constexpr uint16_t hcQuit = 130;
constexpr uint16_t hcSettingsMenu = 200;
constexpr uint16_t hcXModemMenu = 210;
constexpr uint16_t hcSystemMenu = 250;

std::string HintText(uint16_t ctx);

class THintStatusLine : public TStatusLine {
 public:
  using TStatusLine::TStatusLine;
  std::string Hint(uint16_t aHelpCtx) override;
};

void HelpStatInit();
