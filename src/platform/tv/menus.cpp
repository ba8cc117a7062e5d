/*
 * Builds, draws and runs the menu bar, its drop-down boxes and the status line. A chosen bar entry
 * starts RunMenu, whose Runner reads events for one level; a submenu inserts a box into the root
 * and runs a further Runner inside the first. Each level ends with a TMenuAction, from which the
 * level above decides to stay, move along the bar or end too. A picked command travels up as the
 * result, and the bar queues it once the menus are closed. The status line offers commands by
 * mouse and key, from items chosen by help context.
 */
#include "platform/tv/menus.h"

#include <algorithm>

namespace {

constexpr uint8_t kBoxTopLeft = 0xDA, kBoxTopRight = 0xBF, kBoxBottomLeft = 0xC0,
                  kBoxBottomRight = 0xD9, kBoxHorizontal = 0xC4, kBoxVertical = 0xB3;
constexpr uint8_t kBoxTeeLeft = 0xC3, kBoxTeeRight = 0xB4;  // ends of a separator line
constexpr uint8_t kSubMenuMark = 0x10;                      // ► after an entry with a submenu
constexpr uint8_t kHintSeparator = 0xB3;                    // │ between key entries and hint

// Colour indexes of menus and the status line.
constexpr uint16_t cNormal = 0x0301;            // normal text, hot letter
constexpr uint16_t cSelected = 0x0604;          // highlighted entry, its hot letter
constexpr uint16_t cNormalDisabled = 0x0202;
constexpr uint16_t cSelectedDisabled = 0x0505;

// Separators have an empty name. Step, SelectEdge and the default entry go through this test, so
// moving by keys skips them and disabled entries.
bool Selectable(const TMenuItem* p) { return p != nullptr && !p->name.empty() && !p->disabled; }

TAttrPair ItemColors(const TView& v, const TMenuItem* p, bool highlighted) {
  if (p->disabled) return v.GetColor(highlighted ? cSelectedDisabled : cNormalDisabled);
  return v.GetColor(highlighted ? cSelected : cNormal);
}

}  // namespace

// ---- the menu tree --------------------------------------------------------------------------

namespace {

// Deletes a list linked through `next`, from its head on.
template <typename T>
void DeleteChain(T* p) {
  while (p != nullptr) {
    T* next = p->next;
    delete p;
    p = next;
  }
}

}  // namespace

// The submenu's destructor frees its own items, so a whole tree goes from its root. Siblings are
// left to DeleteChain in the owning menu; freeing next here too would delete them twice.
TMenuItem::~TMenuItem() { delete subMenu; }

TMenu::~TMenu() { DeleteChain(items); }

TMenuItem* NewItem(const std::string& name, const std::string& param, uint16_t keyCode,
                   uint16_t command, uint16_t helpCtx, TMenuItem* next) {
  auto* p = new TMenuItem;
  p->name = name;
  p->param = param;
  p->keyCode = keyCode;
  p->command = command;
  p->helpCtx = helpCtx;
  p->next = next;
  return p;
}

TMenuItem* NewSubMenu(const std::string& name, uint16_t helpCtx, TMenu* subMenu, TMenuItem* next) {
  auto* p = new TMenuItem;
  p->name = name;
  p->helpCtx = helpCtx;
  p->subMenu = subMenu;
  p->next = next;
  return p;
}

// Takes over the item list. The first item becomes the default even if it is disabled; RunMenu
// then looks for one that can be selected.
TMenu* NewMenu(TMenuItem* items) {
  auto* m = new TMenu;
  m->items = items;
  m->deflt = items;
  return m;
}

// ---- TMenuView ------------------------------------------------------------------------------

TMenuView::TMenuView(const TRect& bounds, TMenu* aMenu, TMenuView* aParent)
    : TView(bounds), menu(aMenu), parentMenu(aParent) {
  eventMask |= evBroadcast;
}

TPalette TMenuView::GetPalette() const { return TPalette("\x02\x03\x04\x05\x06\x07", 6); }

// Searches from this level outwards for a highlighted entry with a help context, so an entry
// without one shows that of the entry its box was opened from.
uint16_t TMenuView::GetHelpCtx() {
  for (TMenuView* c = this; c != nullptr; c = c->parentMenu)
    if (c->current != nullptr && c->current->helpCtx != hcNoContext && !c->current->name.empty())
      return c->current->helpCtx;
  return hcNoContext;
}

