// Menu bar, menu boxes and the status line on the headless screen.
#include <gtest/gtest.h>

#include "headless_app.h"
#include "menu_program.h"

namespace {

// The status line shows the help context as its hint.
class NumberHints : public TStatusLine {
 public:
  using TStatusLine::TStatusLine;
  // An empty hint means no hint part in the status line: with context 0 the row ends after its key
  // entries. Context 100 gives "ctx 100", so a test can read the context in force off the screen.
  std::string Hint(uint16_t ctx) override { return ctx == 0 ? "" : "ctx " + std::to_string(ctx); }
};

// A menu tree shaped like the program's: nested submenus, key texts, hot letters, contexts.
class MenuApp : public MenuProgram {
 public:
  // In each row the first number is the nesting depth, and a row belongs to the nearest row above
  // it with a smaller depth. Command 0 marks a submenu; the last number is the help context.
  // Beenden needs its own context 130 because its command is cmQuit, while the other leaves use
  // one number for both. The literal after \xE1 is split because the hex escape would otherwise
  // take in the letters "da" as further digits.
  MenuApp()
      : MenuProgram({.Rows = {{0, "~\xF0~", "", 0, 0, 250},
                              {1, "~I~nformation", "", 0, 251, 251},
                              {1, "~N~otepad-Info", "Alt-I", kbAltI, 252, 252},
                              {0, "~D~atei", "", 0, 0, 100},
                              {1, "~S~enden", "", 0, 0, 110},
                              {2, "~A~dre\xE1" "datei", "", 0, 0, 111},
                              {3, "~K~anvero", "", 0, 116, 116},
                              {3, "~d~Base", "", 0, 119, 119},
                              {2, "~T~ext/Datei", "", 0, 112, 112},
                              {1, "~B~eenden", "Alt-X", kbAltX, cmQuit, 130},
                              {0, "~E~instellungen", "", 0, 0, 200},
                              {1, "~X~Modem", "", 0, 0, 210},
                              {2, "COM~1~ Polling", "", 0, 211, 211},
                              {2, "COM1 IRQ-4", "", 0, 213, 213},
                              {2, "COM~2~ Polling", "", 0, 212, 212}},
                     .MenuKey = "~F10~ Men\x81",
                     .QuitKey = "~Alt-X~ Ende",
                     .StatusLine = [](const TRect& r, TStatusDef* keys) { return new NumberHints(r, keys); }}) {
    // Records the commands that reach the program and reports them as handled. cmQuit does not end
    // up here, so the quitting cases expect an empty list.
    OnCommand = [this](uint16_t command) {
      commands.push_back(command);
      return true;
    };
  }
  // In order of arrival; one run may add several, as EndAndHome does with 252 and then 251.
  std::vector<uint16_t> commands;
};

using Program = HeadlessProgram<MenuApp>;

// Columns of the bar: " ≡ " at 1, " Datei " at 4, " Einstellungen " at 11.
constexpr int kDateiX = 4;
// 4 plus the seven cells of " Datei " gives 11. A changed title on the bar shifts this and the
// click positions built on it.
constexpr int kSettingsX = 11;

TEST(MenuBar, DrawsItsEntriesWithHotLetters) {
  Program p;
  p.Redraw();
  EXPECT_EQ(p.Row(0), "  \xF0  Datei  Einstellungen" + std::string(80 - 25, ' '));
  // Column 6 is the "a" of Datei, an ordinary letter of an entry that is not highlighted; the D
  // stands at column 5 and the system menu's sign at column 2.
  const uint8_t normal = p.screen.Attr(6, 0);
  EXPECT_NE(p.screen.Attr(5, 0), normal) << "the hot letter D";
  EXPECT_NE(p.screen.Attr(2, 0), normal) << "the hot letter \xF0";
  EXPECT_EQ(p.Row(24), " F10 Men\x81  Alt-X Ende " + std::string(80 - 22, ' '));
}

struct NavCase {
  const char* name;
  // A function and not a key list, since some cases also need clicks or a posted event.
  std::function<void(THeadlessScreen&)> script;
  std::vector<uint16_t> commands;
  bool quit = false;  // the run ended through cmQuit before the script did
};

// Names the case in test listings.
void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }

// The keys are copied into a vector that the lambda owns: the initializer list's array is gone by
// the time the script is called.
std::function<void(THeadlessScreen&)> Keys(std::initializer_list<uint16_t> keys) {
  std::vector<uint16_t> k(keys);
  return [k](THeadlessScreen& s) {
    for (uint16_t key : k) s.AddKey(key);
  };
}

// One test body serves both the keyboard and the mouse cases.
class MenuNavigation : public ::testing::TestWithParam<NavCase> {};

TEST_P(MenuNavigation, Command) {
  const NavCase& c = GetParam();
  Program p;
  // This only queues the input; Run() below works it off.
  c.script(p.screen);
  p.screen.AddKey('z');  // a plain key at the end: left over only when cmQuit ended the run
  p.app.Run();
  EXPECT_EQ(p.app.commands, c.commands);
  // When cmQuit ends the run, the final 'z' stays in the queue and the count is 1; otherwise the
  // script is used up and the count is 0.
  EXPECT_EQ(p.screen.ScriptLeft(), c.quit ? 1u : 0u);
  EXPECT_EQ(TvTopView(), TvRoot()) << "no menu is left running";
  EXPECT_EQ(MenuBar->current, nullptr);
}

