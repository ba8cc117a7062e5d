/*
 * Keeps a tree of text-mode views, feeds it events and paints it into a buffer of character cells.
 * A modal loop asks for events through its owners down to TvGetEvent, which serves the shared
 * queue first and turns to drawing and the screen driver only when that is empty. Groups then pass
 * an event on by its kind: keys and commands along the focus, mouse events to the topmost view
 * under the pointer, the rest to all subviews whose masks accept it. Changes to views only set a
 * shared dirty flag, and TvRedraw later paints the whole tree from the root, which TvSetRoot must
 * have set.
 */
#include "platform/tv/views.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/core/host.h"

namespace {

// Read from the front. PutEvent adds at the back, TvPushBackEvent at the front.
std::deque<TEvent> eventQueue;
TGroup* root = nullptr;
// The view of the innermost ExecView run, which puts the former one back when it ends; nullptr
// stands for the root.
TView* topView = nullptr;
bool dirty = true;
// Row by row, cellsWidth * cellsHeight cells: column x of row y is at y * cellsWidth + x. It is
// empty until the first TvRedraw, and WriteBuf does nothing until then.
std::vector<TScreenCell> cells;
int cellsWidth = 0;
int cellsHeight = 0;

// A modal run whose input has ended for good is ended this many times at most before the program
// gives up: a view whose Valid refuses every ending would otherwise loop for ever.
constexpr int kMaxDryEnds = 200;
// Counted over all modal runs together, not per run; TvSetRoot sets it back to 0.
int dryEnds = 0;

// Frame and shadow glyphs (CP437).
constexpr uint8_t kSingleTopLeft = 0xDA, kSingleTopRight = 0xBF, kSingleBottomLeft = 0xC0,
                  kSingleBottomRight = 0xD9, kSingleHorizontal = 0xC4, kSingleVertical = 0xB3;
constexpr uint8_t kDoubleTopLeft = 0xC9, kDoubleTopRight = 0xBB, kDoubleBottomLeft = 0xC8,
                  kDoubleBottomRight = 0xBC, kDoubleHorizontal = 0xCD, kDoubleVertical = 0xBA;
// Drawn from column 2 of the top row, so it covers columns 2 to 4. TFrame::HandleEvent tests for
// the same columns, and both have to change together.
constexpr uint8_t kCloseIcon[3] = {'[', 0xFE, ']'};
constexpr uint8_t kShadowAttr = 0x08;  // dark gray on black
constexpr uint8_t kMonoShadowAttr = 0x07;  // without colours a shadow would only look bold

uint8_t ShadowAttr() {
  TScreenDriver* d = ScreenDriver();
  return d != nullptr && d->Monochrome() ? kMonoShadowAttr : kShadowAttr;
}

// Scroll bar glyphs.
constexpr uint8_t kArrowLeft = 0x11, kArrowRight = 0x10, kArrowUp = 0x1E, kArrowDown = 0x1F;
constexpr uint8_t kScrollTrack = 0xB1;  // medium shade
constexpr uint8_t kScrollThumb = 0xFE;  // small block
constexpr int kWheelSteps = 3;          // arrow steps of a scroll bar per notch of the wheel

constexpr uint8_t kSystemMenuChar = 0xF0;   // the "≡" entry, reached with Alt-Space

TEvent FromInput(const TScreenInput& in) {
  TEvent e;
  switch (in.Kind) {
    case TScreenInputKind::Key:
      e.what = evKeyDown;
      e.keyDown.keyCode = in.Key;
      break;
    case TScreenInputKind::MouseWheel:
      e.what = evMouseWheel;
      e.mouse.where = {in.X, in.Y};
      e.mouse.buttons = in.Buttons;
      e.mouse.wheel = in.Wheel;
      break;
    case TScreenInputKind::MouseDown:
    case TScreenInputKind::MouseUp:
    case TScreenInputKind::MouseMove:
      e.what = in.Kind == TScreenInputKind::MouseDown ? evMouseDown
               : in.Kind == TScreenInputKind::MouseUp ? evMouseUp
                                                      : evMouseMove;
      e.mouse.where = {in.X, in.Y};
      // A release reports no buttons, whatever the driver passed along with it.
      e.mouse.buttons = in.Kind == TScreenInputKind::MouseUp ? 0 : in.Buttons;
      e.mouse.eventFlags = in.DoubleClick ? meDoubleClick : 0;
      if (in.Kind == TScreenInputKind::MouseMove) e.mouse.eventFlags |= meMouseMoved;
      break;
    default:
      break;
  }
  return e;
}

// The view that has the focus at the end of the chain of selected views; nullptr while a menu
// runs (it takes the keys itself).
TView* FocusedView() {
  if (topView != nullptr && dynamic_cast<TGroup*>(topView) == nullptr) return nullptr;
  TView* v = root;
  while (auto* g = dynamic_cast<TGroup*>(v)) {
    if (g->current == nullptr) break;
    v = g->current;
  }
  // A root without a current view does not count as focused, so callers get nullptr for it as they
  // do for a missing root.
  return v == root ? nullptr : v;
}

// No event is queued and the screen driver will never give another one.
bool InputEnded() {
  TScreenDriver* d = ScreenDriver();
  // The queue has to be empty too: commands already posted must still be handled before a modal
  // run is ended for lack of input.
  return eventQueue.empty() && d != nullptr && d->Exhausted();
}

}  // namespace

uint8_t UpCase437(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
  switch (c) {
    case 0x84: return 0x8E;  // ä
    case 0x94: return 0x99;  // ö
    case 0x81: return 0x9A;  // ü
    default: return c;
  }
}

// ---- geometry -------------------------------------------------------------------------------

void TRect::Move(int dx, int dy) {
  a.x += dx;
  a.y += dy;
  b.x += dx;
  b.y += dy;
}

// Each side moves, so Grow(1, 0) makes the rectangle two columns wider; negative values shrink it.
void TRect::Grow(int dx, int dy) {
  a.x -= dx;
  a.y -= dy;
  b.x += dx;
  b.y += dy;
}

// Rectangles that do not meet leave b at or before a in some direction. Contains is then false for
// every point and loops from a to b do not run, so callers need no special case.
void TRect::Intersect(const TRect& r) {
  a.x = std::max(a.x, r.a.x);
  a.y = std::max(a.y, r.a.y);
  b.x = std::min(b.x, r.b.x);
  b.y = std::min(b.y, r.b.y);
}

// The right and bottom edges lie outside: a rectangle from 0 to 10 holds the columns 0 to 9.
bool TRect::Contains(const TPoint& p) const {
  return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y;
}

// ---- keys and texts -------------------------------------------------------------------------

uint16_t GetAltCode(char ch) {
  uint8_t c = uint8_t(ch);
  if (c == kSystemMenuChar) return kbAltSpace;
  if (const uint16_t digit = AltDigitCode(char(c)); digit != 0) return digit;
  return AltLetterCode(char(c));
}

