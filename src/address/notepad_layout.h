// The Notepad's address layout as VESKA fills it: what each of the seven fields holds when a
// book comes from today's programs without a choice of the user's, and what a vCard is made of.
// The user's choice (VESKA_CSV_SPALTEN, the menu face's dialog, a kept choice) still wins.
//
//   TNotepadField, kNotepadLayout   the seven fields: their short name and what fills them
//   NotepadLayoutLine               "Feld 1 (Name): Vor- und Nachname, sonst die Firma"
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "address/address_book.h"

enum TNotepadRole : uint8_t {
  nrName,     // first and last name, or the company when there is no name
  nrCompany,
  nrStreet,
  nrTown,     // postcode and town
  nrPhone,    // the first of several numbers
  nrEmail,
  nrNote,
};

struct TNotepadField {
  TNotepadRole Role;
  const char* Name;     // short, for the dialog's labels (code page 437)
  const char* Filling;  // what VESKA puts in it (code page 437)
  bool InAddress;       // street and town come from the same address: the business or the private one
};

// In the order of the fields, field 1 first.
extern const std::array<TNotepadField, kFieldCount> kNotepadLayout;

// The field `k` (from 0) as one line of text (code page 437).
std::string NotepadLayoutLine(size_t k);
