// The colours of a pane as capture-pane -e writes them.
//
//   CellColours     the colour codes in force at a place: "48;5;248" or "47" for the background,
//                   "38;5;231" or "37" for the text, and whether bold is on
//   ColoursAtEnd    those in force at the end of a captured text (changes carry over from line to
//                   line)
//   OwnColoursContrast  the contrast of eight-colour codes in xterm's own colours, bold taken
//                   both as bright and as only bold (the worse counts); 0 for other codes
#pragma once

#include <string>

struct CellColours {
  std::string Background, Foreground;
  bool Bold = false;
};

CellColours ColoursAtEnd(const std::string& text);
double OwnColoursContrast(const CellColours& c);
