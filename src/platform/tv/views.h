// The text-mode framework's core: geometry, events, palettes, views and groups.
//
//   TPoint, TRect         screen geometry (a rectangle excludes its right column and bottom row)
//   TEvent, ev*           key, mouse, command and broadcast events
//   cm*, hc*, sf*, of*    command numbers, help contexts, view states and options
//   TPalette, TDrawBuffer colour mapping through the owners' palettes; one row of cells
//   TView                 a rectangle of the screen that draws itself and handles events
//   TGroup                views in a view: focus, selection, event routing, modal ExecView
//   TFrame, TScrollBar    the window frame with title and close icon; a scroll bar
//   TWindow               a framed, movable group with a shadow
//   PutEvent, ClearEvent, Message, TvGetEvent   the event queue and messages between views
//   TvRedraw              puts the whole view tree on the screen driver
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/keys.h"  // the BIOS key codes kb*
#include "platform/screen/screen.h"

// ---- geometry -------------------------------------------------------------------------------

struct TPoint {
  int x = 0;
  int y = 0;
  bool operator==(const TPoint&) const = default;
  TPoint operator+(const TPoint& o) const { return {x + o.x, y + o.y}; }
  TPoint operator-(const TPoint& o) const { return {x - o.x, y - o.y}; }
};

struct TRect {
  TPoint a;  // top left, inside
  TPoint b;  // bottom right, outside
  TRect() = default;
  TRect(int ax, int ay, int bx, int by) : a{ax, ay}, b{bx, by} {}
  TRect(TPoint pa, TPoint pb) : a(pa), b(pb) {}
  bool operator==(const TRect&) const = default;
  void Move(int dx, int dy);
  void Grow(int dx, int dy);
  void Intersect(const TRect& r);
  bool Contains(const TPoint& p) const;
  bool Empty() const { return a.x >= b.x || a.y >= b.y; }
  int Width() const { return b.x - a.x; }
  int Height() const { return b.y - a.y; }
};

// ---- hot keys -------------------------------------------------------------------------------

// The Alt code of a hot letter (0 when it has none) and the letter of an Alt code (0 if none).
uint16_t GetAltCode(char c);
char GetAltChar(uint16_t keyCode);
// The hot letter of a text with a ~marked~ part: the first marked character, upper-cased.
char HotKey(const std::string& text);
// Length of a text without its tildes.
int CStrLen(const std::string& text);
// A CP437 character in upper case (a-z and the umlauts).
uint8_t UpCase437(uint8_t c);

// ---- events ---------------------------------------------------------------------------------

constexpr uint16_t evNothing = 0x0000;
constexpr uint16_t evMouseDown = 0x0001;
constexpr uint16_t evMouseUp = 0x0002;
constexpr uint16_t evMouseMove = 0x0004;
constexpr uint16_t evMouseAuto = 0x0008;
constexpr uint16_t evKeyDown = 0x0010;
constexpr uint16_t evMouseWheel = 0x0020;  // mouse.wheel: -1 up, +1 down
constexpr uint16_t evCommand = 0x0100;
constexpr uint16_t evBroadcast = 0x0200;
constexpr uint16_t evMouse = 0x002F;
constexpr uint16_t evKeyboard = 0x0010;
constexpr uint16_t evMessage = 0xFF00;
// Events that go along the chain of selected views; positional ones go to the view under the
// mouse; the rest (broadcasts) to every view.
constexpr uint16_t focusedEvents = evKeyboard | evCommand;
constexpr uint16_t positionalEvents = evMouse;

constexpr uint8_t mbLeftButton = 0x01;
constexpr uint8_t mbRightButton = 0x02;
constexpr uint8_t meMouseMoved = 0x01;
constexpr uint8_t meDoubleClick = 0x02;

class TView;

struct TMouseEvent {
  TPoint where;         // screen coordinates (MakeLocal turns them into a view's own)
  uint8_t buttons = 0;  // mb*
  uint8_t eventFlags = 0;  // me*
  int8_t wheel = 0;     // evMouseWheel: -1 up, +1 down
};

struct TKeyDownEvent {
  uint16_t keyCode = 0;  // BIOS key code
  uint8_t charCode() const { return uint8_t(keyCode & 0xFF); }
  uint8_t scanCode() const { return uint8_t(keyCode >> 8); }
};

struct TMessageEvent {
  uint16_t command = 0;
  void* infoPtr = nullptr;  // broadcasts with a pointer payload; ClearEvent puts the handler here
  int32_t infoLong = 0;
};

struct TEvent {
  uint16_t what = evNothing;
  TMouseEvent mouse;
  TKeyDownEvent keyDown;
  TMessageEvent message;
};

// ---- commands and help contexts -------------------------------------------------------------

