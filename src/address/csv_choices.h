// The choices of CSV columns kept between runs, one per header, in csv-spalten under the
// program's settings directory ($XDG_CONFIG_HOME/veska/, ~/.config/veska/ without it). Each line
// is a choice's text (column numbers, CsvChoiceText), a tab, and the header's cells separated by
// tabs; the newest entries stand last.
//
//   CsvKeptChoice   the text kept for a header; false for none
//   CsvKeepChoice   keeps a text for a header, in place of an earlier one
//
// A file that cannot be read is passed over, and one that cannot be written is left as it is:
// `note` says so in German, and nothing stops. A line of another form (one written by hand) is
// passed over and kept where it stands, with the comments; `note` says so too.
#pragma once

#include <string>
#include <vector>

bool CsvKeptChoice(const std::vector<std::string>& header, std::string& text, std::string& note);
void CsvKeepChoice(const std::vector<std::string>& header, const std::string& text, std::string& note);