char GetAltChar(uint16_t keyCode) {
  if (keyCode == kbAltSpace) return char(kSystemMenuChar);
  if (const char digit = AltCodeDigit(keyCode); digit != 0) return digit;
  return AltCodeLetter(keyCode);
}

// Takes the character after the first tilde in upper case, so "~D~atei" gives 'D'. The result is 0
// when there is no tilde or nothing follows it.
char HotKey(const std::string& text) {
  auto p = text.find('~');
  if (p == std::string::npos || p + 1 >= text.size()) return 0;
  return char(UpCase437(uint8_t(text[p + 1])));
}

// Counts the columns MoveCStr will fill, as tildes take none: "~D~atei" has 7 bytes but 5 columns.
int CStrLen(const std::string& text) {
  return int(std::count_if(text.begin(), text.end(), [](char c) { return c != '~'; }));
}

// ---- TDrawBuffer ----------------------------------------------------------------------------

void TDrawBuffer::MoveChar(int indent, uint8_t c, uint8_t attr, int count) {
  for (int i = 0; i < count && indent + i < kMaxWidth; ++i) {
    // Columns left of the buffer are skipped rather than ending the loop, so a run that starts at
    // a negative indent still shows its visible part.
    if (indent + i < 0) continue;
    // A zero character or attribute leaves that half of the cell as it was, which lets a caller
    // recolour a run without touching its text, or the reverse.
    if (c != 0) cells_[indent + i].Ch = c;
    if (attr != 0) cells_[indent + i].Attr = attr;
  }
}

// Tildes are copied like other characters here; only MoveCStr treats them as marks.
void TDrawBuffer::MoveStr(int indent, const std::string& str, uint8_t attr) {
  for (size_t i = 0; i < str.size() && indent + int(i) < kMaxWidth; ++i) {
    if (indent + int(i) < 0) continue;
    cells_[indent + i].Ch = uint8_t(str[i]);
    if (attr != 0) cells_[indent + i].Attr = attr;
  }
}

// The low byte of attrs is for plain text, the high byte for text between tildes. With 0x1E70,
// "~D~atei" gets 0x1E on the D and 0x70 on the rest.
void TDrawBuffer::MoveCStr(int indent, const std::string& str, TAttrPair attrs) {
  bool high = false;
  int x = indent;
  for (char ch : str) {
    if (ch == '~') {
      high = !high;
      continue;
    }
    if (x >= kMaxWidth) break;
    if (x >= 0) {
      cells_[x].Ch = uint8_t(ch);
      cells_[x].Attr = high ? uint8_t(attrs >> 8) : uint8_t(attrs & 0xFF);
    }
    ++x;
  }
}

void TDrawBuffer::MoveBuf(int indent, const uint8_t* chars, uint8_t attr, int count) {
  for (int i = 0; i < count && indent + i < kMaxWidth; ++i) {
    if (indent + i < 0) continue;
    cells_[indent + i].Ch = chars[i];
    if (attr != 0) cells_[indent + i].Attr = attr;
  }
}

void TDrawBuffer::PutAttribute(int indent, uint8_t attr) {
  if (indent >= 0 && indent < kMaxWidth) cells_[indent].Attr = attr;
}

void TDrawBuffer::PutChar(int indent, uint8_t c) {
  if (indent >= 0 && indent < kMaxWidth) cells_[indent].Ch = c;
}

// ---- TView ----------------------------------------------------------------------------------

TView::TView(const TRect& bounds) {
  Locate(bounds);
  // With an empty clip WriteBuf drops everything, so the view cannot paint before TGroup::Draw or
  // TvRedraw has worked out its real place.
  clip = TRect(0, 0, 0, 0);
}

TView::~TView() {
  // By now the object is only a TView, so a SetState overridden in a subclass no longer runs for
  // it during this Remove. TWindow::Close removes the window before deleting it, and there the
  // override still runs.
  if (owner != nullptr) owner->Remove(this);
  if (topView == this) topView = nullptr;
  for (TEvent& e : eventQueue)
    if (e.message.infoPtr == this) e.message.infoPtr = nullptr;
}

TRect TView::GetBounds() const { return TRect(origin, origin + size); }
TRect TView::GetExtent() const { return TRect(0, 0, size.x, size.y); }

// A rectangle turned inside out gives size 0, not a negative one. The subviews of a group are not
// moved or resized here.
void TView::Locate(const TRect& bounds) {
  origin = bounds.a;
  size = {std::max(0, bounds.Width()), std::max(0, bounds.Height())};
  dirty = true;
}

void TView::ChangeBounds(const TRect& bounds) { Locate(bounds); }

void TView::MoveTo(int x, int y) { ChangeBounds(TRect(x, y, x + size.x, y + size.y)); }

// Adds up the origins to the top of the tree instead of using screenOrg, so the result is right
// even after a move that has not been drawn yet.
TPoint TView::MakeGlobal(TPoint p) const {
  for (const TView* v = this; v != nullptr; v = v->owner) p = p + v->origin;
  return p;
}

TPoint TView::MakeLocal(TPoint p) const {
  for (const TView* v = this; v != nullptr; v = v->owner) p = p - v->origin;
  return p;
}

bool TView::MouseInView(TPoint globalPoint) const {
  TPoint l = MakeLocal(globalPoint);
  return GetExtent().Contains(l);
}

void TView::Draw() {
  TDrawBuffer b;
  b.MoveChar(0, ' ', uint8_t(GetColor(1)), size.x);
  WriteLine(0, 0, size.x, size.y, b);
}

// Nothing is painted here. The next TvRedraw paints the whole screen, so many calls in a row cost
// one repaint.
void TView::DrawView() { dirty = true; }

void TView::WriteBuf(int x, int y, int w, int h, const TDrawBuffer* rows) {
  if (cells.empty()) return;
  for (int r = 0; r < h; ++r) {
    int gy = screenOrg.y + y + r;
    for (int c = 0; c < w && c < TDrawBuffer::kMaxWidth; ++c) {
      int gx = screenOrg.x + x + c;
      // The position rests on screenOrg and clip, which the drawing pass sets. The test against
      // the cell buffer is made as well, to keep the index below inside the vector whatever the
      // clip says.
      if (!clip.Contains({gx, gy}) || gx < 0 || gy < 0 || gx >= cellsWidth || gy >= cellsHeight)
        continue;
      cells[size_t(gy) * size_t(cellsWidth) + size_t(gx)] = rows[r][c];
    }
  }
}

// Repeats the one buffer on all h rows, whereas WriteBuf takes a new buffer from its array for
// each row.
void TView::WriteLine(int x, int y, int w, int h, const TDrawBuffer& b) {
  for (int r = 0; r < h; ++r) WriteBuf(x, y + r, w, 1, &b);
}

