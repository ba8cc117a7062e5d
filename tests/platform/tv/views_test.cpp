// Views, groups and dialogs on the headless screen: focus, events, data, controls, palettes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/console/console.h"
#include "headless_app.h"

namespace {

using Program = HeadlessProgram<>;

// A dialog of 40 x 12 at desktop (0, 0) with a name line, its label and history, and two
// buttons: OK (default) and Abbruch.
struct FormDialog {
  // The order of the inserts is the order in which Tab visits the views, and the label and the
  // history icon are passed over: line, OK, Abbruch. The line comes first because label and
  // history take a pointer to it.
  FormDialog() {
    dialog = new TDialog(TRect(0, 0, 40, 12), "Form");
    // The line takes at most 10 characters, although its field is 20 columns wide.
    line = new TInputLine(TRect(3, 3, 23, 4), 10);
    dialog->Insert(line);
    dialog->Insert(new TLabel(TRect(2, 2, 9, 3), "~N~ame", line));
    // The 7 is the number of the history list, the same one that the tests pass to HistoryCount,
    // HistoryStr and HistoryAdd.
    history = new THistory(TRect(23, 3, 26, 4), line, 7);
    dialog->Insert(history);
    ok = new TButton(TRect(28, 3, 38, 5), "O~K~", cmOK, bfDefault);
    dialog->Insert(ok);
    cancel = new TButton(TRect(28, 6, 38, 8), "Abbruch", cmCancel, bfNormal);
    dialog->Insert(cancel);
  }
  // Returns the command that ended the dialog. The dialog itself outlives the run, so a test can
  // still read line->data and the other views afterwards.
  uint16_t Run() {
    uint16_t r = Desktop->ExecView(dialog);
    return r;
  }
  // Tests declare the Program before the form, so C++ destroys the form first and the dialog goes
  // while the program still exists.
  ~FormDialog() { delete dialog; }
  TDialog* dialog;
  TInputLine* line;
  THistory* history;
  TButton* ok;
  TButton* cancel;
};

TEST(Dialog, FirstSelectableViewHasTheFocusAndTabMovesIt) {
  Program p;
  FormDialog f;
  std::vector<TView*> seen;
  for (int i = 0; i < 4; ++i) {
    // The check is only queued here and runs inside f.Run() when the script reaches it, before the
    // key queued after it. By then the loop is over, so it may refer to seen and f but not to i.
    p.screen.AddCheck([&] { seen.push_back(f.dialog->current); });
    // Three Tabs lead from the line over OK and Abbruch back to the line; the fourth key,
    // Shift+Tab, steps backwards from there to Abbruch.
    p.screen.AddKey(i < 3 ? kbTab : kbShiftTab);
  }
  p.screen.AddCheck([&] { seen.push_back(f.dialog->current); });
  p.screen.AddKey(kbEsc);
  EXPECT_EQ(f.Run(), cmCancel);
  EXPECT_EQ(seen, (std::vector<TView*>{f.line, f.ok, f.cancel, f.line, f.cancel}));
}

struct DialogKeyCase {
  const char* name;
  std::vector<uint16_t> keys;
  uint16_t result;
  std::string text;  // of the name line afterwards
};

// Names the case in test listings.
void PrintTo(const DialogKeyCase& c, std::ostream* os) { *os << c.name; }

class DialogKeys : public ::testing::TestWithParam<DialogKeyCase> {};

// The last key of each case must end the dialog itself, because no Esc is added here as the
// editing tests do.
TEST_P(DialogKeys, EndOfTheRun) {
  const DialogKeyCase& c = GetParam();
  Program p;
  FormDialog f;
  for (uint16_t k : c.keys) p.screen.AddKey(k);
  EXPECT_EQ(f.Run(), c.result);
  EXPECT_EQ(f.line->data, c.text);
}

// The same 'k' acts by focus: in the line it is typed, but after two Tabs Abbruch has the focus
// and 'k' presses OK by its hot letter. Alt+K reaches OK even from the line. Enter goes to a
// focused button before the default one, so two Tabs and Enter give cmCancel.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    ::testing::Values(
        DialogKeyCase{"EnterPressesTheDefaultButton", {'a', 'b', kbEnter}, cmOK, "ab"},
        DialogKeyCase{"EscCancels", {'a', kbEsc}, cmCancel, "a"},
        DialogKeyCase{"PlainLetterGoesIntoTheLine", {'k', kbEsc}, cmCancel, "k"},
        DialogKeyCase{"AltLetterPressesTheButton", {'x', AltLetterCode('K')}, cmOK, "x"},
        DialogKeyCase{"PlainHotLetterWhenAButtonHasTheFocus", {kbTab, kbTab, 'k'}, cmOK, ""},
        DialogKeyCase{"EnterOnAFocusedNormalButton", {kbTab, kbTab, kbEnter}, cmCancel, ""},
        DialogKeyCase{"SpaceOnAFocusedButton", {kbTab, ' '}, cmOK, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dialog, CloseIconCancels) {
  Program p;
  FormDialog f;
  p.screen.AddClick(3, 1);  // dialog at desktop (0, 0) = screen row 1; icon at columns 2-4
  EXPECT_EQ(f.Run(), cmCancel);
}

TEST(Dialog, ClickOnAButtonPressesIt) {
  Program p;
  FormDialog f;
  // Screen rows are desktop rows plus 1 for the menu bar. Row 6 of the dialog is the top row of
  // Abbruch, which covers columns 28 to 37.
  p.screen.AddClick(30, 1 + 6);
  EXPECT_EQ(f.Run(), cmCancel);
}

TEST(Dialog, ButtonReleasedBesideItIsNotPressed) {
  Program p;
  FormDialog f;
  // The press starts on OK, not on Abbruch, so that a button wrongly pressed would end the run
  // with cmOK and differ from the cmCancel of the Esc below.
  p.screen.AddMouse(TScreenInputKind::MouseDown, 30, 1 + 3);
  p.screen.AddMouse(TScreenInputKind::MouseMove, 20, 1 + 9);
  p.screen.AddMouse(TScreenInputKind::MouseUp, 20, 1 + 9, 0);
  p.screen.AddKey(kbEsc);
  EXPECT_EQ(f.Run(), cmCancel);
}

// A dialog that refuses to end with cmOK a given number of times.
class Stubborn : public TDialog {
 public:
  // OK is the default button, so in the tests a plain Enter asks for cmOK.
  Stubborn() : TDialog(TRect(0, 0, 30, 8), "Nein") {
    Insert(new TButton(TRect(2, 2, 12, 4), "O~K~", cmOK, bfDefault));
  }
  // Each question is noted before it is answered, refused ones included. Only cmOK is refused, and
  // only while refusals is above 0; everything else is left to TDialog.
  bool Valid(uint16_t command) override {
    asked.push_back(command);
    if (command == cmOK && refusals > 0) {
      --refusals;
      return false;
    }
    return TDialog::Valid(command);
  }
  int refusals = 2;
  std::vector<uint16_t> asked;
};

TEST(Dialog, ValidKeepsTheRunGoing) {
  Program p;
  Stubborn d;
  // With two refusals the first two Enters leave the dialog open and the third ends it. The 'x'
  // must remain in the script: it shows that the run stopped exactly there and read nothing
  // further.
  p.screen.AddKeys({kbEnter, kbEnter, kbEnter, 'x'});
  EXPECT_EQ(Desktop->ExecView(&d), cmOK);
  EXPECT_EQ(d.asked, (std::vector<uint16_t>{cmOK, cmOK, cmOK}));
  EXPECT_EQ(p.screen.ScriptLeft(), 1u);
}

TEST(Dialog, ScriptRunningDryEndsTheRunWithCancel) {
  Program p;
  Stubborn d;
  d.refusals = 0;
  // 'x' is no hot letter and there is no line to take it, so the dialog is still open when the
  // script is used up and cmCancel can only come from that end.
  p.screen.AddKey('x');
  EXPECT_EQ(Desktop->ExecView(&d), cmCancel);
}

TEST(Dialog, CentredOption) {
  Program p;
  auto* d = new TDialog(TRect(15, 1, 64, 20), "Mitte");
  // The option is set before ExecView, which is where the dialog gets its place: (80 - 49) / 2 =
  // 15 and (23 - 19) / 2 = 2. Column 15 is where it already was, so it is the row, going from 1 to
  // 2, that shows the move.
  d->options |= ofCentered;
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(d);
  EXPECT_EQ(d->origin, (TPoint{15, 2})) << "49 x 19 on a desktop of 80 x 23";
  delete d;
}

// The record is the views' fields one after another in insertion order, without gaps. An input
// line takes a length byte plus its maximum, 10 + 1 and 5 + 1, and static text takes nothing, so
// the field of b starts at byte 11.
TEST(Dialog, DataRecordOfItsViews) {
  Program p;
  auto* d = new TDialog(TRect(0, 0, 40, 10), "Daten");
  auto* a = new TInputLine(TRect(2, 2, 20, 3), 10);
  auto* b = new TInputLine(TRect(2, 4, 20, 5), 5);
  d->Insert(a);
  d->Insert(new TStaticText(TRect(2, 6, 20, 7), "kein Datenteil"));
  d->Insert(b);
  ASSERT_EQ(d->DataSize(), 11u + 6u);
  // Byte 11 claims 9 characters for a line that holds 5, and only 5 follow in the array. Taking
  // the length at its word would read past the end of rec.
  uint8_t rec[17] = {3, 'e', 'i', 'n', 0, 0, 0, 0, 0, 0, 0, 9, 'z', 'w', 'e', 'i', '!'};
  d->SetData(rec);
  EXPECT_EQ(a->data, "ein");
  EXPECT_EQ(b->data, "zwei!") << "a length beyond the line's maximum is cut";
  a->SetText("abc");
  uint8_t back[17];
  // The 0xEE filling makes bytes that GetData never wrote distinguishable from bytes that it
  // cleared to 0.
  std::memset(back, 0xEE, sizeof back);
  d->GetData(back);
  EXPECT_EQ(back[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 1), 3), "abc");
  EXPECT_EQ(back[4], 0) << "the rest of the field is cleared";
  EXPECT_EQ(back[11], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 12), 5), "zwei!");
  delete d;
}

