// The framework on terminals that are not the PC's screen: no colours, pasted text, the wheel,
// small and resized screens, and the transfer window's clock.
#include <memory>

#include <gtest/gtest.h>

#include "headless_app.h"
#include "platform/core/host.h"
#include "ui/progress.h"

namespace {

using Program = HeadlessProgram<>;

// A dialog in the shape of the file dialog: 49 x 19, centred, a name line near the top, a list,
// a column of buttons on the right and an information pane at the bottom.
struct FileLikeDialog {
  TDialog* dialog;
  TInputLine* name;
  TListBox* list;
  TButton* ok;
  TButton* cancel;
  TView* info;
};

FileLikeDialog MakeFileLikeDialog() {
  FileLikeDialog d{};
  d.dialog = new TDialog(TRect(15, 1, 64, 20), "Text oder andere Datei empfangen");
  d.dialog->options |= ofCentered;
  d.name = new TInputLine(TRect(3, 3, 31, 4), 80);
  d.dialog->Insert(d.name);
  d.list = new TListBox(TRect(3, 6, 34, 14), 1, nullptr);
  auto* c = new TStringCollection;
  for (int i = 0; i < 30; ++i) c->InsertString("datei" + std::to_string(100 + i) + ".txt");
  d.list->NewList(c);
  d.dialog->Insert(d.list);
  d.ok = new TButton(TRect(35, 3, 46, 5), "O~K~", cmOK, bfDefault);
  d.dialog->Insert(d.ok);
  d.cancel = new TButton(TRect(35, 6, 46, 8), "Abbruch", cmCancel, bfNormal);
  d.dialog->Insert(d.cancel);
  d.info = new TStaticText(TRect(1, 16, 48, 18), "Information");
  d.dialog->Insert(d.info);
  d.name->Select();
  return d;
}

// The part of `v` that the screen shows, in screen coordinates (empty when none).
TRect Shown(TView* v) {
  TPoint a = v->MakeGlobal({0, 0});
  TRect r(a, a + v->size);
  TRect desk(Desktop->MakeGlobal({0, 0}), Desktop->MakeGlobal({0, 0}) + Desktop->size);
  r.Intersect(desk);
  return r;
}

bool WhollyShown(TView* v) { return Shown(v).Width() == v->size.x && Shown(v).Height() == v->size.y; }

TEST(SmallScreens, ABoxLargerThanTheDesktopShowsItsTitleAndFocusAndFollowsTheFocus) {
  Program p(40, 12);
  FileLikeDialog d = MakeFileLikeDialog();
  p.screen.AddCheck([&] {
    EXPECT_EQ(d.dialog->origin, (TPoint{0, 0})) << "the title row and left edge on the screen";
    EXPECT_TRUE(WhollyShown(d.name));
    EXPECT_NE(p.screen.RowUtf8(1).find("Text oder"), std::string::npos) << p.screen.Dump();
  });
  // Tab goes through the list, OK, Abbruch: each is on the screen when it has the focus.
  for (TView* next : std::initializer_list<TView*>{d.list, d.ok, d.cancel, d.name}) {
    p.screen.AddKey(kbTab);
    p.screen.AddCheck([&, next] {
      EXPECT_TRUE(next->GetState(sfFocused));
      EXPECT_TRUE(WhollyShown(next)) << p.screen.Dump();
      EXPECT_GE(d.dialog->origin.x, Desktop->size.x - d.dialog->size.x);
      EXPECT_GE(d.dialog->origin.y, Desktop->size.y - d.dialog->size.y);
    });
  }
  p.screen.AddCheck([&] { EXPECT_EQ(d.dialog->origin.y, 0) << "back at the name line, the title shows again"; });
  p.screen.AddKey(kbEsc);
  EXPECT_EQ(Desktop->ExecView(d.dialog), cmCancel);
  delete d.dialog;
}

TEST(SmallScreens, On60x20EveryControlOfTheBoxIsOnTheScreen) {
  Program p(60, 20);
  FileLikeDialog d = MakeFileLikeDialog();
  p.screen.AddCheck([&] {
    EXPECT_GE(d.dialog->origin.x, 0);
    EXPECT_EQ(d.dialog->origin.y, 0);
    for (TView* v : {static_cast<TView*>(d.name), static_cast<TView*>(d.list), static_cast<TView*>(d.ok),
                     static_cast<TView*>(d.cancel), d.info})
      EXPECT_TRUE(WhollyShown(v)) << p.screen.Dump();
  });
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(d.dialog);
  delete d.dialog;
}

TEST(SmallScreens, NoBoxStartsOffTheScreenAndDraggingReachesEveryEdge) {
  Program p(40, 12);
  // Placed right of and below the desktop: moved inside.
  auto* w = new TWindow(TRect(35, 8, 55, 14), "Fenster", 0);
  Desktop->Insert(w);
  EXPECT_EQ(w->origin, (TPoint{20, 4}));
  // A box larger than the desktop can be dragged up by its title until its bottom shows.
  FileLikeDialog d = MakeFileLikeDialog();
  Desktop->Insert(d.dialog);
  const TPoint title = d.dialog->MakeGlobal({10, 0});
  p.screen.AddMouse(TScreenInputKind::MouseDown, title.x, title.y, 1);
  p.screen.AddMouse(TScreenInputKind::MouseMove, title.x, title.y - 15, 1);
  p.screen.AddMouse(TScreenInputKind::MouseUp, title.x, title.y - 15, 0);
  p.screen.AddCheck([&] {
    EXPECT_EQ(d.dialog->origin.y, Desktop->size.y - d.dialog->size.y) << "bottom edge at the bottom";
    EXPECT_EQ(d.dialog->options & ofCentered, 0) << "a box the user moved is no longer centred";
  });
  p.app.Run();
}

TEST(SmallScreens, ATerminalTooSmallSaysSoInGermanAndGoesOnWhenItGrows) {
  Program p(30, 10);
  auto* box = new TDialog(TRect(0, 0, 20, 6), "Frage");
  auto* yes = new TButton(TRect(2, 2, 12, 4), "~J~a", cmYes, bfDefault);
  box->Insert(yes);
  p.screen.AddCheck([&] {
    std::string words;  // the rows run together, as the text reads
    for (int y = 0; y < 10; ++y) {
      std::string row = p.screen.RowUtf8(y);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      words += (words.empty() ? "" : " ") + row;
    }
    EXPECT_NE(words.find("Das Terminal ist zu klein: VESKA braucht mindestens 40 Spalten und 12 Zeilen."),
              std::string::npos) << p.screen.Dump();
    EXPECT_EQ(words.find("Frage"), std::string::npos);
  });
  p.screen.AddKey(kbEnter);  // nothing can be seen: no key acts
  p.screen.AddKey('j');
  p.screen.AddCheck([&] { EXPECT_TRUE(box->GetState(sfModal)); });
  p.screen.AddResize(80, 25);
  p.screen.AddCheck([&] {
    EXPECT_EQ(p.screen.Dump().find("zu klein"), std::string::npos);
    EXPECT_NE(p.screen.Dump().find("Frage"), std::string::npos);
  });
  p.screen.AddKey(kbEnter);
  EXPECT_EQ(Desktop->ExecView(box), cmYes);
  delete box;
}

TEST(Resize, CentredBoxesAreCentredAgainOthersStayInside) {
  Program p(132, 43);
  // A message box in the middle, as ShowMsgBox places it, and a window at the right edge.
  TRect r(0, 0, 40, 9);
  r.Move((Desktop->size.x - 40) / 2, (Desktop->size.y - 9) / 2);
  auto* box = new TDialog(r, "Best\x84tigung");
  auto* ok = new TButton(TRect(15, 6, 25, 8), "O~K~", cmOK, bfDefault);
  box->Insert(ok);
  auto* side = new TWindow(TRect(100, 5, 130, 15), "Rand", 0);
  Desktop->Insert(side);
  p.screen.AddResize(80, 25);
  p.screen.AddCheck([&] {
    EXPECT_EQ(box->origin, (TPoint{20, 7})) << "centred on the new desktop";
    EXPECT_EQ(side->origin, (TPoint{50, 5})) << "kept inside, not centred";
    EXPECT_NE(p.screen.RowUtf8(8).find("═ Bestätigung ═"), std::string::npos) << p.screen.Dump();
  });
  p.screen.AddResize(132, 43);
  p.screen.AddCheck([&] { EXPECT_EQ(box->origin, (TPoint{46, 16})); });
  p.screen.AddKey(kbEnter);
  EXPECT_EQ(Desktop->ExecView(box), cmOK);
  delete box;
}

TEST(Paste, PastedTextGoesIntoTheNameLineAndPressesNoButton) {
  Program p;
  FileLikeDialog d = MakeFileLikeDialog();
  // Into the name line: the characters, no line end.
  p.screen.AddPaste("brief.txt");
  p.screen.AddCheck([&] { EXPECT_EQ(d.name->data, "brief.txt"); });
  // At a button: Space, a hot letter, CR: nothing happens.
  p.screen.AddKey(kbTab);
  p.screen.AddKey(kbTab);
  p.screen.AddCheck([&] { EXPECT_TRUE(d.ok->GetState(sfFocused)); });
  p.screen.AddPaste(" k\r\n");
  p.screen.AddCheck([&] {
    EXPECT_TRUE(d.dialog->GetState(sfModal));
    EXPECT_EQ(d.name->data, "brief.txt");
  });
  p.screen.AddKey(kbEsc);
  EXPECT_EQ(Desktop->ExecView(d.dialog), cmCancel);
  delete d.dialog;
}

// xterm's default sends Alt-K as "\u00eb" (k with the eighth bit): typed into the name line
// it is the letter; with the focus on the list it is Alt-K, the OK button's hot key, and types
// nothing.
TEST(EightBitAlt, ALetterInTheNameLineAndAnAltKeyElsewhere) {
  Program p;
  FileLikeDialog d = MakeFileLikeDialog();
  const uint16_t altK = AltLetterCode('K');
  p.screen.AddEightBitAlt(0x89, altK);
  p.screen.AddCheck([&] {
    EXPECT_EQ(d.name->data, "\x89");
    EXPECT_TRUE(d.dialog->GetState(sfModal));
  });
  p.screen.AddKey(kbTab);
  p.screen.AddCheck([&] { EXPECT_TRUE(d.list->GetState(sfFocused)); });
  p.screen.AddEightBitAlt(0x89, altK);
  EXPECT_EQ(Desktop->ExecView(d.dialog), cmOK);
  EXPECT_EQ(d.name->data, "\x89") << "nothing typed";
  EXPECT_EQ(p.screen.ScriptLeft(), 0u);
  delete d.dialog;
}

TEST(Wheel, TheWheelScrollsAList) {
  Program p;
  FileLikeDialog d = MakeFileLikeDialog();
  Desktop->Insert(d.dialog);
  const TPoint at = d.list->MakeGlobal({5, 2});
  p.screen.AddWheel(at.x, at.y, 2);
  p.screen.AddCheck([&] { EXPECT_EQ(d.list->focused, 2 * TListViewer::kWheelItems); });
  p.screen.AddWheel(at.x, at.y, -1);
  p.screen.AddCheck([&] { EXPECT_EQ(d.list->focused, TListViewer::kWheelItems); });
  p.screen.AddWheel(at.x, at.y, 20);
  p.screen.AddCheck([&] {
    EXPECT_EQ(d.list->focused, 29);
    EXPECT_GT(d.list->topItem, 0) << "scrolled";
  });
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(d.dialog);
  delete d.dialog;
}

// The attributes of the cells of `text` on row `y` (the first cell of it).
uint8_t AttrOf(Program& p, int y, const std::string& text) {
  const std::string row = p.Row(y);
  const size_t at = row.find(text);
  EXPECT_NE(at, std::string::npos) << text << " on row " << y << "\n" << p.screen.Dump();
  return at == std::string::npos ? 0 : p.screen.Attr(int(at), y);
}

// On a terminal without colours only reverse (a background), bold (a bright foreground) and
// underline (foreground 1 on black) show: the states must differ in those.
struct MonoLook {
  bool Reverse, Bold, Underline;
  bool operator==(const MonoLook&) const = default;
};
MonoLook Look(uint8_t attr) {
  return {(attr & 0x70) != 0, (attr & 0x08) != 0, (attr & 0x70) == 0 && (attr & 0x07) == 1};
}

TEST(Monochrome, HighlightFocusedButtonListFocusAndInputLineAreToldApart) {
  Program p;
  p.screen.SetMonochrome(true);
  TvRedraw(true);
  // Every attribute the monochrome palette gives is one the driver can show.
  for (size_t i = 1; i <= AppMonochromePalette().Size(); ++i) {
    const uint8_t a = AppMonochromePalette()[i];
    EXPECT_TRUE(a == 0x07 || a == 0x0F || a == 0x70 || a == 0x7F || a == 0x01 || a == 0x09) << i;
  }
  // The box shows the menu; the menu stays the caller's.
  std::unique_ptr<TMenu> entries(NewMenu(NewItem("~E~rster", "", 0, 100, 0, NewItem("~Z~weiter", "", 0, 101, 0))));
  auto* menu = new TMenuBox(TRect(2, 1, 20, 5), entries.get(), nullptr);
  FileLikeDialog d = MakeFileLikeDialog();
  p.screen.AddCheck([&] {
    // The dialog: focused name line, buttons, list, static text.
    const int top = d.dialog->origin.y + 1;
    const MonoLook name = Look(p.screen.Attr(d.name->MakeGlobal({0, 0}).x + 1, top + 3));
    const MonoLook text = Look(AttrOf(p, top + 16, "Information"));
    const MonoLook okFace = Look(p.screen.Attr(d.ok->MakeGlobal({1, 0}).x, top + 3));
    const MonoLook cancelFace = Look(p.screen.Attr(d.cancel->MakeGlobal({1, 0}).x, top + 6));
    const MonoLook listItem = Look(AttrOf(p, top + 7, "datei101.txt"));
    const MonoLook listFocus = Look(AttrOf(p, top + 6, "datei100.txt"));
    EXPECT_FALSE(name == text) << "an input line is not plain text";
    EXPECT_FALSE(okFace == cancelFace) << "the default button differs from a plain one";
    EXPECT_FALSE(listItem == listFocus) << "the list's focused item stands out";
  });
  p.screen.AddKey(kbTab);
  p.screen.AddKey(kbTab);
  p.screen.AddCheck([&] {
    const int top = d.dialog->origin.y + 1;
    const MonoLook okFace = Look(p.screen.Attr(d.ok->MakeGlobal({1, 0}).x, top + 3));
    const MonoLook cancelFace = Look(p.screen.Attr(d.cancel->MakeGlobal({1, 0}).x, top + 6));
    EXPECT_TRUE(d.ok->GetState(sfFocused));
    EXPECT_FALSE(okFace == cancelFace) << "the focused button differs from the others";
  });
  p.screen.AddKey(kbEsc);
  Desktop->ExecView(d.dialog);
  delete d.dialog;
  // The menu: the highlighted entry against the others.
  Desktop->Insert(menu);
  menu->current = menu->menu->items;
  TvRedraw(true);
  EXPECT_FALSE(Look(AttrOf(p, 3, "rster")) == Look(AttrOf(p, 4, "weiter"))) << p.screen.Dump();
  Desktop->Remove(menu);
  delete menu;
}

TEST(TransferClock, TheZeitFigureMovesEverySecondAlsoWhileNothingArrives) {
  SimulatedTime clock;
  SetTime(&clock);
  {
    Program p;
    TProgressFigures f;
    f.Port = 0;
    ProgressOpen(f);
    auto zeit = [&] {
      const std::string all = p.screen.Dump();
      const size_t at = all.find("Zeit: ");
      return at == std::string::npos ? std::string() : all.substr(at + 6, 4);
    };
    EXPECT_EQ(zeit(), "0:00");
    for (int s = 1; s <= 3; ++s) {
      clock.Advance(1000000);
      for (int i = 0; i < 64; ++i) PlatformCall();  // the engine's port accesses while it waits
      EXPECT_EQ(zeit(), "0:0" + std::to_string(s)) << p.screen.Dump();
    }
    // Figures from the engine keep the window's own clock.
    f.Blocks = 3;
    f.ElapsedSeconds = 0;
    ProgressShow(f);
    TvRedraw();
    EXPECT_EQ(zeit(), "0:03");
    ProgressClose();
  }
  SetTime(nullptr);
}

}  // namespace
