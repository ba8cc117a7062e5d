// The way to a menu entry of the menu face by its labels, for the tests of both faces.
//
//   ShownLabel a vocabulary label as the menu shows it: CP437, without the hot letter's tildes
//   MenuKey    the four keys the way is made of
//   MenuWay    F10, then on the bar and in each box on the way the arrow key to the entry, with
//              Enter in between to open a submenu (which opens on its first entry)
//
// The labels are the entries' texts as the screen shows them, in UTF-8 ({"Datei", "Empfangen",
// "Text/Datei"}); the places come from the menu vocabulary, so that a new entry moves no test.
// A label that is not there fails the test.
#pragma once

#include <string>
#include <vector>

enum class MenuKey { Menu, Right, Down, Enter };

std::string ShownLabel(const char* label);

// The keys that highlight the entry; Enter behind them chooses it (or opens its submenu).
std::vector<MenuKey> MenuWay(const std::vector<std::string>& labels);
