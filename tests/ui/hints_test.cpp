// The status line's hints: the table, and what the line shows for menus and dialogs.
#include <gtest/gtest.h>

#include "address/desktop_formats.h"
#include "platform/dos/dos.h"
#include "headless_app.h"
#include "format_commands.h"
#include "menu_program.h"
#include "ui/hints.h"
#include "ui/message_box.h"

namespace {

// The text is in the bytes of the DOS code page, as the screen shows it: \x81 is the u umlaut,
// \xE1 the sharp s.
struct HintCase {
  uint16_t ctx;
  std::string text;
};

// Names the case in test listings.
void PrintTo(const HintCase& c, std::ostream* os) { *os << c.ctx; }

class Hints : public ::testing::TestWithParam<HintCase> {};

// Runs once for each row of the table below, so a wrong text fails under its own context number.
TEST_P(Hints, TextOfContext) { EXPECT_EQ(HintText(GetParam().ctx), GetParam().text); }

// A number without a row gives this text instead of an empty one. Context 0 is different: it means
// no hint and gives "".
const std::string kUnknown = "Unbekannte Nummer f\x81r einen Hilfstext";

// The formats' entries: the Notepad's four keep their numbers (receiving 10 more), a later one
// has what its place gives it.
struct FormatHint {
  TConversion Kind;
  uint16_t SendCommand;  // 0: its row's
  const char* Name;      // the hint before " senden" or " empfangen"
};

const FormatHint kFormatHints[] = {
    {cvKanvero, 116, "Kanvero-Adre\xE1" "datei"},
    {cvLocoScript, 117, "LocoScript-Adre\xE1" "datei"},
    {cvWordWorks, 118, "Word/Works-Adre\xE1" "datei"},
    {cvDBase, 119, "dBase-Adre\xE1" "datei"},
    {cvCsv, 0, "CSV-Adre\xE1" "datei (UTF-8)"},
};

// The contexts of the shell, then those of the formats.
std::vector<HintCase> TableCases() {
  std::vector<HintCase> cases = {
      {0, ""},
      {100, "Datei senden/empfangen, Programm verlassen"},
      {110, "Senden einer Datei zum Notepad"},
      {111, "Adre\xE1" "datei zum Notepad senden"},
      {112, "einfache Datei oder Textdatei senden"},
      {120, "Empfang einer Datei vom Notepad"},
      {121, "Adre\xE1" "datei vom Notepad empfangen"},
      {122, "einfache Datei oder Textdatei empfangen"},
      {130, "Verlassen des Programms"},
      {200, "Einstellungen f\x81r VESKA.EXE"},
      {210, "Seriellen Port f\x81r XMODEM w\x84hlen"},
      {211, "COM1 wird genutzt"},
      {212, "COM2 wird genutzt"},
      {213, "COM1 wird mit IRQ4 genutzt (hier wie Polling)"},
      {214, "COM2 wird mit IRQ3 genutzt (hier wie Polling)"},
      {215, "COM3 wird genutzt"},
      {216, "COM4 wird genutzt"},
      {217, "Das Ger\x84t hinter COM1 bis COM4 w\x84hlen"},
      {250, "Systeminformationen"},
      {251, "\x9A" "ber das Programm selbst"},
      {252, "\x9A" "ber die Einstellungen am Notepad"},
      // Numbers without a row, the framework's dragging context among them.
      {1, kUnknown}, {218, kUnknown}, {220, kUnknown}, {224, kUnknown}, {253, kUnknown}, {0xFFFF, kUnknown}};
  for (const FormatHint& f : kFormatHints) {
    const uint16_t send = f.SendCommand != 0 ? f.SendCommand : SendCommandOf(f.Kind);
    const uint16_t receive = f.SendCommand != 0 ? uint16_t(f.SendCommand + 10) : ReceiveCommandOf(f.Kind);
    cases.push_back({send, std::string(f.Name) + " senden"});
    cases.push_back({receive, std::string(f.Name) + " empfangen"});
  }
  // The commands the next place in the menus would take.
  const TFormatCommands next = DesktopCommandsOfPlace(uint8_t(DesktopFormats().size() + 1));
  cases.push_back({next.Send, kUnknown});
  cases.push_back({next.Receive, kUnknown});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, Hints, ::testing::ValuesIn(TableCases()));

// A program with the shell's status line and a part of its menu tree.
class HintApp : public MenuProgram {
 public:
  // The first number of a row is its depth: an entry belongs to the nearest row above it that is
  // one level higher. The last is the help context, which the status line looks up while the entry
  // is highlighted. The function given as StatusLine puts THintStatusLine in place, the class
  // these tests are about.
  HintApp()
      : MenuProgram({.Rows = {{0, "~\xF0~", "", 0, 0, hcSystemMenu},
                              {1, "~I~nformation", "", 0, 251, 251},
                              {0, "~D~atei", "", 0, 0, hcFileMenu},
                              {1, "~S~enden", "", 0, 0, hcSendMenu},
                              {2, "~A~dre\xE1" "datei", "", 0, 0, hcSendAddressMenu},
                              {3, "~K~anvero", "", 0, 116, 116},
                              {3, "~d~Base", "", 0, 119, 119},
                              {2, "~T~ext/Datei", "", 0, 112, 112},
                              {1, "~B~eenden", "Alt-X", kbAltX, cmQuit, hcQuit}},
                     .StatusLine = [](const TRect& r, TStatusDef* keys) { return new THintStatusLine(r, keys); }}) {}
};

// " F10 für Menü  Alt-X zum Beenden " then the bar and the hint.
const std::string kKeys = " F10 f\x81r Men\x81  Alt-X zum Beenden ";

// Builds the full row of 80 columns. The keys take 33, so the bar stands in column 33 and the hint
// starts in column 35. Without a hint the bar is missing too.
std::string StatusRowFor(const std::string& hint) {
  std::string row = kKeys;
  if (!hint.empty()) row += "\xB3 " + hint;
  row.resize(80, ' ');
  return row;
}

TEST(HintStatusLine, NoHintWithoutContext) {
  HeadlessProgram<HintApp> p;
  // Drawing is enough here: no event is read, so no menu or dialog can set a context. Row 24 is
  // the last of the screen.
  p.Redraw();
  EXPECT_EQ(p.Row(24), StatusRowFor(""));
}

struct MenuHintCase {
  // Also serves as the name of the test, so it may hold just letters, digits and underscores.
  const char* name;
  std::vector<uint16_t> keys;
  std::string hint;
};

// Names the case in test listings.
void PrintTo(const MenuHintCase& c, std::ostream* os) { *os << c.name; }

class MenuHints : public ::testing::TestWithParam<MenuHintCase> {};

TEST_P(MenuHints, HighlightedEntry) {
  const MenuHintCase& c = GetParam();
  HeadlessProgram<HintApp> p;
  std::string row;
  for (uint16_t k : c.keys) p.screen.AddKey(k);
  // Must come before the first Esc, as the hint belongs to the highlighted entry and goes when the
  // menus close.
  p.screen.AddCheck([&] { row = p.Row(24); });
  // Four are enough for the deepest case, where the bar, Datei, Senden and the address menu are
  // open; the others have some to spare.
  p.screen.AddKey(kbEsc);
  p.screen.AddKey(kbEsc);
  p.screen.AddKey(kbEsc);
  p.screen.AddKey(kbEsc);
  p.app.Run();
  EXPECT_EQ(row, StatusRowFor(c.hint));
}

// F10 stops on the bar, so the hint is that of the menu title. An Alt key opens the menu at once
// and highlights its first entry, so Alt-D shows the hint of Senden and not that of Datei.
INSTANTIATE_TEST_SUITE_P(
    Menus, MenuHints,
    ::testing::Values(
        MenuHintCase{"SystemMenuFirst", {kbF10}, "Systeminformationen"},
        MenuHintCase{"DateiOnTheBar", {kbF10, kbRight}, "Datei senden/empfangen, Programm verlassen"},
        MenuHintCase{"DateiOpened", {AltLetterCode('D')}, "Senden einer Datei zum Notepad"},
        MenuHintCase{"DownToBeenden", {AltLetterCode('D'), kbDown}, "Verlassen des Programms"},
        MenuHintCase{"IntoAdressdateiDBase",
                     {AltLetterCode('D'), kbEnter, kbEnter, kbDown},
                     "dBase-Adre\xE1" "datei senden"},
        MenuHintCase{"SystemMenuWithAltSpace", {kbAltSpace}, "\x9A" "ber das Programm selbst"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HintStatusLine, MessageBoxHasNoContext) {
  HeadlessProgram<HintApp> p;
  std::string row;
  // ShowMsgBox returns after the box has closed, so the look at the row and the closing Esc are
  // queued before the call.
  p.screen.AddCheck([&] { row = p.Row(24); });
  p.screen.AddKey(kbEsc);
  ShowMsgBox("\x03Hallo", nullptr, 0x0402);
  EXPECT_EQ(row, StatusRowFor(""));
}

TEST(HintStatusLine, DraggingABoxShowsTheUnknownNumber) {
  HeadlessProgram<HintApp> p;
  std::string during;
  std::string after;
  // The title row of the standard box is screen row 8; press on it, move, check, release.
  p.screen.AddMouse(TScreenInputKind::MouseDown, 30, 8);
  p.screen.AddMouse(TScreenInputKind::MouseMove, 31, 9);
  // Taken between the move and the release, because the dragging context lasts while the button is
  // held. That context has a number without a row in the table, hence the text for unknown
  // numbers.
  p.screen.AddCheck([&] { during = p.Row(24); });
  p.screen.AddMouse(TScreenInputKind::MouseUp, 31, 9, 0);
  // After the release the context is back to none, and the hint must go again.
  p.screen.AddCheck([&] { after = p.Row(24); });
  p.screen.AddKey(kbEsc);
  ShowMsgBox("\x03Ziehen", nullptr, 0x0402);
  EXPECT_EQ(during, StatusRowFor(kUnknown));
  EXPECT_EQ(after, StatusRowFor(""));
}

TEST(HintStatusLine, StatusKeysGiveTheirCommands) {
  HeadlessProgram<HintApp> p;
  p.screen.AddKey(kbAltX);
  p.screen.AddKey('x');  // never reached: Alt-X ended the run
  p.app.Run();
  // The unread 'x' is the proof: with 0 left, the program would have gone on reading after Alt-X.
  EXPECT_EQ(p.screen.ScriptLeft(), 1u);
}

TEST(HintStatusLine, ClickOnAnEntry) {
  HeadlessProgram<HintApp> p;
  // Row 24 is the status line. The entry starts in column 15, so column 20 is the blank behind
  // "Alt-X", still inside it.
  p.screen.AddClick(20, 24);  // on "Alt-X zum Beenden"
  p.screen.AddKey('x');
  p.app.Run();
  EXPECT_EQ(p.screen.ScriptLeft(), 1u);
}

TEST(HelpStat, InitLinksAnExitProcedureThatPassesOn) {
  ExitProcedure before = ExitProc;
  HelpStatInit();
  // Stops here if nothing was linked; the call below would otherwise run the former procedure, or
  // a null pointer.
  ASSERT_NE(ExitProc, before);
  // The linked procedure puts the saved one back when it runs, which keeps the chain going and
  // also leaves the global pointer as the test found it.
  ExitProc();
  EXPECT_EQ(ExitProc, before);
}

}  // namespace