// start is put into the line before the run, keys are typed into it, and result is its text after
// the closing Esc.
struct EditCase {
  const char* name;
  std::string start;
  std::vector<uint16_t> keys;
  std::string result;
};

// Names the case in test listings.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class InputLineEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(InputLineEditing, Text) {
  const EditCase& c = GetParam();
  Program p;
  FormDialog f;
  // The text is set before the line gets the focus, and it is then wholly selected. That is why
  // the first typed letter replaces it and the first Backspace empties it.
  f.line->SetText(c.start);
  for (uint16_t k : c.keys) p.screen.AddKey(k);
  p.screen.AddKey(kbEsc);
  f.Run();
  EXPECT_EQ(f.line->data, c.result);
}

// In "Backspace", abc loses the c, Left puts the cursor between a and b, and the second Backspace
// takes the a, leaving "b". Right on a selection drops it with the cursor at the end, so 'd' is
// appended to "abc". The eleventh character is ignored, as the line holds 10.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputLineEditing,
    ::testing::Values(
        EditCase{"TypingReplacesTheSelectedText", "alt", {'n', 'e', 'u'}, "neu"},
        EditCase{"CursorKeysThenInsert", "", {'a', 'c', kbLeft, 'b', kbEnd, 'd'}, "abcd"},
        EditCase{"HomeAndDel", "", {'x', 'a', 'b', kbHome, kbDel}, "ab"},
        EditCase{"Backspace", "", {'a', 'b', 'c', kbBack, kbLeft, kbBack}, "b"},
        EditCase{"BackspaceDeletesTheSelection", "weg", {kbBack}, ""},
        EditCase{"RightEndsTheSelection", "abc", {kbRight, 'd'}, "abcd"},
        EditCase{"MaximumLength", "", {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'x'}, "1234567890"},
        EditCase{"Cp437Characters", "", {0x84, 0xE1}, "\x84\xE1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputLine, ScrollsAndShowsItsArrows) {
  Program p;
  auto* d = new TDialog(TRect(0, 0, 30, 6), "");
  auto* line = new TInputLine(TRect(2, 2, 10, 3), 40);  // 8 cells: 6 of text between arrows
  d->Insert(line);
  p.screen.AddText("abcdefghij");
  p.screen.AddCheck([&] {
    // The cursor after the tenth character needs a cell too, so of the six text cells five show f
    // to j and one is blank; a to e are scrolled off, which the left arrow tells. The literal is
    // split because f is a hex digit and would join the escape.
    EXPECT_EQ(p.Row(3, 2, 8), "\x11" "fghij  ");
    EXPECT_EQ(p.screen.CursorX(), 2 + 6) << "after the last character";
    EXPECT_TRUE(p.screen.CursorVisible());
  });
  p.screen.AddKey(kbHome);
  // Home scrolls back to the start: no left arrow, the first six characters, and a right arrow for
  // the four still hidden.
  p.screen.AddCheck([&] { EXPECT_EQ(p.Row(3, 2, 8), " abcdef\x10"); });
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(d);
  delete d;
}

TEST(History, RecordsOnLeavingTheLineAndLivesAcrossDialogs) {
  Program p;
  {
    // Each form lives in its own block and is deleted at its end, so the two texts found
    // afterwards must be kept outside the dialogs.
    FormDialog f;
    p.screen.AddText("erster");
    p.screen.AddKey(kbTab);  // the line loses the focus: its text is recorded
    p.screen.AddKey(kbEsc);
    f.Run();
  }
  {
    FormDialog f;
    p.screen.AddText("zweiter");
    p.screen.AddKey(kbEnter);  // pressing a button records it too
    f.Run();
  }
  ASSERT_EQ(HistoryCount(7), 2);
  EXPECT_EQ(HistoryStr(7, 0), "zweiter");
  EXPECT_EQ(HistoryStr(7, 1), "erster");

  FormDialog f;
  f.line->SetText("");
  // Down in the line opens the list (newest first); Down, Enter takes the older text.
  std::string listRow;
  p.screen.AddKey(kbDown);
  p.screen.AddCheck([&] {
    // The row is copied while the list is open, because it is gone from the screen by the time the
    // run is over.
    listRow = p.Row(4);
    EXPECT_NE(p.Row(5).find("erster"), std::string::npos);
  });
  // The list opens on the newest text, "zweiter"; Down moves to "erster" and Enter puts it into
  // the line. The Esc after that ends the dialog, not the list.
  p.screen.AddKeys({kbDown, kbEnter});
  p.screen.AddKey(kbEsc);
  f.Run();
  EXPECT_NE(listRow.find("zweiter"), std::string::npos) << p.screen.Dump();
  EXPECT_EQ(f.line->data, "erster");
  HistoryAdd(7, "erster");
  EXPECT_EQ(HistoryCount(7), 2) << "a text already there moves to the front";
  EXPECT_EQ(HistoryStr(7, 0), "erster");
}

TEST(History, IconClickOpensTheListAndEscLeavesTheLine) {
  Program p;
  HistoryAdd(7, "alt");
  FormDialog f;
  f.line->SetText("jetzt");
  bool open = false;
  // The icon covers columns 23 to 25 of dialog row 3. Opening the list records the line's present
  // text first, so "jetzt" stands above the older "alt".
  p.screen.AddClick(24, 1 + 3);
  p.screen.AddCheck([&] { open = p.Row(4).find("jetzt") != std::string::npos; });
  p.screen.AddKey(kbEsc);  // closes the list only
  p.screen.AddCheck([&] { EXPECT_EQ(f.dialog->current, f.line); });
  p.screen.AddKey(kbEsc);
  EXPECT_EQ(f.Run(), cmCancel);
  EXPECT_TRUE(open) << "the list shows the line's own text first";
  EXPECT_EQ(f.line->data, "jetzt");
}

TEST(Label, HotLetterFocusesItsViewAndLightsUp) {
  Program p;
  FormDialog f;
  uint8_t dark = 0, lit = 0;
  // The line has the focus at the start and its label is lit already, so Tab has to move the focus
  // to OK before the dark colour can be read.
  p.screen.AddKey(kbTab);
  // The label is drawn with a leading blank from column 2, which puts N at 3 and a at 4. Column 4
  // therefore samples the ordinary text colour, not that of the hot letter.
  p.screen.AddCheck([&] { dark = p.screen.Attr(4, 1 + 2); });
  p.screen.AddKey(AltLetterCode('N'));
  p.screen.AddCheck([&] {
    lit = p.screen.Attr(4, 1 + 2);
    EXPECT_EQ(f.dialog->current, f.line);
    EXPECT_EQ(p.Row(1 + 2, 2, 6), " Name ");
  });
  p.screen.AddKey(kbEsc);
  f.Run();
  EXPECT_NE(dark, lit);
}

// A list of texts "Eintrag 0" ... in two columns of a 31 x 4 box with a scroll bar.
struct ListDialog : public TDialog {
  // The scroll bar is made before the list, whose constructor takes it. The texts are "EA", "EB"
  // and so on, already in sorted order, so an item's index equals its number of insertion.
  ListDialog(int count) : TDialog(TRect(0, 0, 40, 10), "Liste") {
    bar = new TScrollBar(TRect(3, 7, 34, 8));
    Insert(bar);
    list = new TListBox(TRect(3, 2, 34, 6), 2, bar);
    Insert(list);
    auto* c = new TStringCollection(5, 5);
    for (int i = 0; i < count; ++i) c->InsertString("E" + std::string(1, char('A' + i)));
    list->NewList(c);
  }
  // TDialog goes first, so the list has its usual handling, and the broadcast is looked at only if
  // it is still unhandled. Its infoPtr is the sending list, from which the focused index is taken;
  // clearing the event marks it as handled.
  void HandleEvent(TEvent& event) override {
    TDialog::HandleEvent(event);
    if (event.what == evBroadcast && event.message.command == cmListItemSelected) {
      chosen = static_cast<TListViewer*>(event.message.infoPtr)->focused;
      ClearEvent(event);
    }
  }
  TScrollBar* bar;
  TListBox* list;
  // -1 stands for no selection, since 0 is a valid item.
  int chosen = -1;
};

TEST(ListBox, ColumnsDividerAndFocusColour) {
  Program p;
  ListDialog d(6);
  // The cursor is switched on so that its position can be checked: it sits on the first letter of
  // the focused item, one cell into the list.
  d.list->ShowCursor();
  p.screen.AddCheck([&] {
    // Two columns of 15: texts one cell in, the divider in the last cell of the first column.
    EXPECT_EQ(p.Row(1 + 2, 3, 31), " EA           \xB3 EE             ");
    EXPECT_EQ(p.Row(1 + 3, 3, 31), " EB           \xB3 EF             ");
    EXPECT_EQ(p.Row(1 + 5, 3, 31), " ED           \xB3                ");
    EXPECT_NE(p.screen.Attr(4, 1 + 2), p.screen.Attr(4, 1 + 3)) << "the focused item stands out";
    EXPECT_EQ(p.screen.CursorX(), 4);
    EXPECT_EQ(p.screen.CursorY(), 1 + 2);
  });
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(&d);
}

// focused and topItem are item indexes: the one with the focus and the one in the top left cell.
struct ListKeyCase {
  const char* name;
  int count;
  std::vector<uint16_t> keys;
  int focused;
  int topItem;
};

// Names the case in test listings.
void PrintTo(const ListKeyCase& c, std::ostream* os) { *os << c.name; }

class ListKeys : public ::testing::TestWithParam<ListKeyCase> {};

TEST_P(ListKeys, Focus) {
  const ListKeyCase& c = GetParam();
  Program p;
  ListDialog d(c.count);
  for (uint16_t k : c.keys) p.screen.AddKey(k);
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(&d);
  EXPECT_EQ(d.list->focused, c.focused);
  EXPECT_EQ(d.list->topItem, c.topItem);
  EXPECT_EQ(d.bar->value, c.focused) << "the scroll bar follows the focus";
}

// Items run down a column of 4 rows, then into the next, so Right adds 4 and a page is 8. With 12
// items two Rights reach 8, beyond the visible 0 to 7, and the list scrolls by one column to top
// item 4. With 20 items the last is 19 and the final page starts at 12. Moves past the end stop at
// the last item.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListKeys,
    ::testing::Values(ListKeyCase{"Down", 6, {kbDown, kbDown}, 2, 0},
                      ListKeyCase{"UpStopsAtTheTop", 6, {kbUp}, 0, 0},
                      ListKeyCase{"RightIsOneColumn", 6, {kbRight}, 4, 0},
                      ListKeyCase{"RightBeyondTheEndStopsAtTheLast", 6, {kbRight, kbRight}, 5, 0},
                      ListKeyCase{"ScrollsByAColumn", 12, {kbRight, kbRight}, 8, 4},
                      ListKeyCase{"PageDown", 20, {kbPgDn}, 8, 4},
                      ListKeyCase{"CtrlPageDownToTheLast", 20, {kbCtrlPgDn}, 19, 12},
                      ListKeyCase{"EmptyListIgnoresKeys", 0, {kbDown}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListBox, MouseFocusesAndDoubleClickSelects) {
  Program p;
  ListDialog d(6);
  // Cell 16 of the list lies in the second column, which begins at cell 15 and at item 4; row 1 in
  // it is item 5.
  p.screen.AddClick(3 + 16, 1 + 3);  // second column, second row: item 5
  p.screen.AddCheck([&] { EXPECT_EQ(d.list->focused, 5); });
  p.screen.AddDoubleClick(3 + 2, 1 + 4);  // item 2
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(&d);
  EXPECT_EQ(d.chosen, 2);
}

TEST(ListBox, ScrollBarArrowMovesTheFocus) {
  Program p;
  ListDialog d(6);
  // The bar covers columns 3 to 33, so 3 + 30 is its last cell. An arrow click changes the value
  // by 1, not by a column of 4, hence item 2 after two clicks.
  p.screen.AddClick(3 + 30, 1 + 7);  // the right arrow
  p.screen.AddClick(3 + 30, 1 + 7);
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(&d);
  EXPECT_EQ(d.list->focused, 2);
}

// A view that answers a broadcast with a pointer payload.
class Listener : public TView {
 public:
  // Broadcasts are added to the event mask so that Message can get its event to this view.
  Listener() : TView(TRect(0, 0, 1, 1)) { eventMask |= evBroadcast; }
  void HandleEvent(TEvent& event) override {
    if (event.what == evBroadcast && event.message.command == 900) {
      got = static_cast<int*>(event.message.infoPtr);
      ClearEvent(event);
    }
  }
  int* got = nullptr;
};

TEST(Events, BroadcastReachesEveryViewAndMessageNamesTheHandler) {
  Program p;
  auto* d = new TDialog(TRect(0, 0, 20, 6), "");
  auto* l = new Listener;
  d->Insert(new TButton(TRect(2, 2, 12, 4), "~X~", 500, bfNormal));
  d->Insert(l);
  int payload = 42;
  // The button is inserted before the listener and must let the broadcast pass. ClearEvent in the
  // listener leaves its own address in the event, and that is what Message returns; an event that
  // nobody clears gives nullptr.
  EXPECT_EQ(Message(d, evBroadcast, 900, &payload), l);
  EXPECT_EQ(l->got, &payload);
  EXPECT_EQ(Message(d, evBroadcast, 901, &payload), nullptr) << "nobody handles 901";
  delete d;
}

TEST(Events, QueueIsFirstInFirstOutAndBeforeTheTerminal) {
  Program p;
  // The key is in the script before the commands are queued, yet it is read last, because GetEvent
  // empties the queue before it asks the screen.
  p.screen.AddKey('t');
  for (uint16_t c : {700, 701}) {
    TEvent e;
    e.what = evCommand;
    e.message.command = c;
    PutEvent(e);
  }
  TEvent e;
  Application->GetEvent(e);
  EXPECT_EQ(e.message.command, 700);
  Application->GetEvent(e);
  EXPECT_EQ(e.message.command, 701);
  Application->GetEvent(e);
  EXPECT_EQ(e.what, evKeyDown);
  EXPECT_EQ(e.keyDown.keyCode, 't');
  // Clearing turns the event into evNothing and keeps the given view in infoPtr as the one that
  // handled it.
  ClearEvent(e, Desktop);
  EXPECT_EQ(e.what, evNothing);
  EXPECT_EQ(e.message.infoPtr, Desktop);
}

// A view with the information pane's colour: entry 30 of the dialog's palette.
class InfoPane : public TView {
 public:
  InfoPane() : TView(TRect(1, 1, 5, 2)) {}
  // A palette of one entry: the view's colour 1 leads to entry 30 of its owner.
  TPalette GetPalette() const override { return TPalette("\x1E", 1); }
};

TEST(Palettes, NestedMapping) {
  Program p;
  auto* d = new TDialog(TRect(0, 0, 20, 6), "");
  auto* info = new InfoPane;
  d->Insert(info);
  // The dialog must be in the desktop, since a colour is mapped from owner to owner up to the
  // application. Dialog entry 1 is application entry 32, so entry 30 is 32 + 29 = 61.
  Desktop->Insert(d);
  TPalette app = AppColorPalette();
  EXPECT_EQ(info->MapColor(1), app[32 + 29]) << "dialog entry 30 is application entry 61";
  EXPECT_EQ(d->MapColor(1), app[32]);
  auto* w = new TWindow(TRect(0, 0, 20, 6), "", 0);
  Desktop->Insert(w);
  EXPECT_EQ(w->frame->MapColor(2), app[9]) << "a blue window's active frame";
  EXPECT_EQ(info->MapColor(40), kErrorAttr) << "an index beyond the palette";
  delete d;
  delete w;
}

TEST(Windows, ActiveFrameIsDoubleAndTheShadowDarkens) {
  Program p;
  auto* back = new TWindow(TRect(0, 0, 20, 6), "Eins", 1);
  auto* front = new TWindow(TRect(30, 0, 50, 6), "Zwei", 2);
  Desktop->Insert(back);
  Desktop->Insert(front);
  // The screen is read without a run here, so the inserted windows have to be drawn first.
  p.Redraw();
  EXPECT_EQ(uint8_t(p.Row(1)[0]), 0xDA) << "inactive: single line";
  EXPECT_EQ(uint8_t(p.Row(1)[30]), 0xC9) << "active: double line";
  // The front window covers columns 30 to 49 and screen rows 1 to 6. Its shadow is shifted two
  // columns right and one row down: it starts at row 2 on the right side and at column 32 below,
  // which leaves column 31 bright.
  EXPECT_EQ(p.screen.Attr(50, 2), 0x08) << "shadow right of the window";
  EXPECT_EQ(p.screen.Attr(32, 7), 0x08) << "shadow below";
  EXPECT_NE(p.screen.Attr(31, 7), 0x08);
  EXPECT_EQ(uint8_t(p.Row(2)[50]), 0xB0) << "the shadow keeps the character";
  // A click on the back window brings it to the front.
  p.screen.AddClick(5, 3);
  p.screen.AddCheck([&] {
    EXPECT_EQ(Desktop->current, back);
    EXPECT_EQ(uint8_t(p.Row(1)[0]), 0xC9);
  });
  p.app.Run();
  // The last of the subviews is the topmost one, so the clicked window must have moved to the end
  // of the list.
  EXPECT_EQ(Desktop->subviews.back(), back);
}

TEST(Program, ResizeMovesTheBarsAndGrowsTheDesktop) {
  Program p;
  // Of the 30 rows the menu bar takes row 0 and the status line row 29, which leaves 28 for the
  // desktop. Row 28 is its last one and must be filled with background over the full new width.
  p.screen.AddResize(100, 30);
  p.screen.AddCheck([&] {
    EXPECT_EQ(StatusLine->origin.y, 29);
    EXPECT_EQ(StatusLine->size.x, 100);
    EXPECT_EQ(MenuBar->size.x, 100);
    EXPECT_EQ(Desktop->size, (TPoint{100, 28}));
    EXPECT_EQ(p.Row(28), std::string(100, char(0xB0)));
  });
  p.app.Run();
}

TEST(Program, TheConsoleReadsKeysThroughTheScreenWhileTheProgramRuns) {
  // The source from before is kept to show that the Program puts its own in place and that its
  // destructor, at the end of the block, restores the old one.
  KeySource* before = CurrentKeySource();
  {
    Program p;
    EXPECT_NE(CurrentKeySource(), before);
    p.screen.AddClick(1, 1);  // mouse input is not a key
    p.screen.AddKey(kbEsc);
    p.screen.AddKey('a');
    // The click is first in the script, so KeyPressed has to look past it to find the Esc.
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), kbEsc);
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), kbEsc) << "a script that ran dry reads as ESC";
  }
  EXPECT_EQ(CurrentKeySource(), before);
}

}  // namespace
