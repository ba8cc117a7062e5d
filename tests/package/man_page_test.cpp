// The man page against the program's own tables: every conversion kind with its keyword, every
// key that the menu face acts on (the menu tree's shortcuts and hot letters, the status line's
// keys, and each key the framework and the screen driver read), every exit code; and the
// version that the build wrote into it. A row added to one of those tables, or a key read
// anywhere in the menu face, without its entry in the page fails here.
#include <algorithm>
#include <filesystem>
#include <cctype>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "address/address_book.h"
#include "address/desktop_formats.h"
#include "common/version.h"
#include "control/exit_codes.h"
#include "menu_face_app.h"
#include "platform/console/keys.h"
#include "platform/tv/views.h"
#include "support.h"
#include "ui/menu_vocabulary.h"

namespace {

// Each key the menu face reads, by its name in the source and in the page ("\e" is the roff
// form of the backslash).
struct KeyName {
  const char* Ident;
  uint16_t Code;
  const char* Name;
};

constexpr KeyName kKeyNames[] = {
    {"kbF10", kbF10, "F10"},
    {"kbAltX", kbAltX, "Alt-X"},
    {"kbAltI", kbAltI, "Alt-I"},
    {"kbAltSpace", kbAltSpace, "Alt-Leertaste"},
    {"kbEsc", kbEsc, "Esc"},
    {"kbEnter", kbEnter, "Eingabetaste"},
    {"kbTab", kbTab, "Tab"},
    {"kbShiftTab", kbShiftTab, "Umschalt-Tab"},
    {"kbUp", kbUp, "Pfeil-hoch"},
    {"kbDown", kbDown, "Pfeil-runter"},
    {"kbLeft", kbLeft, "Pfeil-links"},
    {"kbRight", kbRight, "Pfeil-rechts"},
    {"kbHome", kbHome, "Pos1"},
    {"kbEnd", kbEnd, "Ende"},
    {"kbPgUp", kbPgUp, "Bild-auf"},
    {"kbPgDn", kbPgDn, "Bild-ab"},
    {"kbCtrlPgUp", kbCtrlPgUp, "Strg-Bild-auf"},
    {"kbCtrlPgDn", kbCtrlPgDn, "Strg-Bild-ab"},
    {"kbBack", kbBack, "Rücktaste"},
    {"kbDel", kbDel, "Entf"},
    {"kbIns", kbIns, "Einfg"},
    {"kbSpace", kbSpace, "Leertaste"},
    {"kbCtrlC", kbCtrlC, "Strg-C"},
    {"kbCtrlBackslash", kbCtrlBackslash, "Strg-\\e"},
    {"kbCtrlZ", kbCtrlZ, "Strg-Z"},
};

// Where the menu face reads keys: the framework, the screen driver (which raises Ctrl-C,
// Ctrl-Backslash and Ctrl-Z as signals) and the menu face's own views.
const char* const kKeyReadingFolders[] = {"src/platform/tv", "src/platform/screen", "src/ui"};

std::string ReadPage(const std::string& path) { return ReadFileBytes(path); }
std::string SourcePage() { return ReadPage(SourceDir() + "/veska.1.in"); }

// The lines of the section `.SH title` (with its subsections), up to the next `.SH`.
std::vector<std::string> SectionLines(const std::string& page, const std::string& title) {
  std::vector<std::string> lines;
  std::istringstream in(page);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line == ".SH " + title;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The words of the section's tags (the line after each `.TP`), without the font macro, quotes
// and commas: `.BR WORD " oder " WORKS` gives WORD, oder, WORKS.
std::set<std::string> TagWords(const std::string& page, const std::string& title) {
  std::set<std::string> words;
  const std::vector<std::string> lines = SectionLines(page, title);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string tag = lines[i + 1];
    if (tag.rfind('.', 0) == 0) tag.erase(0, tag.find(' ') == std::string::npos ? tag.size() : tag.find(' '));
    std::replace(tag.begin(), tag.end(), '"', ' ');
    std::replace(tag.begin(), tag.end(), ',', ' ');
    std::istringstream words_in(tag);
    for (std::string w; words_in >> w;) words.insert(w);
  }
  return words;
}

std::vector<std::string> Missing(const std::set<std::string>& wanted, const std::set<std::string>& named) {
  std::vector<std::string> missing;
  for (const std::string& w : wanted)
    if (!named.count(w)) missing.push_back(w);
  return missing;
}

// ---- What the program has -------------------------------------------------------------------

std::set<std::string> ProgramKeywords() {
  std::set<std::string> keywords;
  keywords.insert("TEXT");  // no conversion, so no format's row
  for (const TDesktopFormat& f : DesktopFormats())
    for (const char* k : f.Keywords)
      if (k != nullptr) keywords.insert(k);
  return keywords;
}

std::set<std::string> ProgramExitCodes() {
  std::set<std::string> codes;
  for (const TExitCode& row : kExitCodes) {
    codes.insert(std::to_string(row.Code));
  }
  return codes;
}

// The page's name of a key code; "" for a code without one.
std::string KeyNameOf(uint16_t code) {
  for (const KeyName& k : kKeyNames)
    if (k.Code == code) return k.Name;
  if (const char letter = AltCodeLetter(code)) return std::string("Alt-") + letter;
  return "";
}

// The keys of the menu tree (shortcuts, and Alt with the bar's hot letters), and of the status
// line as the application builds it.
std::set<std::string> MenuAndStatusKeys(std::vector<std::string>& unnamed) {
  std::set<uint16_t> codes;
  for (const TMenuEntry& e : MenuEntries()) {
    if (e.KeyCode != kbNoKey) codes.insert(e.KeyCode);
    if (e.Depth == 0 && HotKey(e.Label) != 0) codes.insert(GetAltCode(HotKey(e.Label)));
  }
  {
    HeadlessMenuFace face;
    for (TStatusDef* d = StatusLine->defs; d != nullptr; d = d->next)
      for (TStatusItem* item = d->items; item != nullptr; item = item->next) codes.insert(item->keyCode);
  }
  std::set<std::string> names;
  for (uint16_t code : codes) {
    const std::string name = KeyNameOf(code);
    if (name.empty()) {
      char hex[8];
      snprintf(hex, sizeof hex, "0x%04X", code);
      unnamed.push_back(hex);
    } else {
      names.insert(name);
    }
  }
  return names;
}

bool IsIdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

// The text before `at` without the blanks in front of it ends with `word`; the text from `at`
// on, without its blanks, starts with `word`.
bool EndsWithBefore(const std::string& text, size_t at, const std::string& word) {
  while (at > 0 && std::isspace(uint8_t(text[at - 1]))) --at;
  return at >= word.size() && text.compare(at - word.size(), word.size(), word) == 0;
}
bool StartsWithFrom(const std::string& text, size_t at, const std::string& word) {
  while (at < text.size() && std::isspace(uint8_t(text[at]))) ++at;
  return text.compare(at, word.size(), word) == 0;
}

// The key constants that a source acts on: compared with a key or a case label (mapping a
// terminal's key to its code is no acting on it).
void AddKeysActedOn(const std::string& text, std::set<std::string>& idents) {
  for (size_t at = text.find("kb"); at != std::string::npos; at = text.find("kb", at + 2)) {
    if ((at > 0 && IsIdentChar(text[at - 1])) || at + 2 >= text.size() || !std::isupper(uint8_t(text[at + 2])))
      continue;
    size_t end = at + 2;
    while (end < text.size() && IsIdentChar(text[end])) ++end;
    const std::string ident = text.substr(at, end - at);
    const bool compared = EndsWithBefore(text, at, "case") || EndsWithBefore(text, at, "==") ||
                          EndsWithBefore(text, at, "!=") || StartsWithFrom(text, end, "==") ||
                          StartsWithFrom(text, end, "!=");
    if (compared && ident != "kbNoKey") idents.insert(ident);
  }
}

std::set<std::string> KeysReadInSources() {
  std::set<std::string> idents;
  for (const char* folder : kKeyReadingFolders)
    for (const auto& file : std::filesystem::directory_iterator(SourceDir() + "/" + folder))
      if (file.path().extension() == ".cpp") AddKeysActedOn(ReadFileBytes(file.path()), idents);
  return idents;
}

std::set<std::string> SourceKeys(std::vector<std::string>& unnamed) {
  std::set<std::string> names;
  for (const std::string& ident : KeysReadInSources()) {
    const auto k = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                [&](const KeyName& n) { return ident == n.Ident; });
    if (k == std::end(kKeyNames))
      unnamed.push_back(ident);
    else
      names.insert(k->Name);
  }
  return names;
}

