// The menu face's vocabulary: every entry of the menu tree in one table.
//
//   cmSendText ... cmNotepadInfo    the shell's commands (a leaf entry's help context too)
//   hcFileMenu ... hcSystemMenu     the help contexts of the submenus and of "Beenden"
//   TMenuEntry                      one entry: label, key, command, help context, hint
//   MenuEntries                     the whole tree, in the order the menus show it; the
//                                   Adreßdatei boxes hold one entry per desktop format
//
// The menu bar is built from the table and the status line's hints are looked up in it, so an
// entry and its hint are written once, side by side.
#pragma once

#include <cstdint>
#include <span>

#include "address/desktop_formats.h"  // the formats: their entries and commands

constexpr uint16_t cmSendText = 112;
constexpr uint16_t cmReceiveText = 122;
constexpr uint16_t cmCom1Polling = 211;
constexpr uint16_t cmCom2Polling = 212;
constexpr uint16_t cmCom1Irq = 213;
constexpr uint16_t cmCom2Irq = 214;
constexpr uint16_t cmCom3Polling = 215;
constexpr uint16_t cmCom4Polling = 216;
constexpr uint16_t cmPortDevices = 217;  // the device behind each COM
constexpr uint16_t cmInformation = 251;
constexpr uint16_t cmNotepadInfo = 252;

constexpr uint16_t hcFileMenu = 100;
constexpr uint16_t hcSendMenu = 110;
constexpr uint16_t hcSendAddressMenu = 111;
constexpr uint16_t hcReceiveMenu = 120;
constexpr uint16_t hcReceiveAddressMenu = 121;
constexpr uint16_t hcQuit = 130;
constexpr uint16_t hcSettingsMenu = 200;
constexpr uint16_t hcXModemMenu = 210;
constexpr uint16_t hcSystemMenu = 250;

// One entry. The table is an outline: a submenu (command 0) holds the entries that follow it
// one level deeper, up to the next entry at its own level or above.
struct TMenuEntry {
  uint8_t Depth;         // 0 on the menu bar, 1 in a box opened from the bar, ...
  const char* Label;     // the hot letter between tildes
  const char* KeyText;   // shown at the right ("Alt-X"), "" for none
  uint16_t KeyCode;      // the shortcut, kbNoKey for none
  uint16_t Command;      // 0 for a submenu
  uint16_t HelpCtx;      // a leaf's is its command, except for "Beenden"
  const char* Hint;      // the status line's text while the entry is highlighted
};

std::span<const TMenuEntry> MenuEntries();
