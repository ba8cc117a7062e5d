#include "address/csv_choices.h"

#include <algorithm>

#include "platform/cp437/cp437.h"
#include "platform/kept/kept_file.h"

namespace {

constexpr const char* kFileName = "csv-spalten";
constexpr const char* kFileComment = "# VESKA: Spaltenwahl je Kopfzeile einer CSV-Datei";
constexpr size_t kMaxEntries = 100;  // the oldest go first
constexpr char kTab = '\t';

struct TKeptEntry {
  std::string Text;
  std::string Key;
};

// The header's cells separated by tabs; a tab or line end inside a cell becomes a blank.
std::string KeyOf(const std::vector<std::string>& header) {
  // Cleaning the cells keeps the key on one line of the file: the cells "Name" and "PLZ", LF,
  // "Ort" give Name, a tab, PLZ Ort. Keys are compared exactly, so letter case counts.
  std::string key;
  for (size_t i = 0; i < header.size(); ++i) {
    if (i > 0) key += kTab;
    for (char c : header[i]) key += (c == kTab || c == '\r' || c == '\n') ? ' ' : c;
  }
  return key;
}

// The choice's text: digits, "+", "|" and commas only.
bool IsChoiceText(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789+|,") == std::string::npos;
}

// One line of the file: a choice kept for a header; false for a line of another form.
bool ParseEntry(const std::string& line, TKeptEntry& entry) {
  const size_t tab = line.find(kTab);
  if (tab == std::string::npos || !IsChoiceText(line.substr(0, tab))) return false;
  entry = {line.substr(0, tab), line.substr(tab + 1)};
  return true;
}

bool IsCommentOrEmpty(const std::string& line) { return line.empty() || line[0] == '#'; }

// Lines of another form stay as they stand, when the file is written anew too; the note says so.
std::string KeptLinesNote(size_t unreadable) {
  const std::string shown = Utf8ToCp437(KeptPath(kFileName));
  return unreadable == 1 ? "Hinweis: In " + shown + " kann 1 Zeile nicht gelesen werden; sie bleibt stehen, wie sie ist."
                         : "Hinweis: In " + shown + " k\x94nnen " + std::to_string(unreadable) +
                               " Zeilen nicht gelesen werden; sie bleiben stehen, wie sie sind.";
}

size_t UnreadableLines(const std::vector<std::string>& lines) {
  TKeptEntry entry;
  return size_t(std::count_if(lines.begin(), lines.end(),
                              [&entry](const std::string& l) { return !IsCommentOrEmpty(l) && !ParseEntry(l, entry); }));
}

// The choice for `key` in place of an earlier one, newest last; the oldest choices go beyond the
// most kept. Comments and lines of another form keep their places.
void PutEntry(std::vector<std::string>& lines, const std::string& key, const std::string& text) {
  TKeptEntry entry;
  std::erase_if(lines, [&](const std::string& l) { return ParseEntry(l, entry) && entry.Key == key; });
  if (lines.empty()) lines.push_back(kFileComment);
  lines.push_back(text + kTab + key);
  size_t entries = size_t(std::count_if(lines.begin(), lines.end(), [&entry](const std::string& l) { return ParseEntry(l, entry); }));
  for (auto l = lines.begin(); entries > kMaxEntries && l != lines.end();) {
    if (ParseEntry(*l, entry)) {
      l = lines.erase(l);
      --entries;
    } else {
      ++l;
    }
  }
}

}  // namespace

bool CsvKeptChoice(const std::vector<std::string>& header, std::string& text, std::string& note) {
  std::vector<std::string> lines;
  const TKeptResult read = KeptRead(kFileName, lines);
  if (!read.Ok) {
    note = "Hinweis: " + KeptProblemText(read) + "; die gespeicherte Spaltenwahl wird \x81" "bergangen.";
    return false;
  }
  if (const size_t unreadable = UnreadableLines(lines)) note = KeptLinesNote(unreadable);
  const std::string key = KeyOf(header);
  TKeptEntry entry;
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (ParseEntry(*l, entry) && entry.Key == key) {
      text = entry.Text;
      return true;
    }
  return false;
}

void CsvKeepChoice(const std::vector<std::string>& header, const std::string& text, std::string& note) {
  const std::string key = KeyOf(header);
  size_t unreadable = 0;
  const TKeptResult kept = KeptUpdate(kFileName, [&](std::vector<std::string>& lines) {
    unreadable = UnreadableLines(lines);
    PutEntry(lines, key, text);
  });
  if (!kept.Ok)
    note = "Hinweis: Die Spaltenwahl konnte nicht gespeichert werden: " + KeptProblemText(kept) + ".";
  else if (unreadable > 0)
    note = KeptLinesNote(unreadable);
}