bool TMenuView::IsBar() const { return parentMenu == nullptr; }

TMenuItem* TMenuView::FindItem(char c) const {
  if (menu == nullptr || c == 0) return nullptr;
  const uint8_t up = UpCase437(uint8_t(c));
  for (TMenuItem* p = menu->items; p != nullptr; p = p->next)
    if (!p->name.empty() && !p->disabled && uint8_t(::HotKey(p->name)) == up) return p;
  return nullptr;
}

TMenuItem* TMenuView::HotKey(uint16_t keyCode) const {
  if (keyCode == 0) return nullptr;
  // Depth first through the whole tree below this menu.
  std::vector<TMenuItem*> stack;
  if (menu != nullptr && menu->items != nullptr) stack.push_back(menu->items);
  while (!stack.empty()) {
    TMenuItem* p = stack.back();
    stack.pop_back();
    for (; p != nullptr; p = p->next) {
      if (p->subMenu != nullptr) {
        // The rest of the list is pushed before the submenu's items, so the submenu is popped
        // first and menu order is kept: with File (Open, Save) and Help, the search visits Open,
        // Save, Help.
        if (p->next != nullptr) stack.push_back(p->next);
        if (p->subMenu->items != nullptr) stack.push_back(p->subMenu->items);
        break;
      }
      if (!p->name.empty() && !p->disabled && p->keyCode == keyCode && p->command != 0) return p;
    }
  }
  return nullptr;
}

void TMenuView::Step(bool forwards) {
  if (menu == nullptr || menu->items == nullptr) return;
  std::vector<TMenuItem*> all;
  for (TMenuItem* p = menu->items; p != nullptr; p = p->next) all.push_back(p);
  int n = int(all.size());
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (all[size_t(i)] == current) at = i;
  // The last try is the starting entry itself, so a menu with nothing selectable is left
  // unchanged. Adding n keeps the index from going negative: backwards from 0 in 4 entries, (-1 %
  // 4 + 4) % 4 is 3.
  for (int k = 1; k <= n; ++k) {
    int i = ((at + (forwards ? k : -k)) % n + n) % n;
    if (Selectable(all[size_t(i)])) {
      current = all[size_t(i)];
      DrawView();
      return;
    }
  }
}

void TMenuView::SelectEdge(bool first) {
  TMenuItem* found = nullptr;
  for (TMenuItem* p = menu != nullptr ? menu->items : nullptr; p != nullptr; p = p->next) {
    if (!Selectable(p)) continue;
    found = p;
    if (first) break;
  }
  if (found != nullptr) {
    current = found;
    DrawView();
  }
}

void TMenuView::HandleEvent(TEvent& event) { TView::HandleEvent(event); }

// Runs the current entry's box as a nested loop and destroys it before returning. An early return
// leaves the action at None, which RunSubMenu treats like Close.
uint16_t TMenuView::OpenSubMenu(TMenuAction& action) {
  action = TMenuAction::None;
  TGroup* root = TvRoot();
  if (current == nullptr || current->subMenu == nullptr || root == nullptr) return 0;
  auto* box = new TMenuBox(SubMenuBounds(current), current->subMenu, this);
  root->Insert(box);
  uint16_t result = box->RunMenu(false, action);
  root->Remove(box);
  delete box;
  DrawView();
  return result;
}

// One level of an open menu: the bar or a box, until an entry is chosen or the level closes.
class TMenuView::Runner {
 public:
  explicit Runner(TMenuView& v) : v_(v) {}

  // A pending submenu opens before input is read. open_ stays set while the highlighted bar entry
  // has no submenu, so after moving along an open bar the next entry that has one opens by itself.
  uint16_t Run(bool openFirst) {
    open_ = openFirst;
    while (running_) {
      if (open_ && v_.current != nullptr && v_.current->subMenu != nullptr) {
        RunSubMenu();
        continue;
      }
      TEvent e;
      v_.GetEvent(e);
      if (e.what == evNothing)
        CloseAllWhenInputEnded();
      else if (e.what == evKeyDown)
        TakeKey(e);
      else if (e.what == evCommand)
        TakeCommand(e);
      else if (e.what == evMouseDown || e.what == evMouseUp)
        TakeMouse(e);
    }
    return result_;
  }
  TMenuAction action = TMenuAction::None;

