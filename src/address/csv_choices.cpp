/*
 * Remembers, for each CSV header, which columns were chosen, in a small text file that is read
 * whole on each call; nothing is cached in between. Both public functions turn the header into a
 * key with KeyOf and load the lines through ReadEntries. A lookup searches those entries from the
 * back, while keeping a choice replaces the entry, trims the list and writes the whole file again.
 * Failures come back as a German note in code page 437.
 */
#include "address/csv_choices.h"

#include <algorithm>

#include "platform/cp437/cp437.h"
#include "platform/dos/directory.h"
#include "platform/dos/dos.h"

namespace {

constexpr const char* kFileName = "/csv-spalten";
constexpr size_t kMaxEntries = 100;       // the oldest go first
constexpr size_t kMaxFileSize = 1 << 20;  // more is no file of ours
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

// The choice's text: digits, "+" and commas only.
bool IsChoiceText(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789+,") == std::string::npos;
}

std::string ShownPath(const std::string& hostPath) { return Utf8ToCp437(hostPath); }

// False (and a note) when the file is there but cannot be read or is not of our form.
bool ReadEntries(const std::string& path, std::vector<TKeptEntry>& entries, std::string& note) {
  DosFile f;
  const uint16_t opened = DosOpenRead(f, path);
  if (opened == kDosFileNotFound || opened == kDosPathNotFound) return true;
  std::string content;
  bool readable = opened == 0;
  // Reading may go one byte past the limit, which tells a file that is too large from one of
  // exactly 1048576 bytes.
  while (readable && content.size() <= kMaxFileSize) {
    uint16_t error = 0;
    if (DosAtEnd(f, error)) {
      readable = error == 0;
      break;
    }
    uint8_t b = 0;
    readable = DosRead(f, b) == 0;
    content += char(b);
  }
  if (f.Open) DosClose(f);
  bool wellFormed = readable && content.size() <= kMaxFileSize;
  for (size_t at = 0; wellFormed && at < content.size();) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find(kTab);
    wellFormed = tab != std::string::npos && IsChoiceText(line.substr(0, tab));
    // Only the first tab splits a line; later ones belong to the key.
    if (wellFormed) entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  if (wellFormed) return true;
  // Entries read before the bad line are dropped as well, so the caller gets the whole list or
  // none of it.
  entries.clear();
  note = "Hinweis: " + ShownPath(path) + (readable ? " ist besch\x84" "digt" : " ist nicht lesbar") +
         "; die gespeicherte Spaltenwahl wird \x81" "bergangen.";
  return false;
}

}  // namespace

bool CsvKeptChoice(const std::vector<std::string>& header, std::string& text, std::string& note) {
  std::string dir;
  DosConfigHostDirectory(dir, false);
  std::vector<TKeptEntry> entries;
  if (!ReadEntries(dir + kFileName, entries, note)) return false;
  const std::string key = KeyOf(header);
  for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    if (e->Key == key) {
      text = e->Text;
      return true;
    }
  return false;
}

void CsvKeepChoice(const std::vector<std::string>& header, const std::string& text, std::string& note) {
  std::string dir;
  std::vector<TKeptEntry> entries;
  const uint16_t made = DosConfigHostDirectory(dir, true);
  const std::string path = dir + kFileName;
  ReadEntries(path, entries, note);  // a broken file is written anew
  const std::string key = KeyOf(header);
  // Removing the old entry and appending the new one makes this header the newest, so it is the
  // last to be trimmed: with 101 entries only the first goes.
  std::erase_if(entries, [&key](const TKeptEntry& e) { return e.Key == key; });
  entries.push_back({text, key});
  if (entries.size() > kMaxEntries) entries.erase(entries.begin(), entries.end() - kMaxEntries);
  std::string content = "# VESKA: Spaltenwahl je Kopfzeile einer CSV-Datei\n";
  for (const TKeptEntry& e : entries) content += e.Text + kTab + e.Key + '\n';
  DosFile f;
  bool written = made == 0 && DosCreate(f, path) == 0;
  for (size_t i = 0; written && i < content.size(); ++i) written = DosWrite(f, uint8_t(content[i])) == 0;
  // DosClose stands first so that it runs even after a failed write; its own error counts too.
  if (f.Open) written = DosClose(f) == 0 && written;
  if (!written)
    note = "Hinweis: Die Spaltenwahl konnte nicht in " + ShownPath(path) + " gespeichert werden.";
}
