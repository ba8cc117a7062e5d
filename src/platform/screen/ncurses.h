// The ncursesw screen driver: the user's terminal for the menu face.
//
//   NcursesScreenOpen    takes over the terminal (locale fix, raw bytes, mouse, paste, colours)
//   NcursesKeyFromCurses the BIOS key code of an ncurses key (the terminal description's keys)
//
// ncurses draws: CP437 cells as their Unicode glyphs, in colour or, on a terminal without colours
// or with NO_COLOR set, in reverse, bold and underline. The terminal's bytes are read here and
// decoded by TInputDecoder (keys in every common form, mouse reports, bracketed paste); the
// terminal's size is followed. The terminal is given back with endwin() at every end of the
// program (its undo is on the host's undo list, so a signal or Halt restores the terminal too),
// mouse and paste reporting switched off, and a terminal without an alternate screen cleared.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen/screen.h"

// nullptr when there is no usable terminal; `reason` then says why (German, for the user).
TScreenDriver* NcursesScreenOpen(std::string& reason);

// `code` as get_wch gives it: `isFunctionKey` for KEY_* codes, else a Unicode character.
// Returns 0 for keys the program has no code for.
uint16_t NcursesKeyFromCurses(int code, bool isFunctionKey);