 private:
  void End(TMenuAction a, uint16_t command = 0) {
    action = a;
    result_ = command;
    running_ = false;
  }

  // An entry was picked: a submenu opens, a command ends every level.
  void Choose(TMenuItem* item) {
    // The submenu test comes first. A plain entry that is disabled or has command 0 is just
    // highlighted, and the level keeps running.
    v_.current = item;
    v_.DrawView();
    if (item->subMenu != nullptr)
      open_ = true;
    else if (!item->disabled && item->command != 0)
      End(TMenuAction::Command, item->command);
  }

  // The highlighted entry's box runs; what it ended with decides what this level does.
  void RunSubMenu() {
    // Cleared before the box runs: with it still set, a box closed by Esc would open again at
    // once.
    open_ = false;
    TMenuAction sub;
    uint16_t r = v_.OpenSubMenu(sub);
    switch (sub) {
      case TMenuAction::Command:
        End(TMenuAction::Command, r);
        break;
      case TMenuAction::CloseAll:
        End(TMenuAction::CloseAll);
        break;
      case TMenuAction::Left:
      case TMenuAction::Right:
        // On the bar the neighbour opens; a box passes Right on to the bar.
        if (v_.IsBar()) {
          v_.Step(sub == TMenuAction::Right);
          open_ = true;
        } else if (sub == TMenuAction::Right) {
          End(TMenuAction::Right);
        }
        break;
      default:
        break;  // Close: this level stays, with the entry highlighted
    }
  }

  // Input that has ended for good closes every level.
  void CloseAllWhenInputEnded() {
    // An idle GetEvent also gives evNothing, so the menu closes only when the driver reports its
    // input exhausted; without this test Run would loop for ever.
    if (TScreenDriver* d = ScreenDriver(); d != nullptr && d->Exhausted()) End(TMenuAction::CloseAll);
  }

  // A command from the status line's keys (F10, Alt-X): the menus close; the program gets the
  // command, except F10's cmMenu, which only closes them.
  void TakeCommand(const TEvent& e) {
    // Queued again so that it is handled after the menu loops; CloseAll ends the outer levels
    // before they read another event.
    if (e.message.command != cmMenu) ::PutEvent(e);
    End(TMenuAction::CloseAll);
  }

  // Movement keys come first, then shortcuts of this menu and those below it, then hot letters.
  // Esc ends one level, F10 ends them all.
  void TakeKey(const TEvent& e) {
    const uint16_t key = e.keyDown.keyCode;
    switch (key) {
      case kbEsc:
        End(TMenuAction::Close);
        return;
      case kbF10:
        End(TMenuAction::CloseAll);
        return;
      case kbEnter:
        if (v_.current != nullptr) Choose(v_.current);
        return;
      case kbUp:
      case kbDown:
        if (!v_.IsBar())
          v_.Step(key == kbDown);
        else if (v_.current != nullptr && v_.current->subMenu != nullptr)
          open_ = true;
        return;
      case kbLeft:
      case kbRight:
        TakeLeftRight(key == kbRight);
        return;
      case kbHome:
      case kbEnd:
        v_.SelectEdge(key == kbHome);
        return;
      default:
        break;
    }
    if (TMenuItem* hk = v_.HotKey(key); hk != nullptr) {
      End(TMenuAction::Command, hk->command);
      return;
    }
    char c = GetAltChar(key);
    if (c == 0 && e.keyDown.charCode() >= 0x20) c = char(e.keyDown.charCode());
    if (TMenuItem* p = v_.FindItem(c); p != nullptr) {
      Choose(p);
    } else if (!v_.IsBar() && GetAltChar(key) != 0) {
      // Alt with a letter of the bar (or a shortcut of another menu): the boxes close, the
      // levels above take the key.
      TvPushBackEvent(e);
      End(TMenuAction::Close);
    }
  }

