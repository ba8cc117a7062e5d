#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "platform/screen/ncurses.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncurses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <clocale>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/fd_io.h"
#include "platform/cp437/cp437.h"
#include "platform/core/host.h"
#include "platform/console/input_decoder.h"
#include "platform/console/terminal_charset.h"
#include "platform/screen/palette.h"

namespace {

constexpr int kEscDelayMs = 50;  // ncurses' own wait after ESC (its input is not used)
constexpr int kEscByte = 27;

// The terminal's input modes that the menu face asks for, each switched off again at every end,
// in the reverse order.
struct InputMode {
  const char* On;
  const char* Off;
  bool Mouse;
};
constexpr InputMode kInputModes[] = {
    // Mouse reports of presses, releases and drags in the SGR form (cells beyond column 223 too).
    {"\x1b[?1000h\x1b[?1002h\x1b[?1006h", "\x1b[?1006l\x1b[?1002l\x1b[?1000l", true},
    // Pasted text framed, so that a line end in it is no Enter, and Alt as ESC before the key
    // (xterm's metaSendsEscape and altSendsEscape, whose own setting is saved first and put back
    // after).
    {"\x1b[?2004h\x1b[?1036;1039s\x1b[?1036h\x1b[?1039h", "\x1b[?1039l\x1b[?1036l\x1b[?1036;1039r\x1b[?2004l", false},
};

// GNU screen (4.09) holds a lone ESC for as long as any mouse tracking is on, until the next
// key comes, whatever its maptimeout says: there the menu face does without the mouse. Screen
// names its session in STY; tmux started inside it says so in TMUX, and passes ESC on at once.
bool UnderGnuScreen() {
  const char* sty = std::getenv("STY");
  const char* tmux = std::getenv("TMUX");
  return sty != nullptr && *sty != 0 && (tmux == nullptr || *tmux == 0);
}

// How the PC's sixteen colours reach the terminal.
enum class ColourModel : uint8_t {
  Basic,     // the terminal's own eight (or sixteen) colours, bright ones as bold with eight
  Redefined, // the same numbers, redefined to the PC's colours, and given back at the end
  Nearest,   // 256 colours: the nearest entries of the fixed cube and grey ramp
  Direct,    // colour numbers are RGB values
};

// Where the locale's character set lacks a glyph: the terminal's alternate character (the ACS
// letter of the line-drawing set), or a plain character.
struct GlyphFallback {
  uint8_t Cp437;
  char Acs;    // an ACS letter, or 0
  char Plain;  // otherwise this character
};
constexpr GlyphFallback kGlyphFallbacks[] = {
    {0xB3, 'x', 0}, {0xBA, 'x', 0}, {0xC4, 'q', 0}, {0xCD, 'q', 0},  // lines
    {0xDA, 'l', 0}, {0xC9, 'l', 0}, {0xD5, 'l', 0}, {0xD6, 'l', 0},  // corners
    {0xBF, 'k', 0}, {0xBB, 'k', 0}, {0xB8, 'k', 0}, {0xB7, 'k', 0},
    {0xC0, 'm', 0}, {0xC8, 'm', 0}, {0xD4, 'm', 0}, {0xD3, 'm', 0},
    {0xD9, 'j', 0}, {0xBC, 'j', 0}, {0xBE, 'j', 0}, {0xBD, 'j', 0},
    {0xC3, 't', 0}, {0xCC, 't', 0}, {0xC6, 't', 0}, {0xC7, 't', 0},  // tees
    {0xB4, 'u', 0}, {0xB9, 'u', 0}, {0xB5, 'u', 0}, {0xB6, 'u', 0},
    {0xC2, 'w', 0}, {0xCB, 'w', 0}, {0xD1, 'w', 0}, {0xD2, 'w', 0},
    {0xC1, 'v', 0}, {0xCA, 'v', 0}, {0xCF, 'v', 0}, {0xD0, 'v', 0},
    {0xC5, 'n', 0}, {0xCE, 'n', 0}, {0xD7, 'n', 0}, {0xD8, 'n', 0},
    {0xB0, 'a', 0}, {0xB1, 'a', 0}, {0xB2, 'a', 0}, {0xDB, '0', 0},  // shades, block
    {0xFE, '~', 0}, {0x07, '~', 0}, {0xF9, '~', 0},                  // bullets
    {0x10, '+', 0}, {0x1A, '+', 0}, {0x11, ',', 0}, {0x1B, ',', 0},  // arrows
    {0x1E, '-', 0}, {0x18, '-', 0}, {0x1F, '.', 0}, {0x19, '.', 0},
    {0xF0, 0, '='}, {0xDD, 0, '|'}, {0xDE, 0, '|'},
    {0xAF, 0, '>'},  // the sign of a name cut in the file list
    {0xFB, 0, '*'},  // the mark of the port chosen
    // Half blocks: a button's shadow, which as "_" and '"' would be rows of marks; without it
    // the button stands flat.
    {0xDC, 0, ' '}, {0xDF, 0, ' '},
};

// Key strings of the terminal's description, used where the decoder's own forms do not match.
struct TerminfoKey {
  const char* Name;
  int Code;
};
const TerminfoKey kTerminfoKeys[] = {
    {"kcuu1", KEY_UP},   {"kcud1", KEY_DOWN}, {"kcub1", KEY_LEFT},  {"kcuf1", KEY_RIGHT},
    {"khome", KEY_HOME}, {"kend", KEY_END},   {"kpp", KEY_PPAGE},   {"knp", KEY_NPAGE},
    {"kich1", KEY_IC},   {"kdch1", KEY_DC},   {"kcbt", KEY_BTAB},   {"kf1", KEY_F(1)},
    {"kf2", KEY_F(2)},   {"kf3", KEY_F(3)},   {"kf4", KEY_F(4)},    {"kf5", KEY_F(5)},
    {"kf6", KEY_F(6)},   {"kf7", KEY_F(7)},   {"kf8", KEY_F(8)},    {"kf9", KEY_F(9)},
    {"kf10", KEY_F(10)}, {"kf11", KEY_F(11)}, {"kf12", KEY_F(12)},
};

void WriteToTerminal(const char* bytes, size_t n) { FdWriteAll(STDOUT_FILENO, bytes, n); }

// The description to draw with: TERM's, except that xterm (which says so in XTERM_VERSION) has
// 256 colours whatever the eight of the plain "xterm" entry say, which Debian's xterm sets as
// TERM. Only there do the PC's colours become the nearest fixed ones instead of xterm's own.
const char* TerminalDescription() {
  const char* term = std::getenv("TERM");
  const char* xterm = std::getenv("XTERM_VERSION");
  if (term == nullptr || std::strcmp(term, "xterm") != 0 || xterm == nullptr || *xterm == 0) return nullptr;
  static const char kWide[] = "xterm-256color";
  int found = 0;
  if (setupterm(kWide, STDOUT_FILENO, &found) != OK || found != 1) return nullptr;
  del_curterm(set_curterm(nullptr));  // only looked at: newterm sets the terminal up itself
  return kWide;
}

class NcursesScreen : public TScreenDriver {
 public:
  bool Open(std::string& reason);
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void Flush(const std::vector<TScreenCell>& cells, int cursorX, int cursorY, bool cursorVisible) override;
  bool NextInput(TScreenInput& input, int64_t timeoutMicros) override;
  void Close() override;
  bool Monochrome() const override { return !colours_; }