constexpr uint16_t cmValid = 0;
constexpr uint16_t cmQuit = 1;
constexpr uint16_t cmError = 2;
constexpr uint16_t cmMenu = 3;
constexpr uint16_t cmClose = 4;
constexpr uint16_t cmZoom = 5;
constexpr uint16_t cmResize = 6;
constexpr uint16_t cmNext = 7;
constexpr uint16_t cmPrev = 8;
constexpr uint16_t cmHelp = 9;
constexpr uint16_t cmOK = 10;
constexpr uint16_t cmCancel = 11;
constexpr uint16_t cmYes = 12;
constexpr uint16_t cmNo = 13;
constexpr uint16_t cmDefault = 14;
// Broadcasts of the framework.
constexpr uint16_t cmReceivedFocus = 50;      // infoPtr: the view that got the focus
constexpr uint16_t cmReleasedFocus = 51;      // infoPtr: the view that lost it
constexpr uint16_t cmCommandSetChanged = 52;
constexpr uint16_t cmScrollBarChanged = 53;   // infoPtr: the scroll bar
constexpr uint16_t cmScrollBarClicked = 54;
constexpr uint16_t cmSelectWindowNum = 55;
constexpr uint16_t cmListItemSelected = 56;   // infoPtr: the list viewer
constexpr uint16_t cmRecordHistory = 60;      // a button was pressed: input lines keep their text
constexpr uint16_t cmGrabDefault = 61;
constexpr uint16_t cmReleaseDefault = 62;

constexpr uint16_t hcNoContext = 0;
constexpr uint16_t hcDragging = 1;

// ---- view states, options, phases -----------------------------------------------------------

constexpr uint16_t sfVisible = 0x0001;
constexpr uint16_t sfCursorVis = 0x0002;
constexpr uint16_t sfCursorIns = 0x0004;
constexpr uint16_t sfShadow = 0x0008;
constexpr uint16_t sfActive = 0x0010;
constexpr uint16_t sfSelected = 0x0020;
constexpr uint16_t sfFocused = 0x0040;
constexpr uint16_t sfDragging = 0x0080;
constexpr uint16_t sfDisabled = 0x0100;
constexpr uint16_t sfModal = 0x0200;
constexpr uint16_t sfDefault = 0x0400;
constexpr uint16_t sfExposed = 0x0800;

constexpr uint16_t ofSelectable = 0x0001;
constexpr uint16_t ofTopSelect = 0x0002;
constexpr uint16_t ofFirstClick = 0x0004;
constexpr uint16_t ofFramed = 0x0008;
constexpr uint16_t ofPreProcess = 0x0010;
constexpr uint16_t ofPostProcess = 0x0020;
constexpr uint16_t ofBuffered = 0x0040;
constexpr uint16_t ofTileable = 0x0080;
constexpr uint16_t ofCenterX = 0x0100;
constexpr uint16_t ofCenterY = 0x0200;
constexpr uint16_t ofCentered = 0x0300;

enum TPhase : uint8_t { phFocused, phPreProcess, phPostProcess };

// ---- colours --------------------------------------------------------------------------------

// A palette maps a view's colour index (1-based) to an index of its owner's palette; the
// application's palette holds the PC attributes. An empty palette passes indexes through.
class TPalette {
 public:
  TPalette() = default;
  TPalette(const char* entries, size_t count) : data_(entries, count) {}
  explicit TPalette(std::string entries) : data_(std::move(entries)) {}
  size_t Size() const { return data_.size(); }
  bool Empty() const { return data_.empty(); }
  uint8_t operator[](size_t index) const { return uint8_t(data_[index - 1]); }  // 1-based
 private:
  std::string data_;
};

// An attribute pair: low byte the normal attribute, high byte the highlighted (hot letter) one.
using TAttrPair = uint16_t;

// The colour of an index that no palette maps (a loud red, so that a wrong index is seen).
constexpr uint8_t kErrorAttr = 0xCF;

// One row of cells to be written with WriteLine/WriteBuf.
class TDrawBuffer {
 public:
  static constexpr int kMaxWidth = 512;
  void MoveChar(int indent, uint8_t c, uint8_t attr, int count);
  void MoveStr(int indent, const std::string& str, uint8_t attr);
  // Text with ~marked~ parts: the marked parts in the high attribute of `attrs`.
  void MoveCStr(int indent, const std::string& str, TAttrPair attrs);
  void MoveBuf(int indent, const uint8_t* chars, uint8_t attr, int count);
  void PutAttribute(int indent, uint8_t attr);
  void PutChar(int indent, uint8_t c);
  uint8_t Char(int i) const { return cells_[i].Ch; }
  uint8_t Attr(int i) const { return cells_[i].Attr; }
  const TScreenCell& operator[](int i) const { return cells_[i]; }

 private:
  TScreenCell cells_[kMaxWidth];
};