  // In a box, Right opens the highlighted submenu or else ends the level, and each box above
  // passes it on until the bar opens its neighbour. parentMenu is not null in the last branch,
  // since IsBar was false.
  void TakeLeftRight(bool right) {
    if (v_.IsBar()) {
      v_.Step(right);
    } else if (right && v_.current != nullptr && v_.current->subMenu != nullptr) {
      open_ = true;
    } else if (right) {
      End(TMenuAction::Right);
    } else {
      // Left closes a cascaded box; on the first level it moves along the bar.
      End(v_.parentMenu->IsBar() ? TMenuAction::Left : TMenuAction::Close);
    }
  }

  // Run passes on presses and releases but no moves, so dragging does not shift the highlight; in
  // a box the entry under the release counts.
  void TakeMouse(const TEvent& e) {
    if (v_.MouseInView(e.mouse.where)) {
      TMenuItem* p = v_.ItemAt(v_.MakeLocal(e.mouse.where));
      if (p == nullptr || p->name.empty()) return;
      if (v_.IsBar()) {
        if (e.what == evMouseDown) Choose(p);  // a bar entry opens at the press
      } else if (e.what == evMouseDown) {
        v_.current = p;
        v_.DrawView();
      } else {
        Choose(p);  // a box entry is taken when the button comes up over it
      }
      return;
    }
    // The release of the click that opened a bar entry can land outside the new box; ignoring it
    // keeps the box open.
    if (e.what == evMouseUp) return;
    // A press outside this level: a menu above under the mouse takes it, otherwise every
    // level closes.
    for (TMenuView* m = v_.parentMenu; m != nullptr; m = m->parentMenu) {
      if (m->MouseInView(e.mouse.where)) {
        // With two boxes open, a press on the bar is pushed back by the inner box, read and pushed
        // back again by the outer one, and then taken by the bar.
        TvPushBackEvent(e);
        End(TMenuAction::Close);
        return;
      }
    }
    End(TMenuAction::CloseAll);
  }

  TMenuView& v_;
  bool open_ = false;
  bool running_ = true;
  uint16_t result_ = 0;
};

uint16_t TMenuView::RunMenu(bool firstOpen, TMenuAction& action) {
  // A nested menu saves its parent as top view here and restores it below. When the root itself is
  // on top, nullptr is restored instead.
  TView* saveTop = TvTopView() == TvRoot() ? nullptr : TvTopView();
  TvSetTopView(this);
  if (current == nullptr && menu != nullptr) {
    // A highlight set by ExecuteMenu is kept. In a menu with nothing selectable current stays
    // null, so later steps have to test for it.
    current = Selectable(menu->deflt) ? menu->deflt : nullptr;
    if (current == nullptr) SelectEdge(true);
  }
  DrawView();
  Runner runner(*this);
  uint16_t result = runner.Run(firstOpen);
  action = runner.action;
  TvSetTopView(saveTop);
  DrawView();
  return result;
}

// ---- TMenuBar -------------------------------------------------------------------------------

TMenuBar::TMenuBar(const TRect& bounds, TMenu* aMenu) : TMenuView(bounds, aMenu, nullptr) {
  options |= ofPreProcess;
}

TMenuBar::~TMenuBar() { delete menu; }

// Gives the column of the blank before the name; an entry takes its length plus two. File starts
// at 1 and Edit at 1 + 4 + 2 = 7, with its text at 8. An item not in the menu gives -1.
int TMenuBar::ItemX(const TMenuItem* item) const {
  int x = 1;
  for (TMenuItem* p = menu != nullptr ? menu->items : nullptr; p != nullptr; p = p->next) {
    if (p == item) return x;
    x += CStrLen(p->name) + 2;
  }
  return -1;
}

void TMenuBar::Draw() {
  TDrawBuffer b;
  b.MoveChar(0, ' ', uint8_t(GetColor(cNormal) & 0xFF), size.x);
  for (TMenuItem* p = menu != nullptr ? menu->items : nullptr; p != nullptr; p = p->next) {
    if (p->name.empty()) continue;
    int x = ItemX(p);
    int l = CStrLen(p->name);
    if (x + l + 2 > size.x) break;
    TAttrPair colors = ItemColors(*this, p, p == current);
    b.MoveChar(x, ' ', uint8_t(colors & 0xFF), l + 2);
    b.MoveCStr(x + 1, p->name, colors);
  }
  WriteLine(0, 0, size.x, 1, b);
}