TPalette TView::GetPalette() const { return TPalette(); }

// Looks up two palette indexes at once, in the byte order MoveCStr expects: low byte plain, high
// byte highlighted. A high byte of 0 means no second colour and stays 0 without a lookup.
TAttrPair TView::GetColor(uint16_t color) const {
  uint8_t lo = MapColor(uint8_t(color & 0xFF));
  uint8_t hi = (color >> 8) != 0 ? MapColor(uint8_t(color >> 8)) : 0;
  return TAttrPair(lo | (hi << 8));
}

uint8_t TView::MapColor(uint8_t index) const {
  if (index == 0) return kErrorAttr;
  // Each palette on the way up translates the index into one of its owner's, and views with an
  // empty palette pass it on unchanged. Index 1 of a scroll bar becomes 4, which a blue window
  // turns into 0x0B, then entry 11 of the next palette above. What is left at the top is the
  // screen attribute.
  for (const TView* v = this; v != nullptr; v = v->owner) {
    TPalette p = v->GetPalette();
    if (p.Empty()) continue;
    if (index > p.Size()) return kErrorAttr;
    index = p[index];
    if (index == 0) return kErrorAttr;
  }
  return index;
}

void TView::SetCursor(int x, int y) {
  cursor = {x, y};
  dirty = true;
}

void TView::ShowCursor() { SetState(sfCursorVis, true); }

void TView::SetState(uint16_t aState, bool enable) {
  if (enable)
    state |= aState;
  else
    state &= uint16_t(~aState);
  dirty = true;
  if (owner == nullptr) return;
  if (aState & sfVisible) {
    // Hiding the current view leaves the group without one; unlike Remove, this does not look for
    // a successor.
    if (!enable && owner->current == this) owner->SetCurrent(nullptr);
  }
  if (aState & sfFocused) {
    // The state bit has already changed when the siblings hear of it, so a handler that looks at
    // the view sees the new state.
    Message(owner, evBroadcast, enable ? cmReceivedFocus : cmReleasedFocus, this);
  }
}

// Does not ask the view that loses the selection; Focus does that first and then comes here.
void TView::Select() {
  if (!(options & ofSelectable) || owner == nullptr) return;
  if (options & ofTopSelect) owner->MakeFirst(this);
  owner->SetCurrent(this);
}

bool TView::Focus() {
  if (state & (sfSelected | sfModal)) return true;
  if (owner == nullptr) return true;
  // The owners are focused first, from the top down, and one refusal stops everything below. The
  // climb ends at a selected or modal view, so the views around a modal one are not asked.
  if (!owner->Focus()) return false;
  // The view about to lose the focus can hold on to it by refusing cmReleasedFocus, for example
  // while its contents are not acceptable.
  if (owner->current != nullptr && !owner->current->Valid(cmReleasedFocus)) return false;
  Select();
  return true;
}

void TView::HandleEvent(TEvent& event) {
  if (event.what == evMouseDown && !(state & (sfSelected | sfDisabled)) && (options & ofSelectable)) {
    // The click that selects a view is used up by that, unless ofFirstClick asks for it to act as
    // well. When the focus was refused it is dropped in either case.
    if (!Focus() || !(options & ofFirstClick)) ClearEvent(event);
  }
}

void TView::GetEvent(TEvent& event) {
  if (owner != nullptr)
    owner->GetEvent(event);
  else
    TvGetEvent(event);
}

void TView::PutEvent(const TEvent& event) { ::PutEvent(event); }

void TView::ClearEvent(TEvent& event) { ::ClearEvent(event, this); }

// Returns true for each event in the mask and false when the drag is over. The event then tells
// how it ended: evMouseUp with a last position, or evNothing without one.
bool TView::MouseEvent(TEvent& event, uint16_t mask) {
  for (;;) {
    GetEvent(event);
    if (event.what & mask) return true;
    if (event.what == evMouseUp) return false;
    if (event.what == evNothing) {
      // Without this a drag whose release never arrives would loop for ever once the input has
      // ended.
      if (InputEnded()) return false;
      continue;
    }
    if (event.what & (evMouseMove | evMouseAuto)) continue;
    // Another press, a key or a command: the button must have come up unseen.
    TvPushBackEvent(event);
    event.what = evNothing;
    return false;
  }
}

// A plain view has no loop of its own, so running one with ExecView ends at once with cmCancel.
uint16_t TView::Execute() { return cmCancel; }

// Only records the command; the run ends when its Execute loop next looks at endState, after the
// event in hand has been handled. A modal view that is not a group is passed over and the search
// goes on upwards.
void TView::EndModal(uint16_t command) {
  for (TView* v = this; v != nullptr; v = v->owner) {
    if (v->state & sfModal) {
      if (auto* g = dynamic_cast<TGroup*>(v)) {
        g->endState = command;
        return;
      }
    }
  }
  // Reached when no owner is marked modal, as with a root whose Execute was called directly:
  // ExecView is what sets sfModal.
  if (auto* g = dynamic_cast<TGroup*>(TvTopView())) g->endState = command;
}

bool TView::Valid(uint16_t) { return true; }
size_t TView::DataSize() { return 0; }
void TView::GetData(void*) {}
void TView::SetData(const void*) {}

uint16_t TView::GetHelpCtx() {
  if (state & sfDragging) return hcDragging;
  return helpCtx;
}

void TView::DragView(TEvent& event, const TRect& limits) {
  SetState(sfDragging, true);
  // Once dragged, the view has to stay where it was put; with the flags still set TvPlaceWindow
  // would move it back to the middle.
  options &= uint16_t(~ofCentered);
  // The mouse is in screen coordinates and the origin in the owner's, but the difference between
  // the two is fixed while the owner stays put. Subtracting grab later therefore gives an origin
  // directly, with no MakeLocal.
  const TPoint grab = event.mouse.where - origin;
  // Inside the limits; a view larger than them between its two edges.
  auto within = [](int to, int low, int high, int length) {
    // For limits 0 to 80, a view 30 wide may start at 0 to 50. One 100 wide has far at -20 and may
    // start at -20 to 0, so it covers the limits throughout.
    const int far = high - length;
    return std::clamp(to, std::min(low, far), std::max(low, far));
  };
  auto follow = [&](const TEvent& e) {
    TPoint to = e.mouse.where - grab;
    MoveTo(within(to.x, limits.a.x, limits.b.x, size.x), within(to.y, limits.a.y, limits.b.y, size.y));
  };
  TEvent e = event;
  while (MouseEvent(e, evMouseMove)) follow(e);
  // The release carries a position of its own, which may differ from that of the last move.
  if (e.what == evMouseUp) follow(e);
  SetState(sfDragging, false);
  ClearEvent(event);
}

// ---- TGroup ---------------------------------------------------------------------------------

