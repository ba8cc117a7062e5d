#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "platform/core/fd_io.h"
#include "platform/screen/ncurses.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncurses.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <clocale>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "platform/console/console.h"
#include "platform/cp437/cp437.h"
#include "platform/core/host.h"

namespace {

constexpr int kEscDelayMs = 50;                 // a lone ESC is ESC after this long
constexpr int64_t kDoubleClickMicros = 400000;  // two presses on one cell within this are a double click
constexpr int kEscByte = 27;

// BIOS codes that console.h does not name.
constexpr uint16_t kbAltSpaceCode = 0x0200;
constexpr uint16_t kbAltDigitBase = 0x7800;  // Alt-1 .. Alt-9, then Alt-0
constexpr uint16_t kbF11 = 0x8500;
constexpr uint16_t kbF12 = 0x8600;
constexpr uint16_t kbShiftF1 = 0x5400;       // Shift-F1 .. Shift-F10 follow at 0x100 steps

// PC colour numbers (blue is 1, red 4) to curses colour numbers (red is 1, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

uint16_t AltOf(int ch) {
  if (ch == ' ') return kbAltSpaceCode;
  if (ch >= '1' && ch <= '9') return uint16_t(kbAltDigitBase + (ch - '1') * 0x100);
  if (ch == '0') return uint16_t(kbAltDigitBase + 9 * 0x100);
  uint16_t code = ch < 0x80 ? AltLetterCode(char(ch)) : 0;
  return code != 0 ? code : kbOtherKey;
}

class NcursesScreen : public TScreenDriver {
 public:
  bool Open(std::string& reason);
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void Flush(const std::vector<TScreenCell>& cells, int cursorX, int cursorY, bool cursorVisible) override;
  bool NextInput(TScreenInput& input, int64_t timeoutMicros) override;
  void Close() override;

 private:
  void Restore();
  void HoldErrorOutput();
  void ReleaseErrorOutput();
  bool ReadAvailable();
  void TakeKey(int rc, wint_t wc);
  void TakeMouse();
  void TakeResize();
  attr_t AttrFor(uint8_t pcAttr, short& pair);
  short PairFor(int fg, int bg);

  SCREEN* screen_ = nullptr;
  bool open_ = false;
  int width_ = 80;
  int height_ = 25;
  std::vector<TScreenCell> shown_;
  bool wide16_ = false;
  bool colours_ = false;
  std::map<int, short> pairs_;
  short nextPair_ = 1;
  std::deque<TScreenInput> queued_;
  UndoId undo_ = 0;
  SuspendHookId suspendHook_ = 0;
  WaitFdId waitFd_ = 0;
  int64_t lastPressMicros_ = -kDoubleClickMicros * 2;
  int lastPressX_ = -1;
  int lastPressY_ = -1;
  bool lastWasDouble_ = false;
  uint8_t held_ = 0;
  int savedStderr_ = -1;  // the terminal, while error output is held
  int heldStderr_ = -1;   // where error output waits meanwhile
};

// While the screen belongs to the menu face, lines that modules write to standard error (a port
// that cannot be used, the host's reason for an input/output error) would land in the middle of
// the picture and stay there. They are kept in an unnamed file and written out once the terminal
// is given back. Error output that does not go to the terminal is left alone.
void NcursesScreen::HoldErrorOutput() {
  struct stat err {}, out {};
  if (!isatty(STDERR_FILENO) || fstat(STDERR_FILENO, &err) != 0 || fstat(STDOUT_FILENO, &out) != 0 ||
      err.st_rdev != out.st_rdev)
    return;
  const char* dir = std::getenv("TMPDIR");
  int fd = ::open(dir != nullptr && *dir != 0 ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return;  // then the lines go to the terminal as before
  int saved = ::dup(STDERR_FILENO);
  if (saved < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    ::close(fd);
    return;
  }
  savedStderr_ = saved;
  heldStderr_ = fd;
}

void NcursesScreen::ReleaseErrorOutput() {
  if (savedStderr_ < 0) return;
  ::dup2(savedStderr_, STDERR_FILENO);
  ::close(savedStderr_);
  savedStderr_ = -1;
  char buf[4096];
  off_t at = 0;
  for (;;) {
    ssize_t n = FdPread(heldStderr_, buf, sizeof buf, at);
    if (n <= 0) break;
    at += n;
    if (!FdWriteAll(STDERR_FILENO, buf, size_t(n))) break;
  }
  ::close(heldStderr_);
  heldStderr_ = -1;
}

bool NcursesScreen::Open(std::string& reason) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    reason = "Fehler: Die Men\x81oberfl\x84" "che braucht ein Terminal (Ein- und Ausgabe).";
    return false;
  }
  // Wide characters need a UTF-8 locale; without one every glyph outside ASCII is lost.
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0))
    std::setlocale(LC_CTYPE, "C.UTF-8");
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    reason = "Fehler: Das Terminal (TERM) ist unbekannt; die Men\x81oberfl\x84" "che kann nicht starten.";
    return false;
  }
  set_term(screen_);
  open_ = true;
  undo_ = HostPushUndo([this] { Restore(); });
  // Ctrl-Z: the shell gets the terminal as it was; after fg the picture is drawn again whole.
  suspendHook_ = HostAddSuspendHook([] { endwin(); }, [] {
    clearok(curscr, TRUE);
    refresh();
  });
  HoldErrorOutput();
  set_escdelay(kEscDelayMs);
  raw();
  nonl();
  noecho();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  curs_set(0);
  mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
  mouseinterval(0);  // presses and releases come as they are; double clicks are found here
  if (has_colors()) {
    start_color();
    colours_ = true;
    wide16_ = COLORS >= 16 && COLOR_PAIRS > 128;
  }
  width_ = COLS;
  height_ = LINES;
  shown_.clear();
  waitFd_ = PlatformAddWaitFd(STDIN_FILENO, [] { return short(POLLIN); });
  return true;
}

