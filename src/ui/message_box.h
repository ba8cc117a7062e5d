// MSGBOXGR: the German message box.
//
//   TMsgBoxFlags      kind (bits 0-1) and buttons (bits 8-11); other bits are ignored
//   ShowMsgBox        a box of 40 x 9 centred on the desktop; returns the closing command
//   ShowMsgBoxRect    the same box in a given rectangle of the desktop
//   MsgBoxTitle       the title of a kind of message
//   MsgBoxInit        module start-up
#pragma once

#include <cstdint>
#include <string>

#include "platform/tv/views.h"

enum TMsgBoxFlags : uint16_t {
  mbWarning = 0x0000,
  mbError = 0x0001,
  mbInformation = 0x0002,
  mbConfirmation = 0x0003,
  mbYesButton = 0x0100,
  mbNoButton = 0x0200,
  mbOkButton = 0x0400,
  mbCancelButton = 0x0800,
};

// `params` is the FormatStr parameter block (a TFormatParams, platform/tv/format.h) or nullptr;
// every caller passes none. The result is cmYes, cmNo, cmOK or cmCancel (also for Esc and the
// close icon).
uint16_t ShowMsgBox(const std::string& text, const void* params, uint16_t flags);
uint16_t ShowMsgBoxRect(const TRect& rect, const std::string& text, const void* params,
                        uint16_t flags);
const std::string& MsgBoxTitle(uint16_t flags);
void MsgBoxInit();
