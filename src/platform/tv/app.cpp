#include "platform/tv/app.h"

#include <algorithm>
#include <deque>

#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "platform/screen/ncurses.h"

TProgram* Application = nullptr;
TDeskTop* Desktop = nullptr;
TMenuBar* MenuBar = nullptr;
TStatusLine* StatusLine = nullptr;

namespace {

// The classic colours: a gray desktop pattern, gray bars with red hot letters and a green
// highlight, gray dialogs with green buttons, blue input lines and cyan lists.
constexpr char kAppColor[] =
    "\x71"                                  // 1 desktop
    "\x70\x78\x74\x20\x28\x24"              // 2-7 menus and status line
    "\x17\x1F\x1A\x31\x31\x1E\x71\x1F"      // 8-15 blue window
    "\x37\x3F\x3A\x13\x13\x3E\x21\x3F"      // 16-23 cyan window
    "\x70\x7F\x7A\x13\x13\x70\x7F\x7E"      // 24-31 gray window
    "\x70\x7F\x7A\x13\x13\x70\x70\x7F"      // 32-39 dialog: frames, scroll bar, text, labels
    "\x7E\x20\x2B\x2F\x78\x2E\x70\x30"      // 40-47 label hot letter, buttons, cluster
    "\x3F\x3E\x1F\x2F\x1A\x20\x72\x30"      // 48-55 cluster, input line, history
    "\x30\x30\x2F\x3E\x31\x30\x78\x70";     // 56-63 history bar, list, information, reserved

// Without colours the same entries are told apart by reverse video (a background), bold (a
// bright foreground) and underline (foreground 1 on black): the bars reverse with the highlighted
// entry in plain video, buttons reverse with the focused one bold and underlined, input lines
// reverse, the list's focus reverse, hot letters bold or underlined.
constexpr char kAppMonochrome[] =
    "\x07"                                  // 1 desktop
    "\x70\x70\x7F\x07\x07\x0F"              // 2-7 menus and status line
    "\x07\x0F\x0F\x07\x07\x07\x70\x07"      // 8-15 blue window
    "\x07\x0F\x0F\x07\x07\x07\x70\x07"      // 16-23 cyan window
    "\x07\x0F\x0F\x07\x07\x07\x70\x07"      // 24-31 gray window
    "\x07\x0F\x0F\x07\x07\x07\x07\x0F"      // 32-39 dialog: frames, scroll bar, text, labels
    "\x01\x70\x7F\x09\x07\x7F\x07\x07"      // 40-47 label hot letter, buttons, cluster
    "\x0F\x01\x70\x0F\x70\x70\x07\x07"      // 48-55 cluster, input line, history
    "\x07\x07\x70\x0F\x07\x07\x07\x07";     // 56-63 history bar, list, information, reserved

TvMenuKeys menuKeys;
std::deque<uint16_t> pendingKeys;

}  // namespace

TPalette AppColorPalette() { return TPalette(kAppColor, sizeof kAppColor - 1); }
TPalette AppMonochromePalette() { return TPalette(kAppMonochrome, sizeof kAppMonochrome - 1); }

// ---- TBackground, TDeskTop ------------------------------------------------------------------

TBackground::TBackground(const TRect& bounds, uint8_t aPattern) : TView(bounds), pattern(aPattern) {}

TPalette TBackground::GetPalette() const { return TPalette("\x01", 1); }

void TBackground::Draw() {
  TDrawBuffer b;
  b.MoveChar(0, pattern, MapColor(1), size.x);
  WriteLine(0, 0, size.x, size.y, b);
}

TDeskTop::TDeskTop(const TRect& bounds) : TGroup(bounds) {
  background = new TBackground(GetExtent(), kDefaultPattern);
  Insert(background);
}

void TDeskTop::ChangeBounds(const TRect& bounds) {
  TGroup::ChangeBounds(bounds);
  if (background != nullptr) background->ChangeBounds(GetExtent());
  // Centred windows are centred again; the others stay where they were, moved back inside.
  for (TView* v : subviews)
    if (v != background) TvPlaceWindow(v);
}

void TDeskTop::HandleEvent(TEvent& event) {
  TGroup::HandleEvent(event);
  if (event.what == evCommand && (event.message.command == cmNext || event.message.command == cmPrev)) {
    FocusNext(event.message.command == cmNext);
    ClearEvent(event);
  }
}

// ---- TProgram -------------------------------------------------------------------------------

TProgram::TProgram() : TGroup(TRect(0, 0, 0, 0)) {}

TProgram::~TProgram() {
  if (built_) Done();
}

TPalette TProgram::GetPalette() const {
  TScreenDriver* d = ScreenDriver();
  return d != nullptr && d->Monochrome() ? AppMonochromePalette() : AppColorPalette();
}

