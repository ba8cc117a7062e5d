/*
 * Draws the controls of a dialog and turns keys, mouse events and broadcasts into commands, edited
 * text and list positions. Buttons post commands through the event queue, and a modal dialog ends
 * when one of its closing commands comes back to it. Before its command goes out, a button
 * broadcasts cmRecordHistory, on which the history views save their input lines into lists shared
 * by id across dialogs. A history view runs a modal window over its input line and copies the
 * chosen text back. List views keep focused, topItem and their scroll bar in step through
 * FocusItem and SetRange.
 */
#include "platform/tv/dialogs.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace {

constexpr uint8_t kLineEnd = 0x0D;       // ends a line of a static text
constexpr uint8_t kLineFeed = 0x0A;      // skipped right after a line end
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kShadowLower = 0xDC;   // lower half block: the button's shadow on its row
constexpr uint8_t kShadowUpper = 0xDF;   // upper half block: the shadow under the button
constexpr uint8_t kScrolledLeft = 0x11;  // more text to the left of an input line
constexpr uint8_t kScrolledRight = 0x10;
constexpr uint8_t kHistorySideLeft = 0xDE;
constexpr uint8_t kHistoryArrow = 0x19;
constexpr uint8_t kHistorySideRight = 0xDD;
constexpr uint8_t kDivider = 0xB3;

constexpr size_t kHistoryMax = 20;  // texts kept per history list

// Built on first use, so it is ready even for a caller that runs during static initialisation. The
// texts outlive the dialogs that use them, until HistoryClearAll.
std::map<uint8_t, std::deque<std::string>>& Histories() {
  static std::map<uint8_t, std::deque<std::string>> h;
  return h;
}

}  // namespace

// ---- TDialog --------------------------------------------------------------------------------

TDialog::TDialog(const TRect& bounds, const std::string& aTitle) : TWindow(bounds, aTitle, 0) {
  flags = wfMove | wfClose;
  palette = wpGrayWindow;
}

// Maps the dialog's own indexes 1-32 to entries 32-63 of the application palette. The short
// palettes of the controls below index into this one: a button's first colour is 0x0A, the tenth
// entry here, 0x29, so application entry 41.
TPalette TDialog::GetPalette() const {
  static const char kGrayDialog[] =
      "\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F"
      "\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F";
  return TPalette(kGrayDialog, 32);
}

