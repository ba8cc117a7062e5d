// The choice of CSV columns in the menu face: the dialog "Spalten wählen".
//
//   ChooseCsvColumns   shows the seven fields of the Notepad's layout by their names, each with
//                      the column (or columns joined by "+", alternatives by "|") it takes and
//                      the first address's text from it, beside the list of the file's
//                      columns; true with the choice when the user ends it with OK
//
// A column chosen in the list (Enter, space, double click) goes into the field last edited, in
// place of its text or, after a "+" or "|" at its end, added; a name the file lacks is told in
// a box and the dialog stays.
#pragma once

#include "address/csv.h"

bool ChooseCsvColumns(const TCsvTable& table, TCsvChoice& choice);
