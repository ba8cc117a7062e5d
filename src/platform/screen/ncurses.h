// The ncursesw screen driver: the user's terminal for the menu face.
//
//   NcursesScreenOpen    takes over the terminal (locale fix, raw keys, mouse, colours)
//   NcursesKeyFromCurses the BIOS key code of an ncurses key (pure; for tests)
//
// The driver draws CP437 cells as their Unicode glyphs, follows the terminal's size, maps keys to
// BIOS codes (ESC + letter is Alt + letter), reports mouse presses with a double-click mark, and
// gives the terminal back with endwin() at every end of the program (its undo is on the host's
// undo list, so a signal or Halt restores the terminal too).
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen/screen.h"

// nullptr when there is no usable terminal; `reason` then says why (German, for the user).
TScreenDriver* NcursesScreenOpen(std::string& reason);

// `code` as get_wch gives it: `isFunctionKey` for KEY_* codes, else a Unicode character.
// Returns 0 for keys the program has no code for.
uint16_t NcursesKeyFromCurses(int code, bool isFunctionKey);