// Example: Alt-D opens Datei with Senden highlighted, Enter opens its box, Enter again opens that
// of the address file, Down goes from Kanvero to dBase, and Enter sends 119. Cases that expect no
// command end with an Enter, which would act on a menu still open.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuNavigation,
    ::testing::Values(
        NavCase{"AltLetterThenEnterIntoSubmenus",
                Keys({AltLetterCode('D'), kbEnter, kbEnter, kbDown, kbEnter}), {119}},
        NavCase{"HotLettersInTheBoxes", Keys({AltLetterCode('D'), 's', 'a', 'k'}), {116}},
        NavCase{"LowerCaseHotLetter", Keys({AltLetterCode('D'), 's', 'a', 'd'}), {119}},
        NavCase{"F10RightDownOpens", Keys({kbF10, kbRight, kbDown, kbDown, kbEnter}), {}, true},
        NavCase{"RightMovesToTheNextMenuAndOpensIt",
                Keys({AltLetterCode('D'), kbDown, kbRight, kbEnter, kbDown, kbEnter}), {213}},
        NavCase{"RightOnASubmenuEntryOpensIt",
                Keys({AltLetterCode('D'), kbRight, kbRight, kbDown, kbEnter}), {119}},
        NavCase{"EntryWithoutHotLetterByArrows",
                Keys({AltLetterCode('E'), 'x', kbDown, kbDown, kbEnter}), {212}},
        NavCase{"LeftWrapsToTheSystemMenu", Keys({AltLetterCode('D'), kbLeft, kbEnter}), {251}},
        NavCase{"AltSpaceOpensTheSystemMenu", Keys({kbAltSpace, kbDown, kbEnter}), {252}},
        NavCase{"UpWrapsToTheLastEntry", Keys({kbAltSpace, kbUp, kbEnter}), {252}},
        NavCase{"EndAndHome", Keys({kbAltSpace, kbEnd, kbEnter, kbAltSpace, kbEnd, kbHome, kbEnter}),
                {252, 251}},
        NavCase{"HomeOnTheBar", Keys({kbF10, kbRight, kbRight, kbHome, kbDown, kbEnter}), {251}},
        NavCase{"ShortcutWithoutMenu", Keys({kbAltI}), {252}},
        NavCase{"ShortcutInAnOpenMenu", Keys({AltLetterCode('E'), kbAltI}), {252}},
        NavCase{"EscClosesOneLevel", Keys({AltLetterCode('D'), kbEnter, kbEsc, kbDown, kbEnter}), {}, true},
        NavCase{"EscOnTheBarLeaves", Keys({kbF10, kbEsc, kbEnter}), {}},
        NavCase{"F10InAMenuCloses", Keys({AltLetterCode('D'), kbF10, kbEnter}), {}},
        NavCase{"LeftInACascadedBoxClosesIt",
                Keys({AltLetterCode('D'), kbEnter, kbLeft, kbDown, kbEnter}), {}, true},
        NavCase{"StatusKeyInAMenuQuits", Keys({AltLetterCode('D'), kbAltX}), {}, true},
        NavCase{"CmMenuCommandOpensTheBar",
                [](THeadlessScreen& s) {
                  TEvent e;
                  e.what = evCommand;
                  e.message.command = cmMenu;
                  PutEvent(e);
                  // The bar starts at the system menu: two steps right reach Einstellungen, Down
                  // opens it, Enter opens XModem and the last Enter takes COM1 Polling, 211.
                  s.AddKeys({kbRight, kbRight, kbDown, kbEnter, kbEnter});
                },
                {211}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Mouse, MenuNavigation,
    ::testing::Values(
        NavCase{"ClickThroughTheTree",
                [](THeadlessScreen& s) {
                  s.AddClick(kDateiX + 2, 0);  // Datei: its box opens below, at column 4
                  s.AddClick(kDateiX + 3, 2);  // Senden: its box opens at column 21, row 2
                  // Row 2 is the box's frame and row 3 its first entry, so the second is on row 4.
                  s.AddClick(24, 4);           // Text/Datei, the second entry of that box
                },
                {112}},
        NavCase{"ClickALeaf",
                [](THeadlessScreen& s) {
                  s.AddClick(kSettingsX + 3, 0);  // Einstellungen
                  s.AddClick(kSettingsX + 3, 2);  // XModem
                  // The box opens with its first entry highlighted, and Up wraps from there to the
                  // last.
                  s.AddKey(kbUp);                 // COM2 Polling, the last entry
                  s.AddKey(kbEnter);
                },
                {212}},
        NavCase{"ClickOutsideClosesEverything",
                [](THeadlessScreen& s) {
                  s.AddKeys({AltLetterCode('D'), kbEnter});
                  s.AddClick(70, 20);
                  // Would act on a box that the click had left open.
                  s.AddKey(kbEnter);
                },
                {}},
        NavCase{"ClickOnAnotherBarEntrySwitches",
                [](THeadlessScreen& s) {
                  s.AddKey(AltLetterCode('D'));
                  s.AddClick(2, 0);  // ≡
                  s.AddClick(4, 2);  // Information
                },
                {251}}),
    [](const auto& info) { return std::string(info.param.name); });

// The box exists only while the menu runs, so a check inside the script copies the rows and they
// are compared after the run.
TEST(MenuBox, FrameEntriesKeyTextAndSubmenuMark) {
  Program p;
  std::vector<std::string> rows;
  p.screen.AddKey(AltLetterCode('D'));
  p.screen.AddCheck([&] {
    // 22 columns: the box is 20 wide and its shadow adds two on the right.
    for (int y = 0; y < 6; ++y) rows.push_back(p.Row(y, kDateiX, 22));
    EXPECT_EQ(p.screen.Attr(kDateiX + 20, 2), 0x08) << "the box casts a shadow";
    // Both cells hold a hot letter, the S of Senden and the B of Beenden, so the difference comes
    // from the highlight alone.
    EXPECT_NE(p.screen.Attr(kDateiX + 2, 2), p.screen.Attr(kDateiX + 2, 3))
        << "the highlighted entry";
  });
  // The first Esc closes the box, the second leaves the bar.
  p.screen.AddKey(kbEsc);
  p.screen.AddKey(kbEsc);
  p.app.Run();
  // Stops here if the check did not run, before the rows are indexed.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], " Datei  Einstellungen ");
  EXPECT_EQ(rows[1], "\xDA" + std::string(18, '\xC4') + "\xBF\xB0\xB0");
  EXPECT_EQ(rows[2], "\xB3 Senden" + std::string(9, ' ') + "\x10 \xB3\xB0\xB0");
  EXPECT_EQ(rows[3], "\xB3 Beenden   Alt-X  \xB3\xB0\xB0");
  EXPECT_EQ(rows[4], "\xC0" + std::string(18, '\xC4') + "\xD9\xB0\xB0");
  EXPECT_EQ(rows[5], std::string(22, '\xB0'));
}

struct HintCase {
  const char* name;
  std::vector<uint16_t> keys;
  std::string hint;
};

// Names the case in test listings.
void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class StatusHints : public ::testing::TestWithParam<HintCase> {};

// The row is read by a check at the end of the script, while the menu is still in the state the
// keys produced.
TEST_P(StatusHints, FollowTheHighlightedEntry) {
  const HintCase& c = GetParam();
  Program p;
  std::string row;
  for (uint16_t k : c.keys) p.screen.AddKey(k);
  p.screen.AddCheck([&] { row = p.Row(24); });
  p.app.Run();
  std::string expected = " F10 Men\x81  Alt-X Ende ";
  if (!c.hint.empty()) expected += "\xB3 " + c.hint;
  // Pads with blanks to the full screen width, so leftovers of an earlier, longer hint would show
  // as a difference.
  expected.resize(80, ' ');
  EXPECT_EQ(row, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, StatusHints,
    ::testing::Values(HintCase{"Nothing", {}, ""},
                      HintCase{"BarEntry", {kbF10, kbRight}, "ctx 100"},
                      HintCase{"FirstEntryOfAnOpenBox", {AltLetterCode('D')}, "ctx 110"},
                      HintCase{"KeyEntry", {AltLetterCode('D'), kbDown}, "ctx 130"},
                      HintCase{"Deepest", {AltLetterCode('D'), kbEnter, kbEnter, kbDown}, "ctx 119"},
                      HintCase{"BackAfterEsc", {AltLetterCode('D'), kbEsc, kbEsc}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs without a program, on a status line alone. The ranges 0 to 99 and 100 to 0xFFFF adjoin, and
// only the keys of the range holding the current context are in items.
TEST(StatusLine, DefinitionForTheContextInForce) {
  // Two definitions: the key entries change with the help context.
  auto* defs = NewStatusDef(0, 99, NewStatusKey("~A~ eins", 'a', 800),
                            NewStatusDef(100, 0xFFFF, NewStatusKey("~B~ zwei", 'b', 801)));
  TStatusLine line(TRect(0, 0, 40, 1), defs);
  EXPECT_EQ(line.items->command, 800);
  // 150 lies in the second range, but Update() takes the context from the top view and replaces
  // it, so the first definition's keys stay.
  line.context = 150;
  line.Update();  // no program: the top view has context 0 again
  EXPECT_EQ(line.items->command, 800);
  EXPECT_EQ(line.ItemAt(1), line.items);
  EXPECT_EQ(line.ItemAt(7), line.items) << "the entry with its blanks: columns 0 to 7";
  // The text "A eins" has six cells and a blank on either side, eight in all. Column 8 is past the
  // only entry in force, and a column without an entry gives null.
  EXPECT_EQ(line.ItemAt(8), nullptr);
}

}  // namespace