TMenuItem* TMenuBar::ItemAt(TPoint local) const {
  if (local.y != 0) return nullptr;
  for (TMenuItem* p = menu != nullptr ? menu->items : nullptr; p != nullptr; p = p->next) {
    int x = ItemX(p);
    if (!p->name.empty() && local.x >= x && local.x < x + CStrLen(p->name) + 2) return p;
  }
  return nullptr;
}

TRect TMenuBar::SubMenuBounds(TMenuItem* item) const {
  TPoint s = TMenuBox::SizeFor(item->subMenu);
  TPoint at = MakeGlobal({ItemX(item), 1});
  TGroup* root = TvRoot();
  int w = root != nullptr ? root->size.x : 80;
  // Shifts the box left to keep it on the screen: on 80 columns, a box 20 wide under column 70
  // starts at 60. One wider than the screen starts at 0.
  at.x = std::max(0, std::min(at.x, w - s.x));
  return TRect(at, at + s);
}

// An entry that cannot be selected leaves current null, and RunMenu picks the start. The highlight
// is cleared before the command is queued, so the bar is at rest when it is handled.
uint16_t TMenuBar::ExecuteMenu(TMenuItem* item, bool open) {
  current = Selectable(item) ? item : nullptr;
  TMenuAction action;
  uint16_t c = RunMenu(open, action);
  current = nullptr;
  DrawView();
  if (action == TMenuAction::Command && c != 0) {
    TEvent e;
    e.what = evCommand;
    e.message.command = c;
    ::PutEvent(e);
    return c;
  }
  return 0;
}

void TMenuBar::HandleEvent(TEvent& event) {
  TMenuView::HandleEvent(event);
  switch (event.what) {
    case evMouseDown:
      if (MouseInView(event.mouse.where)) {
        // The entry is looked up before ClearEvent, while the event still holds the mouse
        // position. A press on an empty part of the bar is used up as well.
        TMenuItem* p = ItemAt(MakeLocal(event.mouse.where));
        ClearEvent(event);
        if (p != nullptr) ExecuteMenu(p, true);
      }
      break;
    case evKeyDown: {
      char c = GetAltChar(event.keyDown.keyCode);
      if (c != 0) {
        if (TMenuItem* p = FindItem(c); p != nullptr) {
          ClearEvent(event);
          ExecuteMenu(p, true);
          break;
        }
      }
      if (TMenuItem* hk = HotKey(event.keyDown.keyCode); hk != nullptr) {
        // The shortcut becomes the entry's command in place; the views after this one see it.
        event.what = evCommand;
        event.message.command = hk->command;
        event.message.infoPtr = nullptr;
      }
      break;
    }
    case evCommand:
      if (event.message.command == cmMenu) {
        ClearEvent(event);
        ExecuteMenu(menu != nullptr ? menu->deflt : nullptr, false);
      }
      break;
    default:
      break;
  }
}

// ---- TMenuBox -------------------------------------------------------------------------------

TMenuBox::TMenuBox(const TRect& bounds, TMenu* aMenu, TMenuView* aParent)
    : TMenuView(bounds, aMenu, aParent) {
  state |= sfShadow;
}

// Two rows for the frame and one for each entry, separators included. "Open" with parameter "F3"
// needs 4 + 6 + 2 + 2 = 14 columns: Draw puts the name at 2 and the parameter at 14 - 2 - 2 - 1 =
// 9.
TPoint TMenuBox::SizeFor(const TMenu* menu) {
  int w = 10;
  int h = 2;
  for (TMenuItem* p = menu != nullptr ? menu->items : nullptr; p != nullptr; p = p->next) {
    int l = CStrLen(p->name) + 6;
    if (!p->param.empty()) l += CStrLen(p->param) + 2;
    if (p->subMenu != nullptr) l += 2;
    w = std::max(w, l);
    ++h;
  }
  return {w, h};
}

// Rows count from 1, below the top frame, and separators take one too; Draw and ItemAt count the
// same way and have to stay in step.
int TMenuBox::ItemRow(const TMenuItem* item) const {
  int y = 1;
  for (TMenuItem* p = menu != nullptr ? menu->items : nullptr; p != nullptr; p = p->next, ++y)
    if (p == item) return y;
  return -1;
}