void TDialog::HandleEvent(TEvent& event) {
  // The window and its views go first. An Esc or Enter that one of them has cleared is no longer
  // evKeyDown in the switch below, so just the unused ones become cmCancel or cmDefault.
  TWindow::HandleEvent(event);
  switch (event.what) {
    case evKeyDown:
      if (event.keyDown.keyCode == kbEsc) {
        TEvent c;
        c.what = evCommand;
        c.message.command = cmCancel;
        ::PutEvent(c);
        ClearEvent(event);
      } else if (event.keyDown.keyCode == kbEnter) {
        TEvent c;
        c.what = evBroadcast;
        // Answered by the default button in TButton::HandleEvent, which presses itself unless it
        // is disabled.
        c.message.command = cmDefault;
        ::PutEvent(c);
        ClearEvent(event);
      }
      break;
    case evCommand:
      switch (event.message.command) {
        case cmOK:
        case cmCancel:
        case cmYes:
        case cmNo:
          // A dialog that is not modal leaves these commands uncleared for whoever handles them
          // further up.
          if (state & sfModal) {
            EndModal(event.message.command);
            ClearEvent(event);
          }
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

bool TDialog::Valid(uint16_t command) {
  // Cancelling must work even while a view holds input it would refuse, so the views are not
  // asked.
  if (command == cmCancel) return true;
  return TGroup::Valid(command);
}

// ---- TButton --------------------------------------------------------------------------------

TButton::TButton(const TRect& bounds, const std::string& aTitle, uint16_t aCommand, uint8_t aFlags)
    : TView(bounds), title(aTitle), command(aCommand), flags(aFlags), amDefault((aFlags & bfDefault) != 0) {
  // Pre- and post-processing let the button see its shortcut while another view has the focus; the
  // broadcast mask is needed for cmDefault.
  options |= ofSelectable | ofFirstClick | ofPreProcess | ofPostProcess;
  eventMask |= evBroadcast;
}

TPalette TButton::GetPalette() const { return TPalette("\x0A\x0B\x0C\x0D\x0E\x0F", 6); }

void TButton::Draw() { DrawState(false); }

void TButton::DrawState(bool down) {
  // Colour indexes: 1 normal, 2 default, 3 focused, 4 disabled, 5 hot letter, 6 shadow.
  uint8_t face;
  if (state & sfDisabled)
    face = 4;
  else if (state & sfSelected)
    face = 3;
  else if (amDefault)
    face = 2;
  else
    face = 1;
  // The low byte colours the plain text, the high byte the letter between tildes.
  const TAttrPair text = GetColor(uint16_t(face | (5 << 8)));
  const uint8_t shadow = MapColor(6);
  // The last column belongs to the shadow. On a button 10 wide the face has 9 columns, and a
  // 4-letter title starts at (9 - 4) / 2 = 2.
  const int faceWidth = std::max(0, size.x - 1);
  TDrawBuffer row0;
  TDrawBuffer row1;
  row1.MoveChar(0, ' ', shadow, size.x);
  // Pressed, the face moves one column right, over the place of the shadow, and the half blocks
  // are left out. This gives the impression of the button going down.
  const int shift = down ? 1 : 0;
  row0.MoveChar(0, ' ', shadow, size.x);
  row0.MoveChar(shift, ' ', uint8_t(text & 0xFF), faceWidth);
  int len = CStrLen(title);
  int x = (flags & bfLeftJust) ? 1 : std::max(0, (faceWidth - len) / 2);
  // A disabled button shows no shortcut colour, so the tildes are removed by hand and the title is
  // written in one attribute.
  if (state & sfDisabled) {
    std::string plain;
    for (char c : title)
      if (c != '~') plain += c;
    row0.MoveStr(shift + x, plain.substr(0, size_t(faceWidth)), uint8_t(text & 0xFF));
  } else {
    TDrawBuffer label;
    label.MoveCStr(0, title, text);
    for (int i = 0; i < len && x + i < faceWidth; ++i)
      row0.MoveChar(shift + x + i, label.Char(i), label.Attr(i), 1);
  }
  if (!down) {
    row0.MoveChar(size.x - 1, kShadowLower, shadow, 1);
    row1.MoveChar(1, kShadowUpper, shadow, size.x - 1);
  }
  WriteLine(0, 0, size.x, 1, row0);
  if (size.y > 1) WriteLine(0, 1, size.x, 1, row1);
  for (int y = 2; y < size.y; ++y) WriteLine(0, y, size.x, 1, row1);
}

void TButton::SetState(uint16_t aState, bool enable) {
  TView::SetState(aState, enable);
  if (aState & (sfSelected | sfActive)) DrawView();
}

void TButton::Press() {
  // Message delivers at once, while PutEvent below queues. The history views have therefore saved
  // their input lines before the command can close the dialog.
  Message(owner, evBroadcast, cmRecordHistory, nullptr);
  if (flags & bfBroadcast) {
    Message(owner, evBroadcast, command, this);
  } else {
    TEvent e;
    e.what = evCommand;
    e.message.command = command;
    e.message.infoPtr = this;
    ::PutEvent(e);
  }
}

void TButton::HandleEvent(TEvent& event) {
  TView::HandleEvent(event);
  switch (event.what) {
    case evMouseDown: {
      if (state & sfDisabled) break;
      // Held down while the mouse is over the face; pressed when it comes up there.
      TEvent e = event;
      bool over = MouseInView(e.mouse.where);
      DrawState(over);
      while (MouseEvent(e, evMouseMove)) over = MouseInView(e.mouse.where);
      if (e.what == evMouseUp) over = MouseInView(e.mouse.where);
      // Draws the raised state again before the press, whether or not the mouse came up over the
      // face.
      DrawView();
      if (over) Press();
      ClearEvent(event);
      break;
    }
    case evKeyDown: {
      const uint16_t key = event.keyDown.keyCode;
      const char c = HotKey(title);
      // Alt with the letter works in any phase. The bare letter counts just in the post-process
      // phase, after the focused view has had its chance; otherwise typing into an input line
      // would press buttons.
      const bool hot = c != 0 && (key == GetAltCode(c) ||
                                  (owner != nullptr && owner->phase == phPostProcess &&
                                   UpCase437(event.keyDown.charCode()) == uint8_t(c) &&
                                   event.keyDown.charCode() != 0));
      const bool focusedPress = (state & sfFocused) && (event.keyDown.charCode() == ' ' || key == kbEnter);
      if ((hot || focusedPress) && !(state & sfDisabled)) {
        Press();
        ClearEvent(event);
      }
      break;
    }
    case evBroadcast:
      if (event.message.command == cmDefault && amDefault && !(state & sfDisabled)) {
        Press();
        ClearEvent(event);
      }
      break;
    default:
      break;
  }
}

// ---- TStaticText ----------------------------------------------------------------------------

std::vector<TTextLine> LayoutStaticText(const std::string& text, int width) {
  std::vector<TTextLine> lines;
  // Without this a zero width would never use up any text in the wrapping loop.
  if (width <= 0) return lines;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // One line of the text, up to the next line end; a centring byte at its start.
    bool centre = false;
    if (uint8_t(text[i]) == kCentreChar) {
      centre = true;
      ++i;
    }
    size_t end = i;
    while (end < n && uint8_t(text[end]) != kLineEnd) ++end;
    std::string rest = text.substr(i, end - i);
    // The loop runs at least once, so an empty line in the text still gives an empty line of
    // output. For continued lines the blanks at the break are dropped first, and a rest of nothing
    // but blanks adds no line.
    bool first = true;
    do {
      if (!first) {
        size_t skip = rest.find_first_not_of(char(kBlank));
        rest = skip == std::string::npos ? std::string() : rest.substr(skip);
        if (rest.empty()) break;
      }
      first = false;
      std::string line;
      if (int(rest.size()) <= width) {
        line = rest;
        rest.clear();
      } else {
        // The last blank at which the line still fits (a blank right after `width` characters
        // lets all of them stay); a word longer than the line is cut.
        size_t cut = std::string::npos;
        // Runs from width down to 1. With width 5 and "hello world" the blank at index 5 is found
        // at once, giving "hello" and "world". rest[width] exists because rest is longer than
        // width here, and index 0 is left out because a cut there would give an empty line.
        for (size_t k = size_t(width) + 1; k-- > 1;)
          if (uint8_t(rest[k]) == kBlank) {
            cut = k;
            break;
          }
        if (cut != std::string::npos) {
          line = rest.substr(0, cut);
          rest = rest.substr(cut + 1);
          while (!line.empty() && uint8_t(line.back()) == kBlank) line.pop_back();
        } else {
          line = rest.substr(0, size_t(width));
          rest = rest.substr(size_t(width));
        }
      }
      // Each wrapped piece is centred by itself: 3 characters in a width of 10 are indented by 3.
      int indent = centre ? (width - int(line.size())) / 2 : 0;
      lines.push_back({std::max(0, indent), line});
    } while (!rest.empty());
    i = end;
    if (i < n) {
      // CR LF counts as one line end. One at the very end of the text adds no empty line, since
      // the outer loop then stops.
      ++i;  // the line end
      if (i < n && uint8_t(text[i]) == kLineFeed) ++i;
    }
  }
  return lines;
}

TStaticText::TStaticText(const TRect& bounds, const std::string& aText) : TView(bounds), text(aText) {}

TPalette TStaticText::GetPalette() const { return TPalette("\x06", 1); }

std::string TStaticText::GetText() { return text; }

void TStaticText::Draw() {
  const uint8_t attr = MapColor(1);
  // Laid out again at each draw, so a changed text or size needs no other update. Lines below the
  // view are not shown, and rows below the text are blanked.
  std::vector<TTextLine> lines = LayoutStaticText(GetText(), size.x);
  for (int y = 0; y < size.y; ++y) {
    TDrawBuffer b;
    b.MoveChar(0, ' ', attr, size.x);
    if (y < int(lines.size())) b.MoveStr(lines[size_t(y)].indent, lines[size_t(y)].text, attr);
    WriteLine(0, y, size.x, 1, b);
  }
}

// ---- TLabel ---------------------------------------------------------------------------------

TLabel::TLabel(const TRect& bounds, const std::string& aText, TView* aLink)
    : TStaticText(bounds, aText), link(aLink) {
  options |= ofPreProcess | ofPostProcess;
  eventMask |= evBroadcast;
}

TPalette TLabel::GetPalette() const { return TPalette("\x07\x08\x09\x09", 4); }

void TLabel::Draw() {
  // Low byte text, high byte shortcut letter: lit uses indexes 2 and 4, unlit 1 and 3.
  const TAttrPair colors = light ? GetColor(0x0402) : GetColor(0x0301);
  TDrawBuffer b;
  b.MoveChar(0, ' ', uint8_t(colors & 0xFF), size.x);
  b.MoveCStr(1, text, colors);
  WriteLine(0, 0, size.x, 1, b);
}

void TLabel::HandleEvent(TEvent& event) {
  TStaticText::HandleEvent(event);
  if (event.what == evMouseDown) {
    // A click on the label of a disabled view moves no focus, yet it is used up.
    if (link != nullptr && !(link->state & sfDisabled)) link->Focus();
    ClearEvent(event);
  } else if (event.what == evKeyDown) {
    const char c = HotKey(text);
    if (c == 0 || link == nullptr) return;
    const bool hit = event.keyDown.keyCode == GetAltCode(c) ||
                     (owner != nullptr && owner->phase == phPostProcess &&
                      event.keyDown.charCode() != 0 &&
                      UpCase437(event.keyDown.charCode()) == uint8_t(c));
    if (hit) {
      link->Focus();
      ClearEvent(event);
    }
  } else if (event.what == evBroadcast &&
             (event.message.command == cmReceivedFocus || event.message.command == cmReleasedFocus)) {
    // Reads the state of the link instead of the sender of the broadcast, so any focus change in
    // the dialog brings the label up to date. It redraws just when the answer differs.
    bool now = link != nullptr && (link->state & sfFocused);
    if (now != light) {
      light = now;
      DrawView();
    }
  }
}

// ---- TInputLine -----------------------------------------------------------------------------

TInputLine::TInputLine(const TRect& bounds, int aMaxLen) : TView(bounds), maxLen(std::max(0, aMaxLen)) {
  state |= sfCursorVis;
  options |= ofSelectable | ofFirstClick;
}

TPalette TInputLine::GetPalette() const { return TPalette("\x13\x13\x14\x15", 4); }

bool TInputLine::CanScroll(int delta) const {
  if (delta < 0) return firstPos > 0;
  return int(data.size()) - firstPos + 2 > size.x;
}

void TInputLine::Draw() {
  const uint8_t normal = MapColor((state & sfFocused) ? 2 : 1);
  const uint8_t selected = MapColor(3);
  const uint8_t arrows = MapColor(4);
  TDrawBuffer b;
  b.MoveChar(0, ' ', normal, size.x);
  const int visible = std::max(0, size.x - 2);
  std::string shown = firstPos < int(data.size()) ? data.substr(size_t(firstPos), size_t(visible)) : "";
  b.MoveStr(1, shown, normal);
  if (CanScroll(1)) b.MoveChar(size.x - 1, kScrolledRight, arrows, 1);
  if (state & sfFocused) {
    if (CanScroll(-1)) b.MoveChar(0, kScrolledLeft, arrows, 1);
    // Selection clipped to the visible part, in text columns. With firstPos 5 and a selection from
    // 3 to 9 this gives 0 to 4, drawn in screen columns 1 to 4 because column 0 holds the left
    // arrow.
    int l = std::max(selStart - firstPos, 0);
    int r = std::min(selEnd - firstPos, visible);
    for (int x = l; x < r; ++x) b.PutAttribute(x + 1, selected);
  }
  WriteLine(0, 0, size.x, size.y, b);
  cursor = {curPos - firstPos + 1, 0};
}

void TInputLine::AdjustView() {
  const int visible = std::max(1, size.x - 2);
  if (curPos < firstPos) firstPos = curPos;
  // Scrolls just far enough to show the cursor: with 8 visible characters, curPos 8 and firstPos
  // 0, firstPos becomes 1. The edit keys call this after changing curPos, which they do not check
  // against the view themselves.
  if (curPos - firstPos >= visible) firstPos = curPos - visible + 1;
  firstPos = std::max(0, std::min(firstPos, int(data.size())));
  DrawView();
}

void TInputLine::SelectAll(bool enable) {
  selStart = 0;
  selEnd = enable ? int(data.size()) : 0;
  curPos = selEnd;
  firstPos = std::max(0, curPos - size.x + 2);
  DrawView();
}

// Removes the selected text and puts the cursor where it began. Without a selection the text and
// curPos stay as they are, so typing can call this unconditionally.
void TInputLine::DeleteSelect() {
  if (selStart < selEnd) {
    data.erase(size_t(selStart), size_t(selEnd - selStart));
    curPos = selStart;
  }
  selStart = selEnd = 0;
}

void TInputLine::SetState(uint16_t aState, bool enable) {
  TView::SetState(aState, enable);
  // Gaining the selection marks the whole text, so the first key typed replaces it. Losing it
  // clears the mark and returns to the start of the text. A change of sfActive does the same for
  // the line selected at that moment.
  if (aState == sfSelected || (aState == sfActive && (state & sfSelected))) SelectAll(enable);
  if (aState & sfFocused) DrawView();
}

void TInputLine::HandleEvent(TEvent& event) {
  TView::HandleEvent(event);
  if (!(state & sfSelected)) return;
  if (event.what == evMouseDown) {
    if (event.mouse.eventFlags & meDoubleClick) {
      SelectAll(true);
    } else {
      TPoint m = MakeLocal(event.mouse.where);
      // Text begins in column 1, hence the -1. The clamp puts a click to the right of the text
      // behind its last character.
      curPos = std::clamp(m.x - 1 + firstPos, 0, int(data.size()));
      selStart = selEnd = 0;
      AdjustView();
    }
    ClearEvent(event);
    return;
  }
  if (event.what != evKeyDown) return;
  const uint16_t key = event.keyDown.keyCode;
  const uint8_t ch = event.keyDown.charCode();
  bool handled = true;
  switch (key) {
    case kbLeft:
      if (curPos > 0) --curPos;
      selStart = selEnd = 0;
      break;
    case kbRight:
      if (curPos < int(data.size())) ++curPos;
      selStart = selEnd = 0;
      break;
    case kbHome:
      curPos = 0;
      selStart = selEnd = 0;
      break;
    case kbEnd:
      curPos = int(data.size());
      selStart = selEnd = 0;
      break;
    case kbBack:
      if (selStart < selEnd)
        DeleteSelect();
      else if (curPos > 0) {
        data.erase(size_t(curPos - 1), 1);
        --curPos;
      }
      break;
    case kbDel:
      if (selStart < selEnd)
        DeleteSelect();
      else if (curPos < int(data.size()))
        data.erase(size_t(curPos), 1);
      break;
    case kbIns:
      SetState(sfCursorIns, !(state & sfCursorIns));
      break;
    default:
      // Accepts printable bytes, including those above 0x7F. The comparison of high bytes also
      // keeps out other codes from the Backspace key. Keys that are not handled stay in the event
      // for the dialog, such as Enter for the default button.
      if (ch >= 0x20 && ch != 0x7F && (key & 0xFF00) != (kbBack & 0xFF00) && key != kbEnter && key != kbTab &&
          key != kbEsc) {
        DeleteSelect();
        // Overwriting erases before the length check, so it also works in a full line: with maxLen
        // 3, "abc" and the cursor on b, typing x gives "axc". In insert mode a full line drops the
        // character but still uses up the key.
        if (state & sfCursorIns) {
          if (curPos < int(data.size())) data.erase(size_t(curPos), 1);
        }
        if (int(data.size()) < maxLen) {
          data.insert(data.begin() + curPos, char(ch));
          ++curPos;
        }
      } else {
        handled = false;
      }
      break;
  }
  if (handled) {
    AdjustView();
    ClearEvent(event);
  }
}

size_t TInputLine::DataSize() { return size_t(maxLen) + 1; }

// Writes a length byte, then the text padded with zeros, so rec needs the maxLen + 1 bytes that
// DataSize reports. With maxLen 5, "ab" becomes 2, a, b, 0, 0, 0. The length byte limits the text
// to 255 characters.
void TInputLine::GetData(void* rec) {
  auto* p = static_cast<uint8_t*>(rec);
  size_t n = std::min(data.size(), size_t(std::min(maxLen, 255)));
  p[0] = uint8_t(n);
  std::memcpy(p + 1, data.data(), n);
  if (size_t(maxLen) > n) std::memset(p + 1 + n, 0, size_t(maxLen) - n);
}

void TInputLine::SetData(const void* rec) {
  auto* p = static_cast<const uint8_t*>(rec);
  // The stored length is cut to maxLen, so a record saved from a longer line still fits this one.
  size_t n = std::min<size_t>(p[0], size_t(maxLen));
  data.assign(reinterpret_cast<const char*>(p + 1), n);
  SelectAll(true);
}

void TInputLine::SetText(const std::string& text) {
  data = text.substr(0, size_t(maxLen));
  SelectAll(true);
}

// ---- history lists --------------------------------------------------------------------------

void HistoryAdd(uint8_t id, const std::string& text) {
  if (text.empty()) return;
  auto& list = Histories()[id];
  // Removing the text before adding it moves a repeated entry to the front instead of listing it
  // twice: adding B to A, B gives B, A. At the limit the oldest text is dropped.
  std::erase(list, text);
  list.push_front(text);
  while (list.size() > kHistoryMax) list.pop_back();
}

int HistoryCount(uint8_t id) {
  // Uses find, not the index operator, which would create an empty list for an id that was just
  // asked about.
  auto it = Histories().find(id);
  return it == Histories().end() ? 0 : int(it->second.size());
}

// Index 0 is the newest text. An unknown id or an index out of range gives an empty string, so the
// list can draw without checking first.
std::string HistoryStr(uint8_t id, int index) {
  auto it = Histories().find(id);
  if (it == Histories().end() || index < 0 || index >= int(it->second.size())) return "";
  return it->second[size_t(index)];
}

void HistoryClearAll() { Histories().clear(); }

namespace {

// The list of a history window: the texts of one history list, newest first.
class THistoryViewer : public TListViewer {
 public:
  THistoryViewer(const TRect& bounds, TScrollBar* bar, uint8_t id)
      : TListViewer(bounds, 1, nullptr, bar), id_(id) {
    SetRange(HistoryCount(id));
    if (range > 0) FocusItem(0);
  }
  TPalette GetPalette() const override { return TPalette("\x06\x07\x07\x08", 4); }
  std::string GetText(int item, int) override { return HistoryStr(id_, item); }
  void HandleEvent(TEvent& event) override {
    // Handled before the base class, which would turn the double click into a cmListItemSelected
    // broadcast and leave the window open. EndModal supplies the result that OpenList gets from
    // ExecView.
    if ((event.what == evMouseDown && (event.mouse.eventFlags & meDoubleClick)) ||
        (event.what == evKeyDown && event.keyDown.keyCode == kbEnter)) {
      EndModal(cmOK);
      ClearEvent(event);
      return;
    }
    if (event.what == evKeyDown && event.keyDown.keyCode == kbEsc) {
      EndModal(cmCancel);
      ClearEvent(event);
      return;
    }
    TListViewer::HandleEvent(event);
  }

 private:
  uint8_t id_;
};

class THistoryWindow : public TWindow {
 public:
  THistoryWindow(const TRect& bounds, uint8_t id) : TWindow(bounds, "", 0) {
    flags = wfClose;
    TRect r = GetExtent();
    // The bar lies on the right edge of the frame, between the corners. It must exist before the
    // viewer, whose constructor sets its parameters. In a window of 20 by 8 the bar is
    // (19,1)-(20,7) and the list (1,1)-(19,7).
    auto* bar = new TScrollBar(TRect(r.b.x - 1, 1, r.b.x, r.b.y - 1));
    Insert(bar);
    viewer = new THistoryViewer(TRect(1, 1, r.b.x - 1, r.b.y - 1), bar, id);
    Insert(viewer);
  }
  // Frame, scroll bar and list in the dialog's colours: the list like an input line.
  TPalette GetPalette() const override { return TPalette("\x01\x02\x03\x18\x19\x13\x14\x1D", 8); }
  void HandleEvent(TEvent& event) override {
    // A click outside closes the list like Esc, and must be caught before the window handles the
    // event.
    if (event.what == evMouseDown && !MouseInView(event.mouse.where)) {
      EndModal(cmCancel);
      ClearEvent(event);
      return;
    }
    TWindow::HandleEvent(event);
  }
  THistoryViewer* viewer;
};

}  // namespace

// ---- THistory -------------------------------------------------------------------------------

THistory::THistory(const TRect& bounds, TInputLine* aLink, uint8_t aHistoryId)
    : TView(bounds), link(aLink), historyId(aHistoryId) {
  // Post-processing lets the Down key arrive here after the focused input line has left it unused.
  options |= ofPostProcess;
  eventMask |= evBroadcast;
}

TPalette THistory::GetPalette() const { return TPalette("\x16\x17", 2); }

void THistory::Draw() {
  const uint8_t arrow = MapColor(1);
  const uint8_t sides = MapColor(2);
  TDrawBuffer b;
  b.MoveChar(0, ' ', sides, size.x);
  b.MoveChar(0, kHistorySideLeft, sides, 1);
  b.MoveChar(1, kHistoryArrow, arrow, 1);
  b.MoveChar(2, kHistorySideRight, sides, 1);
  WriteLine(0, 0, size.x, size.y, b);
}

void THistory::RecordHistory(const std::string& s) { HistoryAdd(historyId, s); }

// Returns the command that closed the list; chosen is set just for cmOK with a non-empty list.
// cmCancel also stands for a missing owner or link and for too little room.
uint16_t THistory::OpenList(std::string& chosen) {
  if (owner == nullptr || link == nullptr) return cmCancel;
  // The present text is saved first, so it heads the list and is not lost when another is chosen.
  RecordHistory(link->data);
  TRect r = link->GetBounds();
  // One column and row more on each side for the frame, then down for the list. A link at
  // (10,5)-(30,6) with a history view 3 wide gives (9,4)-(34,13), so the first entry lies on the
  // row of the input line. The owner's area may cut this smaller.
  r.a.x -= 1;
  r.b.x += 1 + size.x;
  r.a.y -= 1;
  r.b.y += 7;
  r.Intersect(owner->GetExtent());
  if (r.Width() < 4 || r.Height() < 3) return cmCancel;
  auto* w = new THistoryWindow(r, historyId);
  uint16_t c = owner->ExecView(w);
  // The focused index must be read before the window is deleted, since the viewer goes with it.
  if (c == cmOK && w->viewer->range > 0) chosen = HistoryStr(historyId, w->viewer->focused);
  delete w;
  return c;
}

void THistory::HandleEvent(TEvent& event) {
  TView::HandleEvent(event);
  if (link == nullptr) return;
  const bool open = event.what == evMouseDown ||
                    (event.what == evKeyDown && event.keyDown.keyCode == kbDown &&
                     (link->state & sfFocused));
  if (open) {
    // Focus can fail, for instance when the present view will not let go. The list is then not
    // opened, but the event is used up.
    if (!link->Focus()) {
      ClearEvent(event);
      return;
    }
    ClearEvent(event);
    std::string chosen;
    if (OpenList(chosen) == cmOK && !chosen.empty()) link->SetText(chosen);
    link->SelectAll(true);
    link->DrawView();
    return;
  }
  // Saves the text when the link loses the focus or when a button is about to send its command.
  // The second case matters because a button pressed by shortcut leaves the focus in the input
  // line.
  if (event.what == evBroadcast) {
    if ((event.message.command == cmReleasedFocus && event.message.infoPtr == link) ||
        event.message.command == cmRecordHistory)
      RecordHistory(link->data);
  }
}

// ---- TListViewer ----------------------------------------------------------------------------

TListViewer::TListViewer(const TRect& bounds, int aNumCols, TScrollBar* aHScrollBar,
                         TScrollBar* aVScrollBar)
    : TView(bounds), hScrollBar(aHScrollBar), vScrollBar(aVScrollBar), numCols(std::max(1, aNumCols)) {
  options |= ofSelectable | ofFirstClick;
  eventMask |= evBroadcast;
  if (vScrollBar != nullptr) {
    // Paging in a single column keeps one line in common with the page before: 8 rows give a step
    // of 7. Three columns of 8 rows step by the full 24.
    int pg = numCols == 1 ? size.y - 1 : size.y * numCols;
    vScrollBar->SetParams(0, 0, 0, std::max(1, pg), 1);
  }
  if (hScrollBar != nullptr) hScrollBar->SetParams(0, 0, 0, std::max(1, size.x / numCols), 1);
  SetCursor(1, 0);
}

TPalette TListViewer::GetPalette() const { return TPalette("\x1A\x1B\x1C\x1D", 4); }

int TListViewer::ColumnWidth() const { return std::max(1, size.x / numCols); }

// Items run down each column, then on to the next. With 5 rows, 3 columns and topItem 0, item 13
// is in column 2, row 3. False means the item is out of view, and x and y are left untouched.
bool TListViewer::ItemPlace(int item, int& x, int& y) const {
  if (item < topItem || size.y <= 0) return false;
  int rel = item - topItem;
  int col = rel / size.y;
  if (col >= numCols) return false;
  x = col * ColumnWidth();
  y = rel % size.y;
  return true;
}

std::string TListViewer::GetText(int, int) { return ""; }

void TListViewer::Draw() {
  // Colour indexes: 1 normal, 2 focused, 3 selected, 4 divider.
  const bool active = (state & sfFocused) != 0;
  const uint8_t normal = MapColor(1);
  const uint8_t focusedAttr = MapColor(2);
  const uint8_t selectedAttr = MapColor(3);
  const uint8_t divider = MapColor(4);
  const int colWidth = ColumnWidth();
  for (int y = 0; y < size.y; ++y) {
    TDrawBuffer b;
    b.MoveChar(0, ' ', normal, size.x);
    for (int col = 0; col < numCols; ++col) {
      const int item = topItem + col * size.y + y;
      const int x = col * colWidth;
      // The last column takes the columns left over by the division: 20 wide in 3 columns gives 6,
      // 6 and 8. The others give up their last cell to the divider.
      const int width = col == numCols - 1 ? size.x - x : colWidth;
      uint8_t attr = normal;
      // The focused item uses the focus colour just while the list has the focus; otherwise it
      // looks selected, so the position stays visible.
      if (item < range) {
        if (item == focused)
          attr = active ? focusedAttr : selectedAttr;
        else if (IsSelected(item))
          attr = selectedAttr;
        b.MoveChar(x, ' ', attr, col == numCols - 1 ? width : width - 1);
        std::string t = GetText(item, width - 1);
        if (int(t.size()) > width - 2) t.resize(size_t(std::max(0, width - 2)));
        b.MoveStr(x + 1, t, attr);
      }
      if (col < numCols - 1) b.MoveChar(x + colWidth - 1, kDivider, divider, 1);
    }
    WriteLine(0, y, size.x, 1, b);
  }
}

// Moves the focus without checking item against range; FocusItemNum is the checked way in. The
// view scrolls just when the item lies outside the page shown.
void TListViewer::FocusItem(int item) {
  focused = item;
  const int page = size.y * numCols;
  if (item < topItem) {
    topItem = numCols == 1 ? item : item - item % std::max(1, size.y);
  } else if (page > 0 && item >= topItem + page) {
    // One column puts the item on the bottom row: 5 rows and item 7 give topItem 3. Several
    // columns scroll by whole columns and put it in the last: 5 rows, 3 columns and item 17 give
    // 17 - 2 - 10 = 5.
    topItem = numCols == 1 ? item - size.y + 1 : item - item % size.y - size.y * (numCols - 1);
  }
  topItem = std::max(0, topItem);
  int x = 0, y = 0;
  if (ItemPlace(item, x, y)) SetCursor(x + 1, y);
  // focused is already set, so if the bar answers with cmScrollBarChanged, FocusItemNum finds
  // nothing to change and the exchange ends.
  if (vScrollBar != nullptr) vScrollBar->SetValue(item);
  DrawView();
}

// Positions outside the list go to the nearest end, so the key and wheel code can add steps
// without checking. Does nothing for an empty list or an unchanged item.
void TListViewer::FocusItemNum(int item) {
  if (range <= 0) return;
  item = std::clamp(item, 0, range - 1);
  if (item != focused) FocusItem(item);
}

void TListViewer::SelectItem(int) { Message(owner, evBroadcast, cmListItemSelected, this); }

void TListViewer::SetRange(int aRange) {
  range = std::max(0, aRange);
  // Corrected before the bar gets its new values: shrinking from 10 items to 4 with item 9 focused
  // moves the focus to 3. An empty list keeps 0 as its position.
  if (focused >= range) focused = range > 0 ? range - 1 : 0;
  if (topItem >= range) topItem = 0;
  if (vScrollBar != nullptr) vScrollBar->SetParams(focused, 0, std::max(0, range - 1), vScrollBar->pgStep, vScrollBar->arStep);
  DrawView();
}

void TListViewer::SetState(uint16_t aState, bool enable) {
  TView::SetState(aState, enable);
  if (aState & (sfSelected | sfActive | sfFocused)) DrawView();
}

void TListViewer::ChangeBounds(const TRect& bounds) {
  TView::ChangeBounds(bounds);
  // The page step depends on the height, so it is worked out again by the constructor's rule.
  if (vScrollBar != nullptr) vScrollBar->SetStep(std::max(1, numCols == 1 ? size.y - 1 : size.y * numCols), 1);
}

void TListViewer::HandleEvent(TEvent& event) {
  TView::HandleEvent(event);
  if (event.what == evMouseWheel) {
    if (range > 0) FocusItemNum(focused + event.mouse.wheel * (numCols == 1 ? kWheelItems : size.y));
    ClearEvent(event);
    return;
  }
  if (event.what == evMouseDown) {
    TPoint m = MakeLocal(event.mouse.where);
    const int colWidth = ColumnWidth();
    // The leftover cells on the right belong to the last column: in 20 wide with 3 columns of 6, x
    // 19 divides to 3 and is brought back to 2.
    int col = std::min(m.x / colWidth, numCols - 1);
    int item = topItem + col * size.y + m.y;
    // A click below the last item changes nothing but is still used up.
    if (item < range) {
      FocusItemNum(item);
      if (event.mouse.eventFlags & meDoubleClick) SelectItem(focused);
    }
    ClearEvent(event);
    return;
  }
  if (event.what == evKeyDown) {
    if (range <= 0) return;
    const int page = size.y * numCols;
    int to = focused;
    switch (event.keyDown.keyCode) {
      case kbUp: to = focused - 1; break;
      case kbDown: to = focused + 1; break;
      // With one column, Left and Right are left in the event for other views.
      case kbLeft: if (numCols == 1) return; to = focused - size.y; break;
      case kbRight: if (numCols == 1) return; to = focused + size.y; break;
      case kbPgUp: to = focused - page; break;
      case kbPgDn: to = focused + page; break;
      // Home and End move within the page shown; Ctrl-PgUp and Ctrl-PgDn go to the ends of the
      // list.
      case kbHome: to = topItem; break;
      case kbEnd: to = topItem + page - 1; break;
      case kbCtrlPgUp: to = 0; break;
      case kbCtrlPgDn: to = range - 1; break;
      default:
        if (event.keyDown.charCode() == ' ') {
          SelectItem(focused);
          ClearEvent(event);
        }
        return;
    }
    FocusItemNum(to);
    ClearEvent(event);
    return;
  }
  if (event.what == evBroadcast && event.message.command == cmScrollBarChanged &&
      vScrollBar != nullptr && event.message.infoPtr == vScrollBar) {
    FocusItemNum(vScrollBar->value);
  }
}

// ---- TListBox -------------------------------------------------------------------------------

TListBox::TListBox(const TRect& bounds, int aNumCols, TScrollBar* aScrollBar)
    : TListViewer(bounds, aNumCols, nullptr, aScrollBar) {
  SetRange(0);
}

TListBox::~TListBox() { delete items; }

// Takes ownership of aList and deletes the list before it. Passing the same list again keeps it
// and reads its count anew, which is how a caller shows items added since.
void TListBox::NewList(TCollection* aList) {
  if (items != aList) delete items;
  items = aList;
  focused = 0;
  topItem = 0;
  SetRange(items != nullptr ? int(items->Count()) : 0);
  // FocusItem and not FocusItemNum, which would do nothing because focused is already 0.
  if (range > 0) FocusItem(0);
  DrawView();
}

std::string TListBox::GetText(int item, int) {
  if (items == nullptr || item < 0 || size_t(item) >= items->Count()) return "";
  // The items must be std::string objects, since the collection stores plain pointers and nothing
  // here can check the type.
  auto* s = static_cast<std::string*>(items->At(size_t(item)));
  return s != nullptr ? *s : std::string();
}

size_t TListBox::DataSize() { return sizeof(TListBoxRec); }

// The record carries the list pointer itself, not a copy, and the list box still owns it. Giving
// the same record back to SetData is fine, because NewList does not delete a list that it is
// handed again.
void TListBox::GetData(void* rec) {
  TListBoxRec r;
  r.items = items;
  r.selection = uint16_t(focused);
  std::memcpy(rec, &r, sizeof r);
}

void TListBox::SetData(const void* rec) {
  TListBoxRec r;
  std::memcpy(&r, rec, sizeof r);
  NewList(r.items);
  // Runs after NewList has set the range, so a selection past the end of a shorter list goes to
  // its last item.
  if (range > 0) FocusItemNum(r.selection);
}