// ---- The checks, on a page's text -----------------------------------------------------------

std::vector<std::string> MissingKinds(const std::string& page) {
  return Missing(ProgramKeywords(), TagWords(page, "UMWANDLUNGSARTEN"));
}

std::vector<std::string> MissingKeys(const std::string& page, std::vector<std::string>& unnamed) {
  std::set<std::string> keys = MenuAndStatusKeys(unnamed);
  keys.merge(SourceKeys(unnamed));
  return Missing(keys, TagWords(page, "MENÜMODUS"));
}

std::vector<std::string> MissingExitCodes(const std::string& page) {
  return Missing(ProgramExitCodes(), TagWords(page, "ENDESTATUS"));
}

std::string Without(std::string page, const std::string& tag) {
  const size_t at = page.find("\n" + tag + "\n");
  EXPECT_NE(at, std::string::npos) << tag << " is no tag line of the page";
  if (at != std::string::npos) page.replace(at + 1, tag.size(), ".B Etwas");
  return page;
}

// ---- Tests ----------------------------------------------------------------------------------

TEST(ManPage, NamesEveryKindWithItsKeyword) { EXPECT_EQ(MissingKinds(SourcePage()), std::vector<std::string>{}); }

// The other way round: each upper-case word of the kinds' tags is a keyword the program takes.
TEST(ManPage, NamesNoKindThatTheProgramLacks) {
  const auto isKeyword = [](const std::string& w) {
    return std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  };
  for (const std::string& w : TagWords(SourcePage(), "UMWANDLUNGSARTEN")) {
    if (!isKeyword(w)) continue;
    EXPECT_TRUE(ProgramKeywords().count(w)) << w << " is named in the page, but no kind has it";
  }
}