void TMenuBox::Draw() {
  const TAttrPair normal = GetColor(cNormal);
  TDrawBuffer b;
  b.MoveChar(0, kBoxHorizontal, uint8_t(normal & 0xFF), size.x);
  b.PutChar(0, kBoxTopLeft);
  b.PutChar(size.x - 1, kBoxTopRight);
  WriteLine(0, 0, size.x, 1, b);
  int y = 1;
  for (TMenuItem* p = menu != nullptr ? menu->items : nullptr; p != nullptr && y < size.y - 1;
       p = p->next, ++y) {
    TDrawBuffer row;
    if (p->name.empty()) {
      row.MoveChar(0, kBoxHorizontal, uint8_t(normal & 0xFF), size.x);
      row.PutChar(0, kBoxTeeLeft);
      row.PutChar(size.x - 1, kBoxTeeRight);
    } else {
      TAttrPair colors = ItemColors(*this, p, p == current);
      row.MoveChar(0, ' ', uint8_t(normal & 0xFF), size.x);
      row.PutChar(0, kBoxVertical);
      row.PutChar(size.x - 1, kBoxVertical);
      row.MoveChar(1, ' ', uint8_t(colors & 0xFF), size.x - 2);
      row.MoveCStr(2, p->name, colors);
      if (p->subMenu != nullptr) {
        row.MoveChar(size.x - 3, kSubMenuMark, uint8_t(colors & 0xFF), 1);
      } else if (!p->param.empty()) {
        row.MoveStr(size.x - 2 - CStrLen(p->param) - 1, p->param, uint8_t(colors & 0xFF));
      }
    }
    WriteLine(0, y, size.x, 1, row);
  }
  TDrawBuffer bottom;
  bottom.MoveChar(0, kBoxHorizontal, uint8_t(normal & 0xFF), size.x);
  bottom.PutChar(0, kBoxBottomLeft);
  bottom.PutChar(size.x - 1, kBoxBottomRight);
  WriteLine(0, size.y - 1, size.x, 1, bottom);
}

// The side columns and the top row match nothing. A separator is returned like an entry; TakeMouse
// drops it by its empty name.
TMenuItem* TMenuBox::ItemAt(TPoint local) const {
  if (local.x < 1 || local.x >= size.x - 1) return nullptr;
  int y = 1;
  for (TMenuItem* p = menu != nullptr ? menu->items : nullptr; p != nullptr; p = p->next, ++y)
    if (y == local.y) return p;
  return nullptr;
}

// Opens over the last three columns of this box, level with the entry. Clamping keeps row 0 and
// the last row free: on 25 rows, a box 8 high for row 20 moves up to 25 - 1 - 8 = 16 and ends at
// row 23.
TRect TMenuBox::SubMenuBounds(TMenuItem* item) const {
  TPoint s = SizeFor(item->subMenu);
  TPoint at = MakeGlobal({size.x - 3, ItemRow(item)});
  TGroup* root = TvRoot();
  int w = root != nullptr ? root->size.x : 80;
  int h = root != nullptr ? root->size.y : 25;
  at.x = std::max(0, std::min(at.x, w - s.x));
  at.y = std::max(1, std::min(at.y, h - 1 - s.y));
  return TRect(at, at + s);
}

// ---- the status line ------------------------------------------------------------------------

TStatusDef::~TStatusDef() { DeleteChain(items); }

// With an empty text the item is neither drawn nor clickable, but its key still works.
TStatusItem* NewStatusKey(const std::string& text, uint16_t keyCode, uint16_t command,
                          TStatusItem* next) {
  auto* p = new TStatusItem;
  p->text = text;
  p->keyCode = keyCode;
  p->command = command;
  p->next = next;
  return p;
}

TStatusDef* NewStatusDef(uint16_t min, uint16_t max, TStatusItem* items, TStatusDef* next) {
  auto* d = new TStatusDef;
  d->min = min;
  d->max = max;
  d->items = items;
  d->next = next;
  return d;
}