TGroup::TGroup(const TRect& bounds) : TView(bounds) { options |= ofSelectable; }

TGroup::~TGroup() {
  current = nullptr;
  std::vector<TView*> copy;
  // The list is emptied and each owner link cut before the delete, so that the destructor of a
  // subview does not call Remove on a group that is being destroyed. The group owns its subviews
  // and deletes the topmost first.
  copy.swap(subviews);
  for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
    (*it)->owner = nullptr;
    delete *it;
  }
}

int TGroup::IndexOf(const TView* p) const {
  for (size_t i = 0; i < subviews.size(); ++i)
    if (subviews[i] == p) return int(i);
  return -1;
}

void TGroup::Insert(TView* p) { InsertBefore(p, nullptr); }

void TGroup::InsertBefore(TView* p, TView* target) {
  if (p == nullptr) return;
  // A view has one owner at a time, so inserting it here takes it out of its former group.
  if (p->owner != nullptr) p->owner->Remove(p);
  const bool window = dynamic_cast<TWindow*>(p) != nullptr;
  if (window) {
    // A window placed in the middle counts as centred: it is centred again when the screen
    // changes its size.
    if (p->origin.x == (size.x - p->size.x) / 2) p->options |= ofCenterX;
    if (p->origin.y == (size.y - p->size.y) / 2) p->options |= ofCenterY;
  } else {
    if (p->options & ofCenterX) p->origin.x = (size.x - p->size.x) / 2;
    if (p->options & ofCenterY) p->origin.y = (size.y - p->size.y) / 2;
  }
  // The list runs from the bottom view to the top one. Without a target, or with one that is not
  // in this group, the new view goes on top.
  int at = target != nullptr ? IndexOf(target) : -1;
  if (at < 0)
    subviews.push_back(p);
  else
    subviews.insert(subviews.begin() + at, p);
  p->owner = this;
  // Must come after the owner is set: TvPlaceWindow returns at once for a window without one.
  if (window) TvPlaceWindow(p);
  dirty = true;
  if (state & sfActive) p->SetState(sfActive, true);
  if ((p->options & ofSelectable) && (p->state & sfVisible) &&
      (current == nullptr || (p->options & ofTopSelect)))
    SetCurrent(p);
}

// Only unlinks the view. The caller has to delete it or insert it elsewhere.
void TGroup::Remove(TView* p) {
  int i = IndexOf(p);
  if (i < 0) return;
  // Done while the view is still linked, so that it loses its selected and focused states and the
  // group hears the broadcast.
  if (current == p) SetCurrent(nullptr);
  subviews.erase(subviews.begin() + i);
  p->owner = nullptr;
  dirty = true;
  if (current == nullptr) {
    // The view on top that can take the selection gets it.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
      if (((*it)->options & ofSelectable) && ((*it)->state & sfVisible) &&
          !((*it)->state & sfDisabled)) {
        SetCurrent(*it);
        break;
      }
    }
  }
}

void TGroup::SetCurrent(TView* p, bool) {
  if (current == p) return;
  TView* old = current;
  if (old != nullptr) {
    // The old view gives up the focus before the selection, and the new one gets them in the
    // opposite order. Focus is handed on only if this group has it; otherwise SetState passes it
    // to current when the group receives it.
    if (state & sfFocused) old->SetState(sfFocused, false);
    old->SetState(sfSelected, false);
  }
  current = p;
  if (p != nullptr) {
    p->SetState(sfSelected, true);
    if (state & sfFocused) p->SetState(sfFocused, true);
  }
  dirty = true;
  // A window larger than its owner follows its focus, so that every control can be reached.
  if (owner != nullptr && (size.x > owner->size.x || size.y > owner->size.y) &&
      dynamic_cast<TWindow*>(this) != nullptr)
    TvPlaceWindow(this);
}

TView* TGroup::FindNext(bool forwards) const {
  if (subviews.empty()) return nullptr;
  int n = int(subviews.size());
  // Without a current view the search starts just outside the list, so that the first step lands
  // on the first view going forwards and on the last going backwards.
  int start = current != nullptr ? IndexOf(current) : (forwards ? n - 1 : 0);
  for (int step = 1; step <= n; ++step) {
    // The added n keeps the index from going negative: stepping back from 0 among 3 views gives -1
    // % 3 + 3 = 2. The last step returns to the start, so a lone candidate finds itself.
    int i = ((start + (forwards ? step : -step)) % n + n) % n;
    TView* v = subviews[size_t(i)];
    if ((v->options & ofSelectable) && (v->state & sfVisible) && !(v->state & sfDisabled)) return v;
  }
  return nullptr;
}

// False only means that a view refused the change; having nowhere else to go counts as success.
bool TGroup::FocusNext(bool forwards) {
  TView* v = FindNext(forwards);
  if (v == nullptr || v == current) return true;
  return v->Focus();
}

void TGroup::MakeFirst(TView* p) {
  int i = IndexOf(p);
  if (i < 0 || i == int(subviews.size()) - 1) return;
  subviews.erase(subviews.begin() + i);
  subviews.push_back(p);
  dirty = true;
}

void TGroup::Draw() {
  for (TView* v : subviews) {
    if (!(v->state & sfVisible)) continue;
    // Set before the view's own Draw, as a nested group works out the places and clips of its
    // subviews from these. Later views paint over earlier ones, which makes the last of the list
    // the topmost.
    v->screenOrg = screenOrg + v->origin;
    TRect r(v->screenOrg, v->screenOrg + v->size);
    r.Intersect(clip);
    v->clip = r;
    if (!r.Empty()) v->Draw();
    if (v->state & sfShadow) {
      // The shadow: two columns to the right and one row below, darkened.
      TRect right(v->screenOrg.x + v->size.x, v->screenOrg.y + 1, v->screenOrg.x + v->size.x + 2,
                  v->screenOrg.y + v->size.y + 1);
      // For a view at (10, 5) of size 20 by 5, the right part covers columns 30 and 31 of rows 6
      // to 10, and the lower part columns 12 to 29 of row 10.
      TRect below(v->screenOrg.x + 2, v->screenOrg.y + v->size.y, v->screenOrg.x + v->size.x,
                  v->screenOrg.y + v->size.y + 1);
      for (TRect s : {right, below}) {
        // The shadow is cut by the group's clip, not the view's, since it lies outside the view.
        // Only attributes change, so the text beneath stays readable.
        s.Intersect(clip);
        for (int y = s.a.y; y < s.b.y; ++y)
          for (int x = s.a.x; x < s.b.x; ++x)
            if (x >= 0 && y >= 0 && x < cellsWidth && y < cellsHeight)
              cells[size_t(y) * size_t(cellsWidth) + size_t(x)].Attr = ShadowAttr();
      }
    }
  }
}

void TGroup::ChangeBounds(const TRect& bounds) { TView::ChangeBounds(bounds); }