TEST(ManPage, NamesEveryKeyOfTheMenuFace) {
  std::vector<std::string> unnamed;
  EXPECT_EQ(MissingKeys(SourcePage(), unnamed), std::vector<std::string>{});
  EXPECT_EQ(unnamed, std::vector<std::string>{})
      << "keys that the menu face reads and that have no name here: give them one in kKeyNames "
         "and describe them in the page";
}

TEST(ManPage, NamesEveryExitCode) { EXPECT_EQ(MissingExitCodes(SourcePage()), std::vector<std::string>{}); }

// The checks themselves: a page that lacks one tag is caught.
TEST(ManPage, ChecksFindWhatAPageLacks) {
  const std::string page = SourcePage();
  std::vector<std::string> unnamed;
  EXPECT_EQ(MissingKinds(Without(page, ".B CSV")), std::vector<std::string>{"CSV"});
  EXPECT_EQ(MissingKeys(Without(page, ".B Alt-X"), unnamed), std::vector<std::string>{"Alt-X"});
  EXPECT_EQ(MissingKeys(Without(page, ".B Strg-Z"), unnamed), std::vector<std::string>{"Strg-Z"});
  EXPECT_EQ(MissingExitCodes(Without(page, ".B 6")), std::vector<std::string>{"6"});
}

TEST(ManPage, CarriesTheProgramsVersion) {
  const std::string page = ReadPage(BuildDir() + "/veska.1");
  const std::string head = page.substr(0, page.find('\n'));
  EXPECT_NE(head.find("\"VESKA " + std::string(kFullVersion) + "\""), std::string::npos) << head;
}

}  // namespace
