// The message box on the headless screen: titles, button rows, text layout, placement, results.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "control/veska.h"
#include "ui/progress.h"
#include "platform/cp437/cp437.h"
#include "headless_app.h"
#include "ui/message_box.h"

namespace {

// On a screen of 80 x 25 the desktop is 80 x 23 from screen row 1; the standard box stands at
// desktop column 20, row 7, so box cell (c, r) is screen cell (20 + c, 8 + r).
constexpr int kBoxX = 20;
constexpr int kBoxY = 8;

// Nine upper half blocks, as wide as a button's face. The row below a button is compared with it
// one column further right.
const std::string kShadowRow(9, char(0xDF));

// Indexed [y][x] in screen coordinates. The rows hold raw CP437 bytes, one per cell, so a screen
// column is also the index into the string; UTF-8 would break that. Both lists stay empty when the
// check that fills them did not run.
struct Shown {
  std::vector<std::string> rows;  // the screen while the box ran
  std::vector<std::vector<uint8_t>> attrs;
};

using Script = std::function<void(THeadlessScreen&)>;

// The keys are copied into a vector because the closure is kept in a test parameter and runs long
// after the initializer list's own array is gone.
Script Keys(std::initializer_list<uint16_t> keys) {
  std::vector<uint16_t> k(keys);
  return [k](THeadlessScreen& s) {
    for (uint16_t key : k) s.AddKey(key);
  };
}

// A click on box cell (c, r) of the standard box.
Script ClickBox(int c, int r) {
  // Translates to screen cells here, so cases can count from the box's corner: ClickBox(13, 6)
  // clicks at screen (33, 14). It holds for the standard box on 80 x 25 only.
  return [c, r](THeadlessScreen& s) { s.AddClick(kBoxX + c, kBoxY + r); };
}

// Shows a standard box; `shown` gets the screen as it was when the box first waited for input.
uint16_t Show(HeadlessProgram<>& p, uint16_t flags, const std::string& text, const Script& script,
              Shown* shown = nullptr) {
  // The pointer is captured by value and written to while ShowMsgBox runs below, so the caller's
  // Shown has to outlive that call. Without one the check still takes its place in the script but
  // records nothing.
  p.screen.AddCheck([&p, shown] {
    if (shown == nullptr) return;
    for (int y = 0; y < p.screen.Height(); ++y) {
      shown->rows.push_back(p.screen.Row(y));
      std::vector<uint8_t> a;
      for (int x = 0; x < p.screen.Width(); ++x) a.push_back(p.screen.Attr(x, y));
      shown->attrs.push_back(a);
    }
  });
  // Queued after the check on purpose: the other way round, the snapshot would be taken after the
  // first key had already changed or closed the box.
  script(p.screen);
  // Plays the queued entries while the box is open and returns the command that closed it, so
  // everything must be queued before this line.
  return ShowMsgBox(text, nullptr, flags);
}

// A button takes ten cells of the row, the nine of its face and one for the shadow at its right.
// Column 0 is the box's left frame.
struct ButtonAt {
  int column;        // in the box
  std::string face;  // the 9 cells of the button's face
};

// The title is CP437, as on the screen. The buttons stand from left to right, the focused one
// first; an empty list means that the button row must be blank.
struct LayoutCase {
  const char* name;
  uint16_t flags;
  std::string title;
  std::vector<ButtonAt> buttons;
};

// Names the case in test listings.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class MsgBoxLayout : public ::testing::TestWithParam<LayoutCase> {};

// Checks one snapshot in three passes: the title in the top frame row, the characters of the
// button row with its shadows, then the colours that tell the focused button from the others.
TEST_P(MsgBoxLayout, TitleAndButtonRow) {
  const LayoutCase& c = GetParam();
  HeadlessProgram<> p;
  Shown shown;
  // Esc gives cmCancel for each flag word listed, also where the box has no Abbruch button or no
  // button at all.
  EXPECT_EQ(Show(p, c.flags, "\x03Text", Keys({kbEsc}), &shown), cmCancel);
  // Fatal on purpose: the lines below index into the rows, which would be empty if the check had
  // not run.
  ASSERT_EQ(shown.rows.size(), 25u);

  const std::string& top = shown.rows[kBoxY];
  // The cast is needed because char may be signed; 0xC9 would then be negative and never equal the
  // int on the right.
  EXPECT_EQ(uint8_t(top[kBoxX]), 0xC9) << "frame's top left corner at column 20";
  EXPECT_EQ(uint8_t(top[kBoxX + 39]), 0xBB) << "frame's top right corner at column 59";
  EXPECT_EQ(top.substr(kBoxX + 2, 3), "[\xFE]") << "close icon";
  EXPECT_NE(top.find(" " + c.title + " "), std::string::npos) << Cp437ToUtf8(top);
  for (const char* other : {"Warnung", "Fehler", "Information", "Best\x84tigung"}) {
    if (c.title != other) {
      EXPECT_EQ(top.find(other), std::string::npos) << other;
    }
  }

  // Row 6 lies between frame columns 0 and 39, so the expected text has 38 cells and box column c
  // is at index c - 1. A button at column 9 fills indexes 8 to 16 and its right shadow is at 17;
  // the shadow below it covers box columns 10 to 18.
  const std::string& row6 = shown.rows[kBoxY + 6];
  const std::string& row7 = shown.rows[kBoxY + 7];
  std::string expected6(38, ' ');
  for (const ButtonAt& b : c.buttons) {
    expected6.replace(size_t(b.column - 1), 9, b.face);
    expected6[size_t(b.column - 1 + 9)] = char(0xDC);
    EXPECT_EQ(row7.substr(size_t(kBoxX + b.column + 1), 9), kShadowRow) << "shadow under " << b.face;
  }
  // Comparing the whole row also catches a button that the case does not list.
  EXPECT_EQ(row6.substr(kBoxX + 1, 38), expected6) << "button row 6 of the box";

  // The first button has the focus: its face is drawn in the focused colour, the others not.
  for (size_t i = 0; i < c.buttons.size(); ++i) {
    // Samples the second cell of the face, which is not the hot letter of a listed button, so a
    // hot letter's colour cannot pass for the focus colour.
    uint8_t a = shown.attrs[kBoxY + 6][size_t(kBoxX + c.buttons[i].column + 1)];
    uint8_t first = shown.attrs[kBoxY + 6][size_t(kBoxX + c.buttons[0].column + 1)];
    if (i == 0) {
      // Box column 1 lies left of the leftmost button used here (column 3), so it shows the box's
      // own colour.
      EXPECT_NE(a, shown.attrs[kBoxY + 6][size_t(kBoxX + 1)]);
    } else {
      EXPECT_NE(a, first) << "only the first button looks focused";
    }
  }
}

// The columns follow from ten cells per button and two between them, centred in 40. One button:
// (40 - 10) / 2 = 15. Two: (40 - 22) / 2 = 9, the next at 9 + 12 = 21. Three: (40 - 34) / 2 = 3.
const ButtonAt kOkAt9{9, "   OK    "};
const ButtonAt kOkAt15{15, "   OK    "};
const ButtonAt kCancelAt21{21, " Abbruch "};

// The two lowest bits choose the title, and 0x0100, 0x0200, 0x0400 and 0x0800 add Ja, Nein, OK and
// Abbruch. So 0xF0FD has kind 1 and no button, while 0xFCFF has kind 3 with OK and Abbruch; the
// remaining bits must change nothing.
INSTANTIATE_TEST_SUITE_P(
    Flags, MsgBoxLayout,
    ::testing::Values(
        LayoutCase{"Confirmation", 0x0C03, "Best\x84tigung", {kOkAt9, kCancelAt21}},
        LayoutCase{"ErrorOk", 0x0401, "Fehler", {kOkAt15}},
        LayoutCase{"InformationOk", 0x0402, "Information", {kOkAt15}},
        LayoutCase{"WarningOk", 0x0400, "Warnung", {kOkAt15}},
        LayoutCase{"KindBitsAboveOneIgnored", 0x0004, "Warnung", {}},
        LayoutCase{"HighBitsIgnored", 0xF0FD, "Fehler", {}},
        LayoutCase{"AllIgnoredBitsWithButtons", 0xFCFF, "Best\x84tigung", {kOkAt9, kCancelAt21}},
        LayoutCase{"ThreeButtons", 0x0700, "Warnung",
                   {{3, "   Ja    "}, {15, "  Nein   "}, {27, "   OK    "}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ResultCase {
  const char* name;
  uint16_t flags;
  Script script;
  uint16_t expected;
};

// Names the case in test listings.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class MsgBoxResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(MsgBoxResult, ClosingCommand) {
  const ResultCase& c = GetParam();
  HeadlessProgram<> p;
  EXPECT_EQ(Show(p, c.flags, "\x03Frage", c.script), c.expected);
  // Proves that ignored keys were really ignored. If 'a' closed the box in AbbruchHasNoHotLetter,
  // the result could still be cmCancel, but two entries would be left.
  EXPECT_EQ(p.screen.ScriptLeft(), 0u) << "the box ended before the script did";
}

// The hot letter cases for OK press Tab first: the focus is then on Abbruch, so cmOK can only come
// from the letter. TabWrapsAround goes from OK to Abbruch and back, and the space presses OK.
INSTANTIATE_TEST_SUITE_P(
    Keys, MsgBoxResult,
    ::testing::Values(
        ResultCase{"EnterOnFirstButton", 0x0C03, Keys({kbEnter}), cmOK},
        ResultCase{"SpaceOnFirstButton", 0x0C03, Keys({' '}), cmOK},
        ResultCase{"TabThenEnter", 0x0C03, Keys({kbTab, kbEnter}), cmCancel},
        ResultCase{"TabWrapsAround", 0x0C03, Keys({kbTab, kbTab, ' '}), cmOK},
        ResultCase{"ShiftTabThenEnter", 0x0C03, Keys({kbShiftTab, kbEnter}), cmCancel},
        ResultCase{"HotLetterLower", 0x0C03, Keys({kbTab, 'k'}), cmOK},
        ResultCase{"HotLetterUpper", 0x0C03, Keys({kbTab, 'K'}), cmOK},
        ResultCase{"HotLetterWithAlt", 0x0C03, Keys({kbTab, AltLetterCode('K')}), cmOK},
        ResultCase{"AbbruchHasNoHotLetter", 0x0C03, Keys({'a', AltLetterCode('A'), kbEsc}), cmCancel},
        ResultCase{"Esc", 0x0C03, Keys({kbEsc}), cmCancel},
        ResultCase{"EscWithOnlyOk", 0x0402, Keys({kbEsc}), cmCancel},
        ResultCase{"Ja", 0x0F00, Keys({'j'}), cmYes},
        ResultCase{"NeinWithAlt", 0x0700, Keys({AltLetterCode('N')}), cmNo},
        ResultCase{"NeinPlain", 0x0700, Keys({'n'}), cmNo},
        ResultCase{"NoButtonsIgnoresEnterSpaceLetters", 0x0003, Keys({kbEnter, ' ', 'k', kbTab, kbEsc}),
                   cmCancel}),
    [](const auto& info) { return std::string(info.param.name); });

// The three cells of the close icon, columns 2 to 4, are each clicked in one case. The close icon
// gives cmCancel whether or not the box has an Abbruch button.
INSTANTIATE_TEST_SUITE_P(
    Mouse, MsgBoxResult,
    ::testing::Values(
        ResultCase{"ClickOk", 0x0C03, ClickBox(9 + 4, 6), cmOK},
        ResultCase{"ClickAbbruch", 0x0C03, ClickBox(21 + 1, 6), cmCancel},
        ResultCase{"ClickCloseIcon", 0x0C03, ClickBox(3, 0), cmCancel},
        ResultCase{"CloseIconWithoutCancelButton", 0x0402, ClickBox(2, 0), cmCancel},
        ResultCase{"CloseIconWithoutButtons", 0x0000, ClickBox(4, 0), cmCancel},
        ResultCase{"ClickOnTextDoesNothing", 0x0402,
                   [](THeadlessScreen& s) {
                     // Box cell (10, 3), inside the text area. Had this click closed the box, the
                     // Esc behind it would remain in the script and fail the test.
                     s.AddClick(kBoxX + 10, kBoxY + 3);
                     s.AddKey(kbEsc);
                   },
                   cmCancel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MsgBox, WithoutButtonsStaysOpenUntilEsc) {
  HeadlessProgram<> p;
  bool stillOpen = false;
  p.screen.AddKeys({kbEnter, ' ', 'k'});
  // Placed between the ignored keys and Esc: the title is still in the frame only if none of the
  // three keys closed the box.
  p.screen.AddCheck([&] { stillOpen = p.screen.Row(kBoxY).find("Fehler") != std::string::npos; });
  p.screen.AddKey(kbEsc);
  EXPECT_EQ(ShowMsgBox("\x03Nichts", nullptr, mbError), cmCancel);
  EXPECT_TRUE(stillOpen);
}

TEST(MsgBox, BoxIsGoneAfterwards) {
  HeadlessProgram<> p;
  EXPECT_EQ(Show(p, 0x0402, "\x03Weg", Keys({kbEnter})), cmOK);
  p.Redraw();
  EXPECT_EQ(p.Row(kBoxY), std::string(80, char(0xB0))) << "only the desktop pattern is left";
  // Catches a box that is no longer drawn but is still in the desktop's list.
  EXPECT_EQ(Desktop->subviews.size(), 1u);
}

// ---- the text ------------------------------------------------------------------------------

struct TextRow {
  int row;     // of the box
  int column;  // of the box
  std::string text;
};

// Text in CP437 with its control bytes: \x03 at the start of a line centres it and \r ends it.
// Rows of the text area that are not listed must be blank.
struct TextCase {
  const char* name;
  std::string text;
  std::vector<TextRow> rows;
};

// Names the case in test listings.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class MsgBoxText : public ::testing::TestWithParam<TextCase> {};

TEST_P(MsgBoxText, Layout) {
  const TextCase& c = GetParam();
  HeadlessProgram<> p;
  Shown shown;
  Show(p, 0x0402, c.text, Keys({kbEsc}), &shown);
  // The text area: box columns 3 to 37, rows 2 to 5.
  for (int r = 2; r <= 5; ++r) {
    // The 35 cells start at box column 3, hence the 3 taken off each column below.
    std::string expected(35, ' ');
    for (const TextRow& t : c.rows)
      if (t.row == r) expected.replace(size_t(t.column - 3), t.text.size(), t.text);
    EXPECT_EQ(shown.rows[size_t(kBoxY + r)].substr(kBoxX + 3, 35), expected) << "box row " << r;
  }
}

// A centred line starts at 3 + (35 - length) / 2, rounded down: "eins" at 3 + 15 = 18. The long
// sentence breaks after 34 characters, as the next word would need 39, and both parts are centred
// separately. Literals are split after \x03 where the text begins with a letter from a to f, which
// would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, MsgBoxText,
    ::testing::Values(
        TextCase{"TwoCentredLines",
                 "\x03" "Die Datei wurde\r\x03komplett gesendet !",
                 {{2, 13, "Die Datei wurde"}, {3, 11, "komplett gesendet !"}}},
        TextCase{"NotCentredFromTheLeftEdge",
                 "Einstellung Ihres Notepads:\r4800 Baud, 8 Datenbit,\r1 Stoppbit, keine "
                 "Parit\x84t,\rkein Protokoll",
                 {{2, 3, "Einstellung Ihres Notepads:"},
                  {3, 3, "4800 Baud, 8 Datenbit,"},
                  {4, 3, "1 Stoppbit, keine Parit\x84t,"},
                  {5, 3, "kein Protokoll"}}},
        TextCase{"CutAfterTheFourthLine",
                 "\x03" "eins\r\x03zwei\r\x03" "drei\r\x03vier\r\x03" "f\x81nf\r\x03sechs",
                 {{2, 18, "eins"}, {3, 18, "zwei"}, {4, 18, "drei"}, {5, 18, "vier"}}},
        TextCase{"WrappedLineStaysCentred",
                 "\x03" "Ein sehr langer Satz, der nicht in eine Zeile passt",
                 {{2, 3, "Ein sehr langer Satz, der nicht in"}, {3, 12, "eine Zeile passt"}}},
        TextCase{"LineFeedAfterLineEndSkipped", "oben\r\nunten", {{2, 3, "oben"}, {3, 3, "unten"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MsgBox, ParameterBlockIsSubstituted) {
  HeadlessProgram<> p;
  TFormatParams params{"A.TXT", 42};
  // Without \x03 the text starts at the left edge. Only the first 13 cells of "A.TXT: 42 Bytes"
  // are compared.
  p.screen.AddCheck([&] { EXPECT_EQ(p.Row(kBoxY + 2, kBoxX + 3, 13), "A.TXT: 42 Byt"); });
  p.screen.AddKey(kbEsc);
  ShowMsgBox("%s: %d Bytes", &params, mbInformation | mbOkButton);
}

// ---- placement -----------------------------------------------------------------------------

struct PlaceCase {
  int screenWidth, screenHeight;
  int x, y;  // the box's top left in screen coordinates
};

// Names the case in test listings.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.screenWidth << "x" << c.screenHeight; }

class MsgBoxPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(MsgBoxPlace, CentredOnTheDesktop) {
  const PlaceCase& c = GetParam();
  HeadlessProgram<> p(c.screenWidth, c.screenHeight);
  p.screen.AddCheck([&] {
    // Returns the character as unsigned, so that it compares with the frame codes above 0x7F.
    auto at = [&](int x, int y) { return uint8_t(p.screen.Cell(x, y).Ch); };
    EXPECT_EQ(at(c.x, c.y), 0xC9);
    EXPECT_EQ(at(c.x + 39, c.y), 0xBB);
    EXPECT_EQ(at(c.x, c.y + 8), 0xC8);
    EXPECT_EQ(at(c.x + 39, c.y + 8), 0xBC);
    // At a width of 41 the box starts in column 0 and there is no cell to its left to read.
    if (c.x > 0) {
      EXPECT_EQ(at(c.x - 1, c.y), 0xB0) << "desktop left of the box";
    }
  });
  p.screen.AddKey(kbEsc);
  ShowMsgBox("\x03Mitte", nullptr, 0x0402);
}

// With a box of 40 x 9 and a desktop two rows shorter than the screen, x = (width - 40) / 2 and y
// = 1 + (height - 11) / 2. For 100 x 30 that gives 30 and 1 + 9 = 10; for 41 x 12 both divisions
// round down to 0.
INSTANTIATE_TEST_SUITE_P(Screens, MsgBoxPlace,
                         ::testing::Values(PlaceCase{80, 25, 20, 8},   // desktop 80 x 23: 20..59, 7..15
                                           PlaceCase{81, 26, 20, 8},   // odd sizes round down
                                           PlaceCase{100, 30, 30, 10},
                                           PlaceCase{41, 12, 0, 1}));

TEST(MsgBox, FourButtonsInAWideRectangle) {
  HeadlessProgram<> p;
  // A rectangle of 46 columns at desktop (17, 5): the row of 46 fills it from column 0.
  TRect r(17, 5, 63, 14);
  p.screen.AddCheck([&] {
    // Screen row 12: the desktop begins at row 1, the rectangle at desktop row 5, and the buttons
    // are in row 6 of the box. Four buttons need 4 * 10 + 3 * 2 = 46 cells, more than the standard
    // box has.
    EXPECT_EQ(p.Row(1 + 5 + 6, 17, 46),
              "   Ja    \xDC    Nein   \xDC     OK    \xDC   Abbruch \xDC")
        << "buttons at columns 0, 12, 24 and 36 of the box";
  });
  p.screen.AddKey(AltLetterCode('N'));
  EXPECT_EQ(ShowMsgBoxRect(r, "\x03Vier", nullptr, 0x0F03), cmNo);
}

TEST(MsgBox, TitlesOfTheKinds) {
  EXPECT_EQ(MsgBoxTitle(0), "Warnung");
  EXPECT_EQ(MsgBoxTitle(1), "Fehler");
  EXPECT_EQ(MsgBoxTitle(2), "Information");
  EXPECT_EQ(MsgBoxTitle(3), "Best\x84tigung");
  // Only the two lowest bits count: 0xFFFD ends in binary 01, the same kind as 1.
  EXPECT_EQ(MsgBoxTitle(0xFFFD), "Fehler");
}

// ---- the transfer driver's reports ---------------------------------------------------------

struct ReportCase {
  // The reason is empty for a complete transfer, whose box then has no "Grund:" line.
  const char* name;
  bool sending;
  bool complete;
  std::string reason;
  std::string title;
  std::vector<TextRow> rows;
};

// Names the case in test listings.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class TransferReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(TransferReport, BoxTextAndTitle) {
  const ReportCase& c = GetParam();
  HeadlessProgram<> p;
  // The expectations sit inside the check, so without this flag the test would pass if no box ever
  // came up.
  bool seen = false;
  p.screen.AddCheck([&] {
    seen = true;
    EXPECT_NE(p.Row(kBoxY).find(" " + c.title + " "), std::string::npos) << p.screen.Dump();
    for (int r = 2; r <= 5; ++r) {
      std::string expected(35, ' ');
      for (const TextRow& t : c.rows)
        if (t.row == r) expected.replace(size_t(t.column - 3), t.text.size(), t.text);
      EXPECT_EQ(p.Row(kBoxY + r, kBoxX + 3, 35), expected) << "box row " << r;
    }
    EXPECT_EQ(p.Row(kBoxY + 6, kBoxX + 15, 9), "   OK    ");
  });
  // Queued before the report is made, since ReportInBox takes its input from the script while the
  // box is open.
  p.screen.AddKey(kbEnter);
  ReportInBox(c.sending, c.complete, c.reason);
  EXPECT_TRUE(seen);
}

// Completeness picks the title, the direction only the verb. The reason's line is centred together
// with its prefix: "Grund: COM-Port nicht verwendbar" has 32 characters, so it starts at 3 + (35 -
// 32) / 2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TransferReport,
    ::testing::Values(
        ReportCase{"SentComplete", true, true, "", "Information",
                   {{2, 13, "Die Datei wurde"}, {3, 11, "komplett gesendet !"}}},
        ReportCase{"SentFailed", true, false, "Keine Verbindung", "Warnung",
                   {{2, 13, "Die Datei wurde"},
                    {3, 8, "nicht komplett gesendet !"},
                    {4, 9, "Grund: Keine Verbindung"}}},
        ReportCase{"ReceivedComplete", false, true, "", "Information",
                   {{2, 13, "Die Datei wurde"}, {3, 10, "komplett empfangen !"}}},
        ReportCase{"ReceivedFailed", false, false, "COM-Port nicht verwendbar", "Warnung",
                   {{2, 13, "Die Datei wurde"},
                    {3, 7, "nicht komplett empfangen !"},
                    {4, 4, "Grund: COM-Port nicht verwendbar"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