void TGroup::SetState(uint16_t aState, bool enable) {
  TView::SetState(aState, enable);
  if (aState & (sfActive | sfDragging)) {
    // Being active or dragged concerns the whole contents, so each subview is told. Focus below
    // goes to the current view alone and so runs down a single chain.
    for (TView* v : subviews) v->SetState(aState & (sfActive | sfDragging), enable);
  }
  if ((aState & sfFocused) && current != nullptr) current->SetState(sfFocused, enable);
}

void TGroup::DoHandle(TView* v, TEvent& event) {
  // This check ends the delivery of a used event: the ForEach loops in HandleEvent still visit the
  // remaining views, but nothing reaches them.
  if (v == nullptr || event.what == evNothing) return;
  // A disabled view is cut off from mouse, keys and commands but still hears broadcasts, so it can
  // keep up with what goes on around it.
  if ((v->state & sfDisabled) && (event.what & (positionalEvents | focusedEvents))) return;
  if (phase == phPreProcess && !(v->options & ofPreProcess)) return;
  if (phase == phPostProcess && !(v->options & ofPostProcess)) return;
  if (event.what & v->eventMask) v->HandleEvent(event);
}

void TGroup::HandleEvent(TEvent& event) {
  // Runs first because a click may have to select the group itself; if that uses up the click, no
  // subview sees it.
  TView::HandleEvent(event);
  if (event.what == evNothing) return;
  if (event.what & focusedEvents) {
    // Views with ofPreProcess see the event before the focused view and those with ofPostProcess
    // after it, each time only if nobody has used it yet.
    phase = phPreProcess;
    ForEach([&](TView* v) { DoHandle(v, event); });
    phase = phFocused;
    DoHandle(current, event);
    phase = phPostProcess;
    ForEach([&](TView* v) { DoHandle(v, event); });
    phase = phFocused;
  } else {
    phase = phFocused;
    if (event.what & positionalEvents) {
      for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        TView* v = *it;
        if ((v->state & sfVisible) && v->MouseInView(event.mouse.where)) {
          DoHandle(v, event);
          // Only the topmost view under the pointer is asked. If it is disabled or ignores the
          // event, nothing behind it gets a chance.
          break;
        }
      }
    } else {
      ForEach([&](TView* v) { DoHandle(v, event); });
    }
  }
}

uint16_t TGroup::Execute() {
  do {
    endState = 0;
    do {
      TEvent e;
      GetEvent(e);
      // Has to be noted before HandleEvent, because a handler that uses an event also turns it
      // into evNothing.
      const bool nothing = e.what == evNothing;
      HandleEvent(e);
      if (e.what != evNothing) EventError(e);
      if (endState == 0 && nothing && InputEnded()) {
        if (++dryEnds > kMaxDryEnds) {
          std::fprintf(stderr, "tv: the input has ended and the modal view does not end\n");
          std::abort();
        }
        EndModal(this == root ? cmQuit : cmCancel);
        // EndModal may have ended another view's run, so this one is ended directly if its
        // endState is still 0.
        if (endState == 0) endState = this == root ? cmQuit : cmCancel;
      }
    } while (endState == 0);
  } while (!Valid(endState));
  return endState;
}

// A view without an owner is inserted for the run and taken out again, but not deleted: it still
// belongs to the caller, who can read its data afterwards.
uint16_t TGroup::ExecView(TView* p) {
  if (p == nullptr) return cmCancel;
  TGroup* saveOwner = p->owner;
  TView* saveCurrent = current;
  TView* saveTop = topView;
  if (saveOwner == nullptr) Insert(p);
  p->Select();
  // Select does nothing for a view without ofSelectable, but keys must reach the modal view all
  // the same.
  if (current != p) SetCurrent(p);
  p->SetState(sfModal, true);
  topView = p;
  uint16_t result = p->Execute();
  p->SetState(sfModal, false);
  if (saveOwner == nullptr) Remove(p);
  // The former current view may have gone during the run. IndexOf only compares addresses, so it
  // can be asked about a view that no longer exists.
  if (saveCurrent != nullptr && IndexOf(saveCurrent) >= 0) SetCurrent(saveCurrent);
  topView = saveTop;
  dirty = true;
  return result;
}

bool TGroup::Valid(uint16_t command) {
  // Walks a copy, since a Valid that inserts, removes or raises views would upset a loop over the
  // list itself. The first refusal ends the questioning.
  for (TView* v : std::vector<TView*>(subviews))
    if (!v->Valid(command)) return false;
  return true;
}

size_t TGroup::DataSize() {
  size_t n = 0;
  for (TView* v : subviews) n += v->DataSize();
  return n;
}

// The record holds the data of the subviews back to back, without padding, in list order, and must
// have room for DataSize() bytes. Inserting the views in another order or calling MakeFirst
// changes this layout, which SetData shares.
void TGroup::GetData(void* rec) {
  auto* p = static_cast<uint8_t*>(rec);
  for (TView* v : subviews) {
    v->GetData(p);
    p += v->DataSize();
  }
}

void TGroup::SetData(const void* rec) {
  auto* p = static_cast<const uint8_t*>(rec);
  for (TView* v : std::vector<TView*>(subviews)) {
    v->SetData(p);
    p += v->DataSize();
  }
}

// The innermost current view with a help context decides; the group's own is used only when the
// views below give none.
uint16_t TGroup::GetHelpCtx() {
  uint16_t h = current != nullptr ? current->GetHelpCtx() : hcNoContext;
  if (h == hcNoContext) h = TView::GetHelpCtx();
  return h;
}

// Execute calls this with events that nobody used.
void TGroup::EventError(TEvent&) {}

// ---- TFrame ---------------------------------------------------------------------------------

TFrame::TFrame(const TRect& bounds) : TView(bounds) {
  eventMask |= evBroadcast;
}

// The entries are, in order, the passive frame, the active frame and the close icon.
TPalette TFrame::GetPalette() const { return TPalette("\x01\x02\x03", 3); }

void TFrame::SetState(uint16_t aState, bool enable) {
  TView::SetState(aState, enable);
  if (aState & (sfActive | sfDragging)) DrawView();
}

