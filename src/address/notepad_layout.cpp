/*
 * Holds the fixed table of what fills each Notepad field and turns one row into a line of text.
 */
#include "address/notepad_layout.h"

const std::array<TNotepadField, kFieldCount> kNotepadLayout = {{
    {nrName, "Name", "Vor- und Nachname, sonst die Firma", false},
    {nrCompany, "Firma", "Firma", false},
    {nrStreet, "Stra\xE1" "e", "Stra\xE1" "e und Hausnummer", true},
    {nrTown, "PLZ Ort", "Postleitzahl und Ort", true},
    {nrPhone, "Telefon", "Telefon (die erste von mehreren Nummern)", false},
    {nrEmail, "E-Mail", "E-Mail-Adresse (die erste)", false},
    {nrNote, "Notiz", "Notiz", false},
}};

std::string NotepadLayoutLine(size_t k) {
  // `k` must be below kFieldCount, as the index is not checked; the text counts from 1.
  const TNotepadField& field = kNotepadLayout[k];
  return "Feld " + std::to_string(k + 1) + " (" + field.Name + "): " + field.Filling;
}