 private:
  void Restore();
  void AskForInputModes();
  void GiveInputModesBack();
  void GiveColoursBack();
  void HoldErrorOutput();
  void ReleaseErrorOutput();
  void AddTerminfoKeys();
  void ReadAvailable();
  bool Decoded(TScreenInput& input);
  bool FollowSize();
  attr_t AttrFor(uint8_t pcAttr, short& pair);
  short PairFor(int fg, int bg);
  void ChooseColours();
  void ReadUserColours(const std::vector<int>& numbers);
  int CursesColour(int pc) const;
  void MakeGlyphs();

  SCREEN* screen_ = nullptr;
  bool open_ = false;
  int width_ = 80;
  int height_ = 25;
  std::vector<TScreenCell> shown_;
  bool wide16_ = false;
  bool colours_ = false;
  std::map<int, short> pairs_;
  short nextPair_ = 1;
  ColourModel model_ = ColourModel::Basic;
  bool ownColoursOnly_ = false;  // eight colours of the terminal's own, chosen for contrast
  bool mouse_ = true;
  std::string giveColoursBack_;  // the terminal's own "original colours" string
  bool askedUserColours_ = false;
  std::vector<std::pair<int, std::string>> userColours_;  // as they were before: number, value
  cchar_t glyphs_[256] = {};     // every CP437 byte as the terminal can show it
  bool alternateScreen_ = true;
  TInputDecoder decoder_;
  UndoId undo_ = 0;
  SuspendHookId suspendHook_ = 0;
  WaitFdId waitFd_ = 0;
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
  // ncursesw draws in the locale's character set. Without a locale (C, POSIX) that would be
  // ASCII and every glyph beyond it lost: the terminal is then taken for UTF-8.
  std::setlocale(LC_ALL, "");
  if (TerminalCharsetUsesUtf8()) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0))
      std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  decoder_.SetSingleByteCharset(TerminalCharsetUpperHalf());
  screen_ = newterm(TerminalDescription(), stdout, stdin);
  if (screen_ == nullptr) {
    reason = "Fehler: Das Terminal (TERM) ist unbekannt; die Men\x81oberfl\x84" "che kann nicht starten.";
    return false;
  }
  set_term(screen_);
  open_ = true;
  undo_ = HostPushUndo([this] { Restore(); });
  // Ctrl-Z: the shell gets the terminal as it was; after fg the picture is drawn again whole.
  suspendHook_ = HostAddSuspendHook(
      [this] {
        GiveInputModesBack();
        endwin();
        GiveColoursBack();
      },
      [this] {
        AskForInputModes();
        if (model_ == ColourModel::Redefined) ChooseColours();
        clearok(curscr, TRUE);
        refresh();
      });
  HoldErrorOutput();
  set_escdelay(kEscDelayMs);
  // The terminal's bytes are read here and decoded by the program's own decoder: ncurses only
  // draws. Ctrl-C arrives as a byte and ends the program as SIGINT would.
  raw();
  nonl();
  noecho();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  curs_set(0);
  const char* noColour = std::getenv("NO_COLOR");
  if (has_colors() && (noColour == nullptr || *noColour == 0)) {
    start_color();
    colours_ = true;
    ChooseColours();
  }
  MakeGlyphs();
  const char* smcup = tigetstr(const_cast<char*>("smcup"));
  alternateScreen_ = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && *smcup != 0;
  AddTerminfoKeys();
  width_ = COLS;
  height_ = LINES;
  FollowSize();
  shown_.clear();
  refresh();
  mouse_ = !UnderGnuScreen();
  AskForInputModes();
  waitFd_ = PlatformAddWaitFd(STDIN_FILENO, [] { return short(POLLIN); });
  return true;
}