void TFrame::Draw() {
  auto* w = dynamic_cast<TWindow*>(owner);
  // While it is dragged, an active window is shown with the single lines and colour of a passive
  // one.
  const bool active = (state & sfActive) && !(state & sfDragging);
  const uint8_t frameAttr = MapColor(active ? 2 : 1);
  const uint8_t iconAttr = MapColor(3);
  const uint8_t tl = active ? kDoubleTopLeft : kSingleTopLeft;
  const uint8_t tr = active ? kDoubleTopRight : kSingleTopRight;
  const uint8_t bl = active ? kDoubleBottomLeft : kSingleBottomLeft;
  const uint8_t br = active ? kDoubleBottomRight : kSingleBottomRight;
  const uint8_t hz = active ? kDoubleHorizontal : kSingleHorizontal;
  const uint8_t vt = active ? kDoubleVertical : kSingleVertical;
  if (size.x <= 0 || size.y <= 0) return;

  TDrawBuffer top;
  top.MoveChar(0, hz, frameAttr, size.x);
  top.PutChar(0, tl);
  top.PutChar(size.x - 1, tr);
  if (w != nullptr) {
    std::string t = w->GetTitle(size.x - 10);
    // GetTitle is told the room but need not keep to it, and the version in TWindow does not, so
    // the text is cut here. Frames up to 10 columns wide show no title.
    if (int(t.size()) > size.x - 10) t.resize(size.x > 10 ? size_t(size.x - 10) : 0);
    if (!t.empty()) {
      int l = int(t.size()) + 2;
      // At width 30 the longest title has 20 characters, 22 with its blanks, and starts at column
      // 4. The close icon drawn afterwards ends on that column and covers only the blank.
      int x = (size.x - l) / 2;
      top.MoveStr(x, " " + t + " ", frameAttr);
    }
    if ((w->flags & wfClose) && active && size.x >= 8) top.MoveBuf(2, kCloseIcon, iconAttr, 3);
  }
  WriteLine(0, 0, size.x, 1, top);

  TDrawBuffer mid;
  mid.MoveChar(0, ' ', frameAttr, size.x);
  mid.PutChar(0, vt);
  mid.PutChar(size.x - 1, vt);
  // A frame two rows high has no middle, and one a single row high shows only its top line.
  if (size.y > 2) WriteLine(0, 1, size.x, size.y - 2, mid);

  if (size.y > 1) {
    TDrawBuffer bottom;
    bottom.MoveChar(0, hz, frameAttr, size.x);
    bottom.PutChar(0, bl);
    bottom.PutChar(size.x - 1, br);
    WriteLine(0, size.y - 1, size.x, 1, bottom);
  }
}

void TFrame::HandleEvent(TEvent& event) {
  TView::HandleEvent(event);
  if (event.what != evMouseDown) return;
  auto* w = dynamic_cast<TWindow*>(owner);
  if (w == nullptr) return;
  TPoint m = MakeLocal(event.mouse.where);
  if (m.y != 0) return;
  if ((w->flags & wfClose) && (state & sfActive) && m.x >= 2 && m.x <= 4) {
    // The close icon: the command goes out when the button comes up over the icon.
    TEvent e = event;
    bool over = true;
    while (MouseEvent(e, evMouseMove)) {
      TPoint p = MakeLocal(e.mouse.where);
      over = p.y == 0 && p.x >= 2 && p.x <= 4;
    }
    if (e.what == evMouseUp) {
      TPoint p = MakeLocal(e.mouse.where);
      over = p.y == 0 && p.x >= 2 && p.x <= 4;
    }
    if (over) {
      // The command goes through the queue because closing the window deletes this frame too,
      // which must not happen while its own method is still running.
      TEvent c;
      c.what = evCommand;
      c.message.command = cmClose;
      // Naming the window keeps other windows that see the command from closing.
      c.message.infoPtr = w;
      ::PutEvent(c);
    }
    ClearEvent(event);
    return;
  }
  if ((w->flags & wfMove) && w->owner != nullptr) {
    w->DragView(event, w->owner->GetExtent());
    ClearEvent(event);
  }
}

// ---- TScrollBar -----------------------------------------------------------------------------

TScrollBar::TScrollBar(const TRect& bounds) : TView(bounds) {}

TPalette TScrollBar::GetPalette() const { return TPalette("\x04\x05\x05", 3); }

// The track is what remains between the two arrows, never less than 0.
int TScrollBar::Length() const { return std::max(0, (Horizontal() ? size.x : size.y) - 2); }

int TScrollBar::ThumbPos() const {
  int len = Length();
  if (len <= 1 || maxVal <= minVal) return 0;
  long long span = maxVal - minVal;
  // Adding half the span rounds to the nearest cell. With values 0 to 100 and a track of 11 cells,
  // 4 gives (40 + 50) / 100 = 0 and 5 gives (50 + 50) / 100 = 1. The wide type keeps the product
  // from overflowing.
  return int(((long long)(value - minVal) * (len - 1) + span / 2) / span);
}

void TScrollBar::Draw() {
  const uint8_t page = MapColor(1);
  const uint8_t controls = MapColor(2);
  const uint8_t indicator = MapColor(3);
  int len = Length();
  TDrawBuffer b;
  b.MoveChar(0, Horizontal() ? kArrowLeft : kArrowUp, controls, 1);
  b.MoveChar(1, kScrollTrack, page, len);
  if (len > 0 && maxVal > minVal) b.MoveChar(1 + ThumbPos(), kScrollThumb, indicator, 1);
  b.MoveChar(len + 1, Horizontal() ? kArrowRight : kArrowDown, controls, 1);
  if (Horizontal()) {
    WriteLine(0, 0, size.x, 1, b);
  } else {
    // The bar was built lying down in b; a vertical one takes cell y of it for row y.
    for (int y = 0; y < size.y; ++y) {
      TDrawBuffer cell;
      cell.MoveChar(0, b.Char(y), b.Attr(y), 1);
      WriteLine(0, y, size.x, 1, cell);
    }
  }
}

int TScrollBar::PartAt(TPoint local) const {
  int pos = Horizontal() ? local.x : local.y;
  int len = Length();
  // Positions beyond either end count as the arrow there. A bar of 10 cells has its arrows at 0
  // and 9 and its track at 1 to 8.
  if (pos <= 0) return Horizontal() ? sbLeftArrow : sbUpArrow;
  if (pos >= len + 1) return Horizontal() ? sbRightArrow : sbDownArrow;
  int thumb = 1 + ThumbPos();
  if (pos == thumb) return sbIndicator;
  if (pos < thumb) return Horizontal() ? sbPageLeft : sbPageUp;
  return Horizontal() ? sbPageRight : sbPageDown;
}

int TScrollBar::ScrollStep(int part) {
  int step = (part == sbPageLeft || part == sbPageRight || part == sbPageUp || part == sbPageDown)
                 ? pgStep
                 : arStep;
  bool back = part == sbLeftArrow || part == sbPageLeft || part == sbUpArrow || part == sbPageUp;
  return back ? -step : step;
}