void NcursesScreen::Restore() {
  if (!open_) return;
  open_ = false;
  HostRemoveSuspendHook(suspendHook_);
  curs_set(1);
  endwin();
  if (screen_ != nullptr) {
    delscreen(screen_);
    screen_ = nullptr;
  }
  PlatformRemoveWaitFd(waitFd_);
  ReleaseErrorOutput();
}

void NcursesScreen::Close() {
  if (!open_) return;
  HostRunUndo(undo_);  // runs Restore and takes it off the undo list
}

short NcursesScreen::PairFor(int fg, int bg) {
  int key = bg * 16 + fg;
  auto it = pairs_.find(key);
  if (it != pairs_.end()) return it->second;
  if (nextPair_ >= COLOR_PAIRS) return 0;
  short pair = nextPair_++;
  short f = kCursesColour[fg & 7];
  if (wide16_ && (fg & 8)) f = short(f + 8);
  init_pair(pair, f, kCursesColour[bg & 7]);
  pairs_[key] = pair;
  return pair;
}

attr_t NcursesScreen::AttrFor(uint8_t pcAttr, short& pair) {
  int fg = pcAttr & 0x0F;
  int bg = (pcAttr >> 4) & 0x07;
  attr_t a = A_NORMAL;
  if (!colours_) {
    pair = 0;
    if (bg != 0) a |= A_REVERSE;
    if (fg & 8) a |= A_BOLD;
    return a;
  }
  if (!wide16_) {
    if (fg & 8) a |= A_BOLD;
    fg &= 7;
  }
  pair = PairFor(fg, bg);
  return a;
}

void NcursesScreen::Flush(const std::vector<TScreenCell>& cells, int cursorX, int cursorY,
                          bool cursorVisible) {
  if (!open_ || cells.size() != size_t(width_) * size_t(height_)) return;
  const bool full = shown_.size() != cells.size();
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      size_t i = size_t(y) * size_t(width_) + size_t(x);
      const TScreenCell& c = cells[i];
      if (!full && shown_[i] == c) continue;
      short pair = 0;
      attr_t a = AttrFor(c.Attr, pair);
      wchar_t wc[2] = {wchar_t(c.Ch == 0 ? U' ' : Cp437ToUnicode(c.Ch)), 0};
      cchar_t cc;
      setcchar(&cc, wc, a, pair, nullptr);
      mvadd_wch(y, x, &cc);  // the bottom right cell reports ERR but is drawn
    }
  }
  shown_ = cells;
  if (cursorVisible && cursorX >= 0 && cursorY >= 0 && cursorX < width_ && cursorY < height_) {
    curs_set(1);
    move(cursorY, cursorX);
  } else {
    curs_set(0);
  }
  refresh();
}

void NcursesScreen::TakeResize() {
  width_ = COLS;
  height_ = LINES;
  shown_.clear();
  clearok(stdscr, TRUE);
  TScreenInput in;
  in.Kind = TScreenInputKind::Resize;
  queued_.push_back(in);
}

