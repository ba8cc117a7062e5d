// MSGBOXGR: the German message box.
//
//   TMsgBoxFlags      kind (bits 0-1) and buttons (bits 8-11)
//   ShowMsgBox        a box of 40 x 9 centred on the desktop; returns the closing command
//   MsgBoxInit        module start-up
#pragma once

#include <cstdint>
#include <string>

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

// `params` is the FormatStr parameter block; every caller passes none.
uint16_t ShowMsgBox(const std::string& text, const void* params, uint16_t flags);
void MsgBoxInit();