void TScrollBar::HandleEvent(TEvent& event) {
  TView::HandleEvent(event);
  if (event.what == evMouseWheel) {
    SetValue(value + event.mouse.wheel * arStep * kWheelSteps);
    ClearEvent(event);
    return;
  }
  if (event.what != evMouseDown) return;
  Message(owner, evBroadcast, cmScrollBarClicked, this);
  TPoint m = MakeLocal(event.mouse.where);
  int part = PartAt(m);
  if (part == sbIndicator) {
    // Dragging the thumb: the value follows the mouse along the track.
    TEvent e = event;
    while (MouseEvent(e, evMouseMove)) {
      TPoint p = MakeLocal(e.mouse.where);
      int pos = std::clamp((Horizontal() ? p.x : p.y) - 1, 0, std::max(0, Length() - 1));
      // The last track cell has to give maxVal exactly, so the divisor is one less than the track:
      // with 8 cells and values 0 to 100, position 3 gives 300 / 7 = 42 and position 7 gives 100.
      // The minimum of 1 avoids a division by zero on very short bars.
      int len = std::max(1, Length() - 1);
      SetValue(minVal + int((long long)pos * (maxVal - minVal) / len));
    }
  } else {
    SetValue(value + ScrollStep(part));
    TEvent e = event;
    // Swallows the moves until the button comes up, so that one press makes one step.
    while (MouseEvent(e, evMouseMove)) {
    }
  }
  ClearEvent(event);
}

void TScrollBar::ScrollDraw() { Message(owner, evBroadcast, cmScrollBarChanged, this); }

void TScrollBar::SetParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep) {
  // Must come before the clamp, which needs its lower bound not to exceed the upper one. A
  // reversed range shrinks to the single value aMin.
  if (aMax < aMin) aMax = aMin;
  aValue = std::clamp(aValue, aMin, aMax);
  bool changed = aValue != value;
  bool redraw = changed || aMin != minVal || aMax != maxVal;
  value = aValue;
  minVal = aMin;
  maxVal = aMax;
  pgStep = aPgStep;
  arStep = aArStep;
  if (redraw) DrawView();
  // Sent last, so that listeners read the new values. Only a changed value is announced, so a
  // listener that sets the same value again does not start another round.
  if (changed) ScrollDraw();
}

void TScrollBar::SetStep(int aPgStep, int aArStep) { SetParams(value, minVal, maxVal, aPgStep, aArStep); }
void TScrollBar::SetValue(int aValue) { SetParams(aValue, minVal, maxVal, pgStep, arStep); }

// ---- TWindow --------------------------------------------------------------------------------

TWindow::TWindow(const TRect& bounds, const std::string& aTitle, int aNumber)
    : TGroup(bounds), title(aTitle), number(aNumber) {
  state |= sfShadow;
  options |= ofSelectable | ofTopSelect;
  eventMask |= evBroadcast;
  // Called from the constructor, this reaches the InitFrame of TWindow even if a subclass has its
  // own. As the first subview the frame lies beneath the others and paints the window's
  // background.
  frame = InitFrame(GetExtent());
  if (frame != nullptr) Insert(frame);
}

TFrame* TWindow::InitFrame(const TRect& r) { return new TFrame(r); }

const std::string& TWindow::GetTitle(int) { return title; }

TPalette TWindow::GetPalette() const {
  static const char kBlue[] = "\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F";
  static const char kCyan[] = "\x10\x11\x12\x13\x14\x15\x16\x17";
  static const char kGray[] = "\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F";
  // Each scheme maps the eight window colours to its own block of eight in the owner's palette;
  // any other value of palette counts as blue.
  switch (palette) {
    case wpCyanWindow: return TPalette(kCyan, 8);
    case wpGrayWindow: return TPalette(kGray, 8);
    default: return TPalette(kBlue, 8);
  }
}

// If a view inside refuses cmClose the window stays open. Otherwise the object is gone on return,
// and the caller must not touch it again.
void TWindow::Close() {
  if (!Valid(cmClose)) return;
  TGroup* o = owner;
  if (o != nullptr) o->Remove(this);
  delete this;
}

void TWindow::SetState(uint16_t aState, bool enable) {
  TGroup::SetState(aState, enable);
  // Being active follows the selection. The inner call carries sfActive alone, so it does not come
  // back here a second time.
  if (aState & sfSelected) SetState(sfActive, enable);
}

void TWindow::HandleEvent(TEvent& event) {
  // The subviews go first, so a control that uses Tab itself keeps it from moving the focus.
  TGroup::HandleEvent(event);
  if (event.what == evCommand && event.message.command == cmClose) {
    if ((flags & wfClose) && (event.message.infoPtr == nullptr || event.message.infoPtr == this)) {
      ClearEvent(event);
      // A modal window must not be deleted here, as its Execute loop is still running on it; a
      // cancel command is queued instead.
      if (state & sfModal) {
        TEvent c;
        c.what = evCommand;
        c.message.command = cmCancel;
        ::PutEvent(c);
      } else {
        Close();
      }
    }
    return;
  }
  if (event.what == evKeyDown) {
    if (event.keyDown.keyCode == kbTab) {
      FocusNext(true);
      ClearEvent(event);
    } else if (event.keyDown.keyCode == kbShiftTab) {
      FocusNext(false);
      ClearEvent(event);
    }
  }
}

// ---- events ---------------------------------------------------------------------------------

void PutEvent(const TEvent& event) { eventQueue.push_back(event); }

// Makes the event the next one read, ahead of those already waiting, so an event taken too early
// keeps its place.
void TvPushBackEvent(const TEvent& event) { eventQueue.push_front(event); }

void ClearEvent(TEvent& event, TView* handler) {
  event.what = evNothing;
  // Leaves behind who used the event, which Message returns to its caller.
  event.message.infoPtr = handler;
}

// Calls the receiver directly, past the queue, so the answer is there on return: the handler
// stored by ClearEvent, or nullptr if nobody used the event.
TView* Message(TView* receiver, uint16_t what, uint16_t command, void* infoPtr) {
  if (receiver == nullptr) return nullptr;
  TEvent e;
  e.what = what;
  e.message.command = command;
  e.message.infoPtr = infoPtr;
  receiver->HandleEvent(e);
  if (e.what == evNothing) return static_cast<TView*>(e.message.infoPtr);
  return nullptr;
}