void NcursesScreen::TakeMouse() {
  MEVENT me;
  if (getmouse(&me) != OK) return;
  auto push = [&](TScreenInputKind kind, uint8_t buttons, bool dbl) {
    TScreenInput in;
    in.Kind = kind;
    in.X = me.x;
    in.Y = me.y;
    in.Buttons = buttons;
    in.DoubleClick = dbl;
    queued_.push_back(in);
  };
  auto press = [&](uint8_t button) {
    int64_t now = Time().NowMicros();
    bool dbl = !lastWasDouble_ && now - lastPressMicros_ <= kDoubleClickMicros &&
               me.x == lastPressX_ && me.y == lastPressY_;
    lastWasDouble_ = dbl;
    lastPressMicros_ = now;
    lastPressX_ = me.x;
    lastPressY_ = me.y;
    held_ |= button;
    push(TScreenInputKind::MouseDown, held_, dbl);
  };
  auto release = [&](uint8_t button) {
    held_ &= uint8_t(~button);
    push(TScreenInputKind::MouseUp, held_, false);
  };
  const mmask_t b = me.bstate;
  if (b & BUTTON1_PRESSED) press(1);
  if (b & BUTTON3_PRESSED) press(2);
  if (b & (BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED)) {
    press(1);
    release(1);
  }
  if (b & BUTTON1_RELEASED) release(1);
  if (b & BUTTON3_RELEASED) release(2);
  if ((b & REPORT_MOUSE_POSITION) &&
      !(b & (BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED)))
    push(TScreenInputKind::MouseMove, held_, false);
}

void NcursesScreen::TakeKey(int rc, wint_t wc) {
  TScreenInput in;
  in.Kind = TScreenInputKind::Key;
  if (rc == KEY_CODE_YES) {
    if (wc == KEY_MOUSE) {
      TakeMouse();
      return;
    }
    if (wc == KEY_RESIZE) {
      TakeResize();
      return;
    }
    in.Key = NcursesKeyFromCurses(int(wc), true);
  } else if (wc == wint_t(kEscByte)) {
    // ESC with a character ready at once is Alt + that character.
    wint_t next = 0;
    int rc2 = get_wch(&next);
    if (rc2 == ERR) {
      in.Key = kbEsc;
    } else if (rc2 == KEY_CODE_YES) {
      TakeKey(rc2, next);  // ESC before a function key: the key alone
      return;
    } else {
      in.Key = AltOf(int(next));
    }
  } else {
    in.Key = NcursesKeyFromCurses(int(wc), false);
  }
  if (in.Key != 0) queued_.push_back(in);
}

bool NcursesScreen::ReadAvailable() {
  bool any = false;
  for (;;) {
    wint_t wc = 0;
    int rc = get_wch(&wc);
    if (rc == ERR) break;
    TakeKey(rc, wc);
    any = true;
  }
  return any;
}

bool NcursesScreen::NextInput(TScreenInput& input, int64_t timeoutMicros) {
  if (!open_) return false;
  if (queued_.empty()) ReadAvailable();
  if (queued_.empty() && timeoutMicros > 0) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    poll(&p, 1, int((timeoutMicros + 999) / 1000));  // a signal ends the wait early
    ReadAvailable();
  }
  if (queued_.empty()) return false;
  input = queued_.front();
  queued_.pop_front();
  return true;
}

}  // namespace

uint16_t NcursesKeyFromCurses(int code, bool isFunctionKey) {
  if (isFunctionKey) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return uint16_t(kbF1 + (code - KEY_F(1)) * 0x100);
    if (code >= KEY_F(13) && code <= KEY_F(22)) return uint16_t(kbShiftF1 + (code - KEY_F(13)) * 0x100);
    switch (code) {
      case KEY_F(11): return kbF11;
      case KEY_F(12): return kbF12;
      case KEY_UP: return kbUp;
      case KEY_DOWN: return kbDown;
      case KEY_LEFT: return kbLeft;
      case KEY_RIGHT: return kbRight;
      case KEY_HOME: return kbHome;
      case KEY_END: return kbEnd;
      case KEY_PPAGE: return kbPgUp;
      case KEY_NPAGE: return kbPgDn;
      case KEY_IC: return kbIns;
      case KEY_DC: return kbDel;
      case KEY_BACKSPACE: return kbBack;
      case KEY_ENTER: return kbEnter;
      case KEY_BTAB: return kbShiftTab;
      default: return kbOtherKey;
    }
  }
  switch (code) {
    case '\r':
    case '\n':
      return kbEnter;
    case '\t':
      return kbTab;
    case 0x7F:
    case 0x08:
      return kbBack;
    case kEscByte:
      return kbEsc;
    default:
      break;
  }
  if (code < 0x80) return uint16_t(code);
  int c = UnicodeToCp437(char32_t(code));
  return uint16_t(c < 0 ? '?' : c);
}

TScreenDriver* NcursesScreenOpen(std::string& reason) {
  auto* s = new NcursesScreen;
  if (!s->Open(reason)) {
    delete s;
    return nullptr;
  }
  return s;
}