// ---- views ----------------------------------------------------------------------------------

class TGroup;

class TView {
 public:
  explicit TView(const TRect& bounds);
  virtual ~TView();
  TView(const TView&) = delete;
  TView& operator=(const TView&) = delete;

  // Geometry, in the owner's coordinates.
  TPoint origin;
  TPoint size;
  TPoint cursor;  // the text cursor in the view's own coordinates
  uint16_t state = sfVisible;
  uint16_t options = 0;
  uint16_t eventMask = evMouseDown | evMouseWheel | evKeyDown | evCommand;
  uint16_t helpCtx = hcNoContext;
  TGroup* owner = nullptr;

  TRect GetBounds() const;  // in the owner's coordinates
  TRect GetExtent() const;  // (0, 0, size.x, size.y)
  void Locate(const TRect& bounds);
  virtual void ChangeBounds(const TRect& bounds);
  void MoveTo(int x, int y);
  TPoint MakeGlobal(TPoint p) const;
  TPoint MakeLocal(TPoint p) const;
  bool MouseInView(TPoint globalPoint) const;

  // Drawing. Draw paints the whole view; DrawView asks for the screen to be brought up to date.
  virtual void Draw();
  void DrawView();
  void WriteLine(int x, int y, int w, int h, const TDrawBuffer& b);
  void WriteBuf(int x, int y, int w, int h, const TDrawBuffer* rows);
  virtual TPalette GetPalette() const;
  // The attribute(s) of colour index(es) `color`: low byte one index, high byte another.
  TAttrPair GetColor(uint16_t color) const;
  uint8_t MapColor(uint8_t index) const;

  // The text cursor.
  void SetCursor(int x, int y);
  void ShowCursor();

  // States and options.
  virtual void SetState(uint16_t aState, bool enable);
  bool GetState(uint16_t aState) const { return (state & aState) == aState; }
  void Select();
  bool Focus();  // makes the view the focused one, asking the views that lose the focus

  // Events.
  virtual void HandleEvent(TEvent& event);
  virtual void GetEvent(TEvent& event);
  virtual void PutEvent(const TEvent& event);
  void ClearEvent(TEvent& event);
  // Waits for the next mouse event of `mask` (evMouseMove, evMouseAuto ...) while the button is
  // down; false (with the event) when the button came up or another event arrived.
  bool MouseEvent(TEvent& event, uint16_t mask);

  // Modal running, validity, data.
  virtual uint16_t Execute();
  void EndModal(uint16_t command);
  virtual bool Valid(uint16_t command);
  virtual size_t DataSize();
  virtual void GetData(void* rec);
  virtual void SetData(const void* rec);
  virtual uint16_t GetHelpCtx();
  // True for a view that takes text (an input line): pasted text goes only to such a view.
  virtual bool TakesText() const { return false; }

  // Moving the view with the mouse (or the keyboard), limited to `limits` (a view larger than
  // them may move as far as its far edge reaches them). A moved view is no longer centred.
  void DragView(TEvent& event, const TRect& limits);

  // Drawing context, set by the owner while it draws this view.
  TRect clip;        // screen coordinates
  TPoint screenOrg;  // screen coordinates of the view's (0, 0)
};

class TGroup : public TView {
 public:
  explicit TGroup(const TRect& bounds);
  ~TGroup() override;  // destroys the subviews

  // Subviews in insertion order: the first inserted is drawn first (at the back) and is first in
  // the Tab order; Insert puts a view on top.
  std::vector<TView*> subviews;
  TView* current = nullptr;
  TPhase phase = phFocused;
  uint16_t endState = 0;

  void Insert(TView* p);
  void InsertBefore(TView* p, TView* target);
  void Remove(TView* p);  // the view is not destroyed
  TView* First() const { return subviews.empty() ? nullptr : subviews.front(); }
  int IndexOf(const TView* p) const;

  void SetCurrent(TView* p, bool normalSelect = true);
  bool FocusNext(bool forwards);
  void MakeFirst(TView* p);  // to the top of the drawing order

  void Draw() override;
  void ChangeBounds(const TRect& bounds) override;
  void SetState(uint16_t aState, bool enable) override;
  void HandleEvent(TEvent& event) override;
  uint16_t Execute() override;
  // Runs `p` modally: inserts it when it has no owner, runs it, removes it again when this group
  // inserted it, and returns the command that ended it. The caller keeps ownership.
  uint16_t ExecView(TView* p);
  bool Valid(uint16_t command) override;
  size_t DataSize() override;
  void GetData(void* rec) override;
  void SetData(const void* rec) override;
  uint16_t GetHelpCtx() override;
  void EventError(TEvent& event);