void TvGetEvent(TEvent& event) {
  event = TEvent();
  if (!eventQueue.empty()) {
    event = eventQueue.front();
    eventQueue.pop_front();
    return;
  }
  PlatformCall();
  // Reached only with an empty queue, so a burst of posted events is worked off before the screen
  // is painted once.
  TvRedraw();
  TScreenDriver* d = ScreenDriver();
  if (d == nullptr) return;
  TScreenInput in;
  // The real clock waits for input until the next moment something asked for (a window's clock),
  // a second at most; a signal or a resize ends the wait at once.
  const int64_t wait = Time().IsSimulated() ? 0 : PlatformTakeWaitMicros();
  bool got = d->NextInput(in, wait);
  PlatformCall();
  if (!got) {
    if (Time().IsSimulated()) Time().Wait(wait == 0 ? 1000 : wait);
    return;
  }
  if (in.Kind == TScreenInputKind::Resize) {
    if (root != nullptr) root->ChangeBounds(TRect(0, 0, d->Width(), d->Height()));
    dirty = true;
    // The caller gets an event of evNothing, as it does when no input came.
    return;
  }
  // While the screen is too small nothing can be seen to act on; pasted text goes only into
  // the text field that has the focus.
  if (TvScreenTooSmall()) return;
  if (in.Kind == TScreenInputKind::Key && in.Pasted) {
    TView* f = FocusedView();
    // Pasted control codes and keys with a high byte are dropped even in a text field: a pasted
    // line end, 0x0D, fails the test against 0x20 and cannot act as Enter.
    if (f == nullptr || !f->TakesText() || (in.Key & 0xFF) < 0x20 || (in.Key & 0xFF00) != 0) return;
  }
  // A letter with the eighth bit set is xterm's Alt + letter, except where text is typed.
  if (in.Kind == TScreenInputKind::Key && in.EightBitAlt != 0) {
    TView* f = FocusedView();
    if (f == nullptr || !f->TakesText()) in.Key = in.EightBitAlt;
  }
  event = FromInput(in);
}

void TvClearEventQueue() { eventQueue.clear(); }

// ---- placing views --------------------------------------------------------------------------

int TvPlaceSpan(int wanted, int size, int area, bool centred, int focusFrom, int focusTo) {
  if (size <= area) return centred ? (area - size) / 2 : std::clamp(wanted, 0, area - size);
  int at;
  if (centred) {
    // With a size of 50 in an area of 40, a focus ending at 30 leaves the start at 0, while one
    // ending at 45 moves it to -5.
    at = focusTo <= area ? 0 : area - focusTo;  // the title whenever the focus lets it show
  } else {
    at = std::clamp(wanted, area - size, 0);  // where the user put it, as far as the focus allows
    if (at + focusTo > area) at = area - focusTo;
    // Tested after the far end, so the start of the focus wins when both do not fit. Size 50, area
    // 40, wanted -10 and a focus from 2 to 12: its start would be at -8, so the place becomes -2.
    if (at + focusFrom < 0) at = -focusFrom;
  }
  return std::clamp(at, area - size, 0);
}

void TvPlaceWindow(TView* w) {
  if (w == nullptr || w->owner == nullptr) return;
  // The focused control's place inside the window.
  TRect focus(0, 0, 1, 1);
  TPoint offset{0, 0};
  TView* v = w;
  // Follows the current views inwards and adds up their origins, ending with the innermost one. A
  // window without a current view keeps the single cell at its top left corner as its focus.
  while (auto* g = dynamic_cast<TGroup*>(v)) {
    if (g->current == nullptr) break;
    v = g->current;
    offset = offset + v->origin;
    focus = TRect(offset, offset + v->size);
  }
  const TPoint area = w->owner->size;
  const int x = TvPlaceSpan(w->origin.x, w->size.x, area.x, (w->options & ofCenterX) != 0, focus.a.x, focus.b.x);
  const int y = TvPlaceSpan(w->origin.y, w->size.y, area.y, (w->options & ofCenterY) != 0, focus.a.y, focus.b.y);
  if (x != w->origin.x || y != w->origin.y) w->MoveTo(x, y);
}

// ---- the screen -----------------------------------------------------------------------------

const char* const kTvTooSmallText =
    "Das Terminal ist zu klein: VESKA braucht mindestens 40 Spalten und 12 Zeilen. Bitte "
    "vergr\x94\xE1" "ern.";

bool TvScreenTooSmall() {
  TScreenDriver* d = ScreenDriver();
  return d != nullptr && (d->Width() < kTvMinWidth || d->Height() < kTvMinHeight);
}

// Neither deletes the former root nor empties the event queue; TvClearEventQueue does the latter.
void TvSetRoot(TGroup* r) {
  root = r;
  topView = nullptr;
  dirty = true;
  dryEnds = 0;
}

TGroup* TvRoot() { return root; }

TView* TvTopView() { return topView != nullptr ? topView : root; }
void TvSetTopView(TView* view) { topView = view; }

namespace {

// The text cursor of the focused view, in screen coordinates; false when it is hidden.
bool FocusedCursor(int& x, int& y) {
  TView* v = root;
  while (auto* g = dynamic_cast<TGroup*>(v)) {
    if (g->current == nullptr) break;
    v = g->current;
  }
  if (v == nullptr || v == root || !(v->state & sfCursorVis) || !(v->state & sfFocused)) return false;
  if (topView != nullptr && dynamic_cast<TGroup*>(topView) == nullptr) return false;  // a menu runs
  // Uses the place and clip left by the last drawing pass, so this has to run after root->Draw. A
  // cursor that falls outside the clip is hidden.
  TPoint p = v->screenOrg + v->cursor;
  if (!v->clip.Contains(p)) return false;
  x = p.x;
  y = p.y;
  return true;
}

// The screen of a terminal too small to use: what it needs, word by word over the rows.
void DrawTooSmall() {
  const std::string text = kTvTooSmallText;
  int x = 0, y = 0;
  size_t i = 0;
  while (i < text.size() && y < cellsHeight) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    const int len = int(end - i);
    // A word moves to the next row only if something already stands on this one. A word wider than
    // the screen therefore starts at column 0 and is cut at the edge, instead of skipping rows for
    // ever.
    if (x > 0 && x + len > cellsWidth) {
      x = 0;
      ++y;
      if (y >= cellsHeight) break;
    }
    for (size_t k = i; k < end && x < cellsWidth; ++k, ++x)
      cells[size_t(y) * size_t(cellsWidth) + size_t(x)].Ch = uint8_t(text[k]);
    ++x;  // the blank
    i = end + 1;
  }
}

}  // namespace

void TvRedraw(bool force) {
  TScreenDriver* d = ScreenDriver();
  if (root == nullptr || d == nullptr) return;
  if (!dirty && !force) return;
  cellsWidth = d->Width();
  cellsHeight = d->Height();
  // Starts from default cells at the driver's present size, so nothing of the last picture or of
  // an earlier screen size remains.
  cells.assign(size_t(cellsWidth) * size_t(cellsHeight), TScreenCell{});
  dirty = false;
  if (TvScreenTooSmall()) {
    DrawTooSmall();
    d->Flush(cells, -1, -1, false);
    return;
  }
  root->screenOrg = root->origin;
  TRect r(root->origin, root->origin + root->size);
  r.Intersect(TRect(0, 0, cellsWidth, cellsHeight));
  root->clip = r;
  root->Draw();
  int cx = -1, cy = -1;
  bool visible = FocusedCursor(cx, cy);
  d->Flush(cells, cx, cy, visible);
  // Drawing must not leave the tree dirty; a view that asks for a redraw while drawing is
  // drawn again next time.
}