TStatusLine::TStatusLine(const TRect& bounds, TStatusDef* aDefs) : TView(bounds), defs(aDefs) {
  options |= ofPreProcess;
  eventMask |= evBroadcast;
  FindItems();
}

// A definition frees its items but not its successor, so the list is walked here, reading next
// before the delete.
TStatusLine::~TStatusLine() {
  TStatusDef* d = defs;
  while (d != nullptr) {
    TStatusDef* next = d->next;
    delete d;
    d = next;
  }
}

TPalette TStatusLine::GetPalette() const { return TPalette("\x02\x03\x04\x05\x06\x07", 6); }

void TStatusLine::FindItems() {
  items = nullptr;
  // Both limits belong to the range and the first match wins, so a special range has to stand
  // before a wider one that contains it. Without a match the line is left without items.
  for (TStatusDef* d = defs; d != nullptr; d = d->next) {
    if (context >= d->min && context <= d->max) {
      items = d->items;
      return;
    }
  }
}

std::string TStatusLine::Hint(uint16_t) { return ""; }

// Asks the top view, which is the open menu while one runs, so the items follow the highlighted
// entry. Nothing is redrawn while the context stays the same.
void TStatusLine::Update() {
  TView* t = TvTopView();
  uint16_t h = t != nullptr ? t->GetHelpCtx() : hcNoContext;
  if (h != context) {
    context = h;
    FindItems();
    DrawView();
  }
}

// Repeats the layout of Draw, text plus two blanks from column 0: an item of 7 characters covers 0
// to 8 and the next starts at 9. A change to one needs the other.
TStatusItem* TStatusLine::ItemAt(int x) const {
  int i = 0;
  for (TStatusItem* p = items; p != nullptr; p = p->next) {
    if (p->text.empty()) continue;
    int k = i + CStrLen(p->text) + 2;
    if (x >= i && x < k) return p;
    i = k;
  }
  return nullptr;
}

void TStatusLine::Draw() {
  const TAttrPair normal = GetColor(cNormal);
  TDrawBuffer b;
  b.MoveChar(0, ' ', uint8_t(normal & 0xFF), size.x);
  int i = 0;
  for (TStatusItem* p = items; p != nullptr; p = p->next) {
    if (p->text.empty()) continue;
    int l = CStrLen(p->text);
    if (i + l + 2 > size.x) break;
    b.MoveCStr(i + 1, p->text, normal);
    i += l + 2;
  }
  std::string hint = Hint(context);
  // The hint needs at least one column after its separator and blank: with i = 20 the separator is
  // at 20 and the text runs from 22, cut at the edge.
  if (!hint.empty() && i + 2 < size.x) {
    b.MoveChar(i, kHintSeparator, uint8_t(normal & 0xFF), 1);
    i += 2;
    b.MoveStr(i, hint.substr(0, size_t(size.x - i)), uint8_t(normal & 0xFF));
  }
  WriteLine(0, 0, size.x, 1, b);
}

void TStatusLine::HandleEvent(TEvent& event) {
  TView::HandleEvent(event);
  switch (event.what) {
    case evMouseDown: {
      if (!MouseInView(event.mouse.where)) break;
      TStatusItem* p = ItemAt(MakeLocal(event.mouse.where).x);
      TEvent e = event;
      // Holds here until the button comes up; a release over another item of the line then cancels
      // the press.
      while (MouseEvent(e, evMouseMove)) {
      }
      if (e.what == evMouseUp && MouseInView(e.mouse.where))
        p = ItemAt(MakeLocal(e.mouse.where).x) == p ? p : nullptr;
      ClearEvent(event);
      if (p != nullptr && p->command != 0) {
        TEvent c;
        c.what = evCommand;
        c.message.command = p->command;
        ::PutEvent(c);
      }
      break;
    }
    case evKeyDown:
      for (TStatusItem* p = items; p != nullptr; p = p->next) {
        if (p->keyCode != 0 && event.keyDown.keyCode == p->keyCode && p->command != 0) {
          // Rewritten in place, so the views after this one receive the command instead of the
          // key. The search covers the current items, hence what a key does depends on the help
          // context.
          event.what = evCommand;
          event.message.command = p->command;
          event.message.infoPtr = nullptr;
          return;
        }
      }
      break;
    default:
      break;
  }
}