  // Runs `fn` on every subview in order.
  template <typename F>
  void ForEach(F fn) {
    std::vector<TView*> copy = subviews;
    for (TView* v : copy)
      if (IndexOf(v) >= 0) fn(v);
  }

 private:
  void DoHandle(TView* v, TEvent& event);
  TView* FindNext(bool forwards) const;
};

// The frame of a window: border lines (double when the window is active), the title centred
// on the top row, and the close icon [■] at its left. Pressing the icon sends cmClose.
class TFrame : public TView {
 public:
  explicit TFrame(const TRect& bounds);
  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
  void SetState(uint16_t aState, bool enable) override;
};

constexpr int sbLeftArrow = 0;
constexpr int sbRightArrow = 1;
constexpr int sbPageLeft = 2;
constexpr int sbPageRight = 3;
constexpr int sbUpArrow = 4;
constexpr int sbDownArrow = 5;
constexpr int sbPageUp = 6;
constexpr int sbPageDown = 7;
constexpr int sbIndicator = 8;

// A scroll bar, horizontal when it is one row high. Changes of its value are broadcast to the
// owner (cmScrollBarChanged with the bar as infoPtr).
class TScrollBar : public TView {
 public:
  explicit TScrollBar(const TRect& bounds);
  int value = 0;
  int minVal = 0;
  int maxVal = 0;
  int pgStep = 1;
  int arStep = 1;

  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
  virtual void ScrollDraw();
  virtual int ScrollStep(int part);
  void SetParams(int aValue, int aMin, int aMax, int aPgStep, int aArStep);
  void SetStep(int aPgStep, int aArStep);
  void SetValue(int aValue);
  bool Horizontal() const { return size.y == 1; }

 private:
  int Length() const;    // cells between the two arrows
  int ThumbPos() const;  // 0 .. Length()-1
  int PartAt(TPoint local) const;
};

// Window palettes in the application's palette.
enum TWindowPalette : uint8_t { wpBlueWindow = 0, wpCyanWindow = 1, wpGrayWindow = 2 };

constexpr uint8_t wfMove = 0x01;
constexpr uint8_t wfGrow = 0x02;
constexpr uint8_t wfClose = 0x04;
constexpr uint8_t wfZoom = 0x08;

class TWindow : public TGroup {
 public:
  TWindow(const TRect& bounds, const std::string& aTitle, int aNumber);
  std::string title;
  int number;
  uint8_t flags = wfMove | wfClose;
  uint8_t palette = wpBlueWindow;
  TFrame* frame = nullptr;

  virtual const std::string& GetTitle(int maxSize);
  void Close();
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
  void SetState(uint16_t aState, bool enable) override;
  static TFrame* InitFrame(const TRect& r);
};

// ---- the event queue and messages -----------------------------------------------------------

// Queues an event ahead of the terminal's input (first in, first out).
void PutEvent(const TEvent& event);
// Marks `event` handled: what := evNothing, infoPtr := the handler.
void ClearEvent(TEvent& event, TView* handler);
// Sends an event to `receiver` and returns the view that handled it (nullptr if none).
TView* Message(TView* receiver, uint16_t what, uint16_t command, void* infoPtr);
// The next event: queued ones first, then the screen driver's input (waiting briefly, as a
// platform call, with the screen brought up to date first); evNothing when none came.
void TvGetEvent(TEvent& event);
// Puts an event back at the head of the queue (it is the next one GetEvent gives).
void TvPushBackEvent(const TEvent& event);
// Drops every queued event (start-up, shut-down).
void TvClearEventQueue();

// ---- placing views --------------------------------------------------------------------------

// Where a window of `size` goes in an owner of `area` size on one axis: `wanted` (or the centre
// when `centred`) kept inside. A window larger than the area never leaves a gap at either edge;
// the span [focusFrom, focusTo) of the window (its focused control) is always visible, and a
// centred one starts at its top left edge (its title) whenever the focus allows.
int TvPlaceSpan(int wanted, int size, int area, bool centred, int focusFrom, int focusTo);
// Places `w` in its owner by TvPlaceSpan on both axes, its focused control kept visible.
void TvPlaceWindow(TView* w);

// ---- the screen -----------------------------------------------------------------------------

// The smallest terminal the menu face can be used on; a smaller one shows TvTooSmallText.
constexpr int kTvMinWidth = 40;
constexpr int kTvMinHeight = 12;
extern const char* const kTvTooSmallText;
bool TvScreenTooSmall();

// The root of what is drawn (the application); set by TProgram.
void TvSetRoot(TGroup* root);
TGroup* TvRoot();
// The view that runs modally now (menus and ExecView); the root when none does.
TView* TvTopView();
void TvSetTopView(TView* view);
// Draws the whole tree into the cell buffer and hands it to the screen driver when something
// changed since the last time (or always with `force`).
void TvRedraw(bool force = false);