void TProgram::Init() {
  if (built_) return;
  if (ScreenDriver() == nullptr) {
    std::string reason;
    TScreenDriver* d = NcursesScreenOpen(reason);
    if (d == nullptr) {
      ConsoleWriteLine(reason);
      Halt(1);
    }
    SetScreenDriver(d);
    ownsDriver_ = true;
  }
  TScreenDriver* d = ScreenDriver();
  Application = this;
  built_ = true;
  Locate(TRect(0, 0, d->Width(), d->Height()));
  state = sfVisible | sfSelected | sfFocused | sfModal | sfExposed;
  options = 0;
  TvSetRoot(this);
  TvClearEventQueue();
  pendingKeys.clear();
  SetKeySource(&menuKeys);
  InitStatusLine();
  InitMenuBar();
  InitDeskTop();
  if (Desktop != nullptr) Insert(Desktop);
  if (StatusLine != nullptr) Insert(StatusLine);
  if (MenuBar != nullptr) Insert(MenuBar);
  if (Desktop != nullptr) SetCurrent(Desktop);
  TvRedraw(true);
}

void TProgram::Done() {
  if (!built_) return;
  built_ = false;
  SetKeySource(nullptr);
  // At a stop from inside a handler the views may still be on the call stack: they are left
  // alone then (the process ends); only the terminal is given back.
  if (!HaltInProgress()) {
    current = nullptr;
    std::vector<TView*> copy;
    copy.swap(subviews);
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
      (*it)->owner = nullptr;
      delete *it;
    }
  }
  Desktop = nullptr;
  MenuBar = nullptr;
  StatusLine = nullptr;
  TvSetRoot(nullptr);
  TvClearEventQueue();
  pendingKeys.clear();
  if (ownsDriver_) {
    TScreenDriver* d = ScreenDriver();
    SetScreenDriver(nullptr);
    if (d != nullptr) d->Close();
    if (!HaltInProgress()) delete d;
    ownsDriver_ = false;
  }
  if (Application == this) Application = nullptr;
}

void TProgram::InitStatusLine() {
  TRect r = GetExtent();
  r.a.y = r.b.y - 1;
  StatusLine = new TStatusLine(
      r, NewStatusDef(0, 0xFFFF,
                      NewStatusKey("~Alt-X~ Beenden", kbAltX, cmQuit,
                                   NewStatusKey("", kbF10, cmMenu))));
}

void TProgram::InitMenuBar() {
  TRect r = GetExtent();
  r.b.y = r.a.y + 1;
  MenuBar = new TMenuBar(r, NewMenu(nullptr));
}

void TProgram::InitDeskTop() {
  TRect r = GetExtent();
  if (MenuBar != nullptr) r.a.y = MenuBar->origin.y + MenuBar->size.y;
  if (StatusLine != nullptr) r.b.y = StatusLine->origin.y;
  Desktop = new TDeskTop(r);
}

void TProgram::Run() { Execute(); }

void TProgram::Idle() {
  if (StatusLine != nullptr) StatusLine->Update();
}

void TProgram::GetEvent(TEvent& event) {
  if (StatusLine != nullptr) StatusLine->Update();
  TvGetEvent(event);
  if (event.what == evNothing) {
    Idle();
    return;
  }
  if (StatusLine == nullptr) return;
  // The status line's keys work everywhere, also while a dialog runs modally.
  if (event.what == evKeyDown ||
      (event.what == evMouseDown && StatusLine->MouseInView(event.mouse.where)))
    StatusLine->HandleEvent(event);
}

void TProgram::PutEvent(const TEvent& event) { ::PutEvent(event); }

void TProgram::HandleEvent(TEvent& event) {
  TGroup::HandleEvent(event);
  if (event.what == evCommand && event.message.command == cmQuit) {
    EndModal(cmQuit);
    ClearEvent(event);
  }
}

void TProgram::ChangeBounds(const TRect& bounds) {
  TGroup::ChangeBounds(bounds);
  if (MenuBar != nullptr) MenuBar->ChangeBounds(TRect(0, 0, size.x, 1));
  if (StatusLine != nullptr) StatusLine->ChangeBounds(TRect(0, size.y - 1, size.x, size.y));
  if (Desktop != nullptr) {
    TRect r = GetExtent();
    if (MenuBar != nullptr) r.a.y = 1;
    if (StatusLine != nullptr) r.b.y = size.y - 1;
    Desktop->ChangeBounds(r);
  }
  DrawView();
}

// ---- the keyboard seam while the program runs -----------------------------------------------

bool TvMenuKeys::KeyPressed() {
  TvRedraw();
  if (!pendingKeys.empty()) return true;
  TScreenDriver* d = ScreenDriver();
  if (d == nullptr) return false;
  TScreenInput in;
  while (d->NextInput(in, 0)) {
    if (in.Kind == TScreenInputKind::Key && !in.Pasted) {
      pendingKeys.push_back(in.Key);
      return true;
    }
    if (in.Kind == TScreenInputKind::Resize && TvRoot() != nullptr) {
      TvRoot()->ChangeBounds(TRect(0, 0, d->Width(), d->Height()));
      TvRedraw();
    }
  }
  return false;
}

uint16_t TvMenuKeys::ReadKey() {
  while (!KeyPressed()) {
    TScreenDriver* d = ScreenDriver();
    if (d == nullptr || d->Exhausted()) return kbEsc;  // nothing will ever come
    PlatformIdle();
  }
  uint16_t k = pendingKeys.front();
  pendingKeys.pop_front();
  return k;
}