void NcursesScreen::AskForInputModes() {
  for (const InputMode& m : kInputModes)
    if (mouse_ || !m.Mouse) WriteToTerminal(m.On, std::strlen(m.On));
}

void NcursesScreen::GiveInputModesBack() {
  for (size_t i = std::size(kInputModes); i-- > 0;)
    if (mouse_ || !kInputModes[i].Mouse) WriteToTerminal(kInputModes[i].Off, std::strlen(kInputModes[i].Off));
}

void NcursesScreen::AddTerminfoKeys() {
  for (const TerminfoKey& k : kTerminfoKeys) {
    const char* s = tigetstr(const_cast<char*>(k.Name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) continue;
    decoder_.AddKeyString(s, NcursesKeyFromCurses(k.Code, true));
  }
}

void NcursesScreen::Restore() {
  if (!open_) return;
  open_ = false;
  HostRemoveSuspendHook(suspendHook_);
  if (!alternateScreen_) {
    // Without a screen of its own the picture would stay: the terminal is cleared, and endwin
    // leaves the cursor on the last line.
    erase();
    wnoutrefresh(stdscr);
    clearok(curscr, TRUE);
    doupdate();
  }
  curs_set(1);
  endwin();
  GiveInputModesBack();
  GiveColoursBack();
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

// The PC's colours as well as the terminal can show them: with direct colour exactly, with 256
// colours through the nearest fixed entries (the first sixteen are the terminal's own and differ
// from one terminal to the next), with eight or sixteen by the terminal's own colours, which are
// redefined as the PC's where the terminal can do that and can give its own back. The Linux
// console's own colours are the PC's already: its unterminated palette strings would only cost a
// terminal that merely claims to be one (TERM=linux elsewhere) the output that follows them.
// Elsewhere a terminal's own eight colours are not the PC's (GNU screen, whose eight cannot be
// redefined, shows its terminal's): a text colour that would read badly on its background there
// is replaced by one that reads well.
void NcursesScreen::ChooseColours() {
  const char* original = tigetstr(const_cast<char*>("oc"));
  const bool linuxConsole = std::strncmp(termname(), "linux", 5) == 0;
  const bool canGiveBack = original != nullptr && original != reinterpret_cast<char*>(-1) && *original != 0 &&
                           !linuxConsole;
  if (COLORS >= 0x1000000 && tigetflag(const_cast<char*>("RGB")) > 0) {
    model_ = ColourModel::Direct;
  } else if (COLORS >= 256) {
    model_ = ColourModel::Nearest;
  } else if (can_change_color() && canGiveBack) {
    model_ = ColourModel::Redefined;
    giveColoursBack_ = original;
  }
  wide16_ = model_ == ColourModel::Direct || model_ == ColourModel::Nearest || (COLORS >= 16 && COLOR_PAIRS > 128);
  ownColoursOnly_ = model_ == ColourModel::Basic && !wide16_ && !linuxConsole;
  if (model_ != ColourModel::Redefined) return;
  if (!askedUserColours_) {
    askedUserColours_ = true;
    std::vector<int> numbers;
    for (int pc = 0; pc < (wide16_ ? 16 : 8); ++pc) numbers.push_back(CursesColour(pc));
    ReadUserColours(numbers);
  }
  // Rounded up, so that the terminal's own rounding down (1000 -> 255) gives the same byte back.
  auto scale = [](TRgb channel) { return short(((channel & 0xFF) * 1000 + 254) / 255); };
  for (int pc = 0; pc < (wide16_ ? 16 : 8); ++pc) {
    const TRgb c = kPcPalette[pc];
    init_color(short(CursesColour(pc)), scale(c >> 16), scale(c >> 8), scale(c));
  }
}

// The colours the user has now, which may be their own rather than the terminal's defaults
// (set by a theme or a script): asked for before they are redefined, so that the end can put
// them back. A terminal that answers neither question nor the device attributes after them is
// waited for at most kUserColoursWaitMicros; what it did not answer comes back as its default.
void NcursesScreen::ReadUserColours(const std::vector<int>& numbers) {
  constexpr int64_t kUserColoursWaitMicros = 300000;
  const std::string ask = PaletteColourQueries(numbers);
  WriteToTerminal(ask.data(), ask.size());
  const int64_t deadline = Time().NowMicros() + kUserColoursWaitMicros;
  std::string got, rest;
  size_t answered = 0;
  for (int64_t now = Time().NowMicros(); answered < numbers.size() && now < deadline; now = Time().NowMicros()) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, int((deadline - now + 999) / 1000)) > 0 && (p.revents & POLLIN)) {
      char buf[512];
      const ssize_t n = FdRead(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    rest.clear();
    PaletteTakeAnswers(got, numbers.size(), answered, rest);
  }
  rest.clear();
  const std::vector<std::string> values = PaletteTakeAnswers(got, numbers.size(), answered, rest);
  decoder_.Feed(rest, Time().NowMicros());  // keys typed meanwhile
  for (size_t i = 0; i < numbers.size(); ++i)
    if (!values[i].empty()) userColours_.emplace_back(numbers[i], values[i]);
}

// The terminal's own colours first, then those the user had set over them.
void NcursesScreen::GiveColoursBack() {
  if (giveColoursBack_.empty()) return;
  WriteToTerminal(giveColoursBack_.data(), giveColoursBack_.size());
  for (const auto& [number, value] : userColours_) {
    const std::string set = PaletteSetColour(number, value);
    WriteToTerminal(set.data(), set.size());
  }
}

// The curses colour number of PC colour `pc` (0-15).
int NcursesScreen::CursesColour(int pc) const {
  switch (model_) {
    case ColourModel::Direct: return int(kPcPalette[pc]);
    case ColourModel::Nearest: return PaletteNearest256(kPcPalette[pc]);
    default: return kPcToTerminalColour[pc & 7] + (wide16_ && (pc & 8) ? 8 : 0);
  }
}

short NcursesScreen::PairFor(int fg, int bg) {
  int key = bg * 16 + fg;
  auto it = pairs_.find(key);
  if (it != pairs_.end()) return it->second;
  if (nextPair_ >= COLOR_PAIRS) return 0;
  short pair = nextPair_++;
  init_extended_pair(pair, CursesColour(fg), CursesColour(bg & 7));
  pairs_[key] = pair;
  return pair;
}

const GlyphFallback* FallbackFor(uint8_t cp437) {
  for (const GlyphFallback& f : kGlyphFallbacks)
    if (f.Cp437 == cp437) return &f;
  return nullptr;
}

// Each CP437 byte as a glyph of the terminal's character set; where the set lacks one, the
// terminal's alternate character or a plain stand-in, and "?" for the rest. Without a locale the
// terminal may have been started under C as well and show the line drawing's UTF-8 as "âââ":
// lines, blocks and arrows then come from its alternate characters and ASCII too (letters stay
// UTF-8, which most such terminals are).
void NcursesScreen::MakeGlyphs() {
  const bool plainLocale = TerminalCharsetIsPlain();
  for (int b = 0; b < 256; ++b) {
    const char32_t u = b == 0 ? U' ' : Cp437ToUnicode(uint8_t(b));
    wchar_t wc[2] = {wchar_t(u), 0};
    const GlyphFallback* fallback = FallbackFor(uint8_t(b));
    if (!TerminalCharsetHas(u) || (plainLocale && fallback != nullptr)) {
      // The ACS letter itself in the alternate set: ncurses' own WACS forms are the Unicode
      // glyphs in a UTF-8 locale.
      const bool alternate = fallback != nullptr && fallback->Acs != 0;
      wc[0] = alternate ? wchar_t(fallback->Acs) : fallback != nullptr ? wchar_t(fallback->Plain) : L'?';
      setcchar(&glyphs_[b], wc, alternate ? A_ALTCHARSET : A_NORMAL, 0, nullptr);
      continue;
    }
    setcchar(&glyphs_[b], wc, A_NORMAL, 0, nullptr);
  }
}

attr_t NcursesScreen::AttrFor(uint8_t pcAttr, short& pair) {
  int fg = pcAttr & 0x0F;
  int bg = (pcAttr >> 4) & 0x07;
  attr_t a = A_NORMAL;
  if (!colours_) {
    // The framework's monochrome palette: a background is reverse video, a bright foreground
    // bold, foreground 1 on black underlined (as on the PC's monochrome adapter).
    pair = 0;
    if (bg != 0) a |= A_REVERSE;
    if (fg & 8) a |= A_BOLD;
    if (bg == 0 && (fg & 7) == 1) a |= A_UNDERLINE;
    return a;
  }
  if (ownColoursOnly_) fg = PaletteReadableOnOwnColours(fg, bg);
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
      wchar_t wc[CCHARW_MAX + 1] = {};
      attr_t glyphAttr = A_NORMAL;
      short unusedPair = 0;
      getcchar(&glyphs_[c.Ch], wc, &glyphAttr, &unusedPair, nullptr);
      cchar_t cc;
      setcchar(&cc, wc, a | (glyphAttr & A_ALTCHARSET), pair, nullptr);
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

// The terminal's size as the kernel knows it; a change is taken over and reported.
bool NcursesScreen::FollowSize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  if (ws.ws_col == width_ && ws.ws_row == height_ && COLS == width_ && LINES == height_) return false;
  if (ws.ws_col != COLS || ws.ws_row != LINES) resize_term(ws.ws_row, ws.ws_col);
  width_ = COLS;
  height_ = LINES;
  shown_.clear();
  clearok(curscr, TRUE);
  return true;
}

void NcursesScreen::ReadAvailable() {
  uint8_t buf[512];
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    ssize_t n = FdRead(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return;
    decoder_.Feed(buf, size_t(n), Time().NowMicros());
  }
}

// The next decoded event. In raw mode the terminal sends no signals itself: Ctrl-C and Ctrl-
// backslash typed (not pasted) raise SIGINT and SIGQUIT, which end the program at the next platform call,
// and Ctrl-Z raises SIGTSTP, which gives the terminal back and stops until `fg`, as the signals
// themselves would.
bool NcursesScreen::Decoded(TScreenInput& input) {
  while (decoder_.Next(input, Time().NowMicros())) {
    if (input.Kind == TScreenInputKind::Key && !input.Pasted) {
      if (input.Key == kbCtrlC) {
        ::raise(SIGINT);
        continue;
      }
      if (input.Key == kbCtrlBackslash) {
        ::raise(SIGQUIT);
        continue;
      }
      if (input.Key == kbCtrlZ) {
        ::raise(SIGTSTP);
        continue;
      }
    }
    return true;
  }
  return false;
}

bool NcursesScreen::NextInput(TScreenInput& input, int64_t timeoutMicros) {
  if (!open_) return false;
  if (FollowSize()) {
    input = TScreenInput{};
    input.Kind = TScreenInputKind::Resize;
    return true;
  }
  ReadAvailable();
  if (Decoded(input)) return true;
  // Bytes held back (a lone ESC) are decided at a moment of their own: a wait elsewhere (the
  // engine's, during a transfer) ends then too.
  if (decoder_.DecidesAt() >= 0) PlatformWakeBy(decoder_.DecidesAt());
  if (timeoutMicros > 0) {
    int64_t wait = timeoutMicros;
    const int64_t decides = decoder_.DecidesAt();
    if (decides >= 0) wait = std::max<int64_t>(0, std::min(wait, decides - Time().NowMicros()));
    pollfd p{STDIN_FILENO, POLLIN, 0};
    poll(&p, 1, int((wait + 999) / 1000));  // a signal (a resize too) ends the wait early
    if (FollowSize()) {
      input = TScreenInput{};
      input.Kind = TScreenInputKind::Resize;
      return true;
    }
    ReadAvailable();
    if (Decoded(input)) return true;
  }
  return false;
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
