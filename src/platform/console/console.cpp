#include "platform/core/fd_io.h"
#include "platform/console/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/cp437/cp437.h"
#include "platform/core/host.h"

namespace {

// How late a host sleep of a millisecond wakes, about (Delay waits that part out on the clock).
constexpr int64_t kDelayWakeUpMicros = 60;

// Scan codes of the letters A-Z, for Alt + letter.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

uint8_t keyboardFlags = 0;
constexpr uint8_t kLeftShift = 0x02;

// The controlling terminal as the console's keyboard: opened on first use, switched to
// non-canonical input without echo (signals stay on, so Ctrl-C still stops the program),
// and put back at every end of the program.
class TerminalKeys : public KeySource {
 public:
  bool KeyPressed() override {
    if (!Ready()) return false;
    ReadAvailable();
    if (!pending_) pending_ = decoder_.Next(Time().NowMicros());
    return pending_.has_value();
  }
  uint16_t ReadKey() override {
    while (!KeyPressed()) PlatformIdle();
    uint16_t key = *pending_;
    pending_.reset();
    return key;
  }

 private:
  bool Ready() {
    if (tried_) return fd_ >= 0;
    tried_ = true;
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // A program in the background must not touch the terminal's modes.
    if (tcgetpgrp(fd) != getpgrp()) {
      ::close(fd);
      return false;
    }
    termios original{};
    if (tcgetattr(fd, &original) != 0) {
      ::close(fd);
      return false;
    }
    termios raw = original;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    // Ctrl-Z gives the user the terminal as it was; after fg the keyboard mode comes back.
    const SuspendHookId hook = HostAddSuspendHook([fd, original] { tcsetattr(fd, TCSANOW, &original); },
                                                  [fd, raw] {
                                                    if (tcgetpgrp(fd) == getpgrp()) tcsetattr(fd, TCSANOW, &raw);
                                                  });
    undo_ = HostPushUndo([fd, original, hook] {
      HostRemoveSuspendHook(hook);
      tcsetattr(fd, TCSANOW, &original);
      ::close(fd);
    });
    waitFd_ = PlatformAddWaitFd(fd, [] { return short(POLLIN); });
    return true;
  }
  void ReadAvailable() {
    uint8_t buf[64];
    for (;;) {
      ssize_t n = FdRead(fd_, buf, sizeof buf);
      if (n <= 0) break;
      int64_t now = Time().NowMicros();
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i], now);
    }
  }

  bool tried_ = false;
  int fd_ = -1;
  UndoId undo_ = 0;
  WaitFdId waitFd_ = 0;
  KeyDecoder decoder_;
  std::optional<uint16_t> pending_;
};

TerminalKeys terminalKeys;
KeySource* keySource = nullptr;

KeySource& Keys() { return keySource ? *keySource : terminalKeys; }

uint16_t CsiFinalToKey(const std::string& params, uint8_t final) {
  switch (final) {
    case 'A': return kbUp;
    case 'B': return kbDown;
    case 'C': return kbRight;
    case 'D': return kbLeft;
    case 'H': return kbHome;
    case 'F': return kbEnd;
    case 'Z': return kbShiftTab;
    case 'P': return kbF1;
    case 'Q': return uint16_t(kbF1 + 0x0100);
    case 'R': return uint16_t(kbF1 + 0x0200);
    case 'S': return uint16_t(kbF1 + 0x0300);
    case '~': {
      int n = 0;
      for (char c : params) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
      }
      switch (n) {
        case 1: case 7: return kbHome;
        case 2: return kbIns;
        case 3: return kbDel;
        case 4: case 8: return kbEnd;
        case 5: return kbPgUp;
        case 6: return kbPgDn;
        case 15: return uint16_t(kbF1 + 0x0400);
        case 17: return uint16_t(kbF1 + 0x0500);
        case 18: return uint16_t(kbF1 + 0x0600);
        case 19: return uint16_t(kbF1 + 0x0700);
        case 20: return uint16_t(kbF1 + 0x0800);
        case 21: return kbF10;
        default: return kbOtherKey;
      }
    }
    default:
      return kbOtherKey;
  }
}

uint16_t PlainByteToKey(uint8_t b) {
  switch (b) {
    case 0x0D:
    case 0x0A:
      return kbEnter;
    case 0x7F:
    case 0x08:
      return kbBack;
    case 0x09:
      return kbTab;
    default:
      return b;
  }
}

}  // namespace

uint16_t AltLetterCode(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return uint16_t(kLetterScan[letter - 'A'] << 8);
}

char AltCodeLetter(uint16_t code) {
  if ((code & 0xFF) != 0) return 0;
  for (int i = 0; i < 26; ++i)
    if (kLetterScan[i] == (code >> 8)) return char('A' + i);
  return 0;
}

void ConsoleInit() {
  HostOpenStandardStreams();
  HostInstallSignalHandlers();
  // A Delay of 1 ms must last about 1 ms: the kernel's default timer slack adds up to 50 us to
  // every sleep, which the four pauses of each XMODEM block would pay 4 times over.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void ConsoleWriteLine(const std::string& cp437) {
  const std::string line = Cp437ToUtf8(cp437, true) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void ConsoleWriteErrorLine(const std::string& cp437) {
  std::fflush(stdout);  // what stands on standard output comes first
  const std::string line = Cp437ToUtf8(cp437, true) + "\n";
  FdWriteAll(STDERR_FILENO, line.data(), line.size());
}

namespace {

UndoId statusUndo = 0;  // set while a status line is shown

void WriteToStandardError(const std::string& bytes) { FdWriteAll(STDERR_FILENO, bytes.data(), bytes.size()); }

constexpr const char* kEraseLine = "\r\x1b[K";  // back to column 0, erase to the end of the line

}  // namespace

bool ConsoleStatusAvailable() { return ::isatty(STDERR_FILENO) == 1; }

void ConsoleShowStatus(const std::string& cp437) {
  if (!ConsoleStatusAvailable()) return;
  winsize ws{};
  size_t width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1 : 79;
  WriteToStandardError(kEraseLine + Cp437ToUtf8(cp437.substr(0, width), true));
  if (statusUndo == 0) statusUndo = HostPushUndo([] { WriteToStandardError(kEraseLine); });
}

void ConsoleClearStatus() {
  if (statusUndo == 0) return;
  UndoId undo = statusUndo;
  statusUndo = 0;
  HostRunUndo(undo);
}

void SetKeySource(KeySource* source) { keySource = source; }
KeySource* CurrentKeySource() { return &Keys(); }

bool KeyPressed() {
  PlatformCall();
  if (Keys().KeyPressed()) return true;
  PlatformIdle();
  return false;
}

uint16_t ReadKey() {
  PlatformCall();
  uint16_t key = Keys().ReadKey();
  NoteKeyRead(key);
  return key;
}

void Delay(unsigned ms) {
  PlatformCall();
  HostTime& clock = Time();
  const int64_t deadline = clock.NowMicros() + int64_t(ms) * 1000;
  // A host sleep wakes some tens of microseconds late; the last stretch is waited out on the
  // clock, so that a pause of 1 ms (four in every XMODEM block) lasts 1 ms.
  const int64_t wakeUpSlack = clock.IsSimulated() ? 0 : kDelayWakeUpMicros;
  for (;;) {
    int64_t left = deadline - clock.NowMicros();
    if (left <= 0) break;
    if (left > wakeUpSlack) clock.Sleep(std::min<int64_t>(left - wakeUpSlack, 1000));
    PlatformCall();
  }
}

uint8_t BiosKeyboardFlags() { return keyboardFlags; }

void NoteKeyRead(uint16_t key) {
  uint8_t c = uint8_t(key & 0xFF);
  if (c >= 'A' && c <= 'Z')
    keyboardFlags |= kLeftShift;
  else
    keyboardFlags &= uint8_t(~kLeftShift);
}

// ---- KeyDecoder -----------------------------------------------------------------------------

void KeyDecoder::Feed(uint8_t byte, int64_t nowMicros) {
  bytes_.push_back(byte);
  lastByteMicros_ = nowMicros;
}

std::optional<uint16_t> KeyDecoder::Next(int64_t nowMicros) {
  if (bytes_.empty()) return std::nullopt;
  if (bytes_.front() == kEscChar) return DecodeEscape(nowMicros);
  if (bytes_.front() >= 0x80) return DecodeUtf8();
  uint8_t b = bytes_.front();
  bytes_.pop_front();
  return PlainByteToKey(b);
}

std::optional<uint16_t> KeyDecoder::DecodeEscape(int64_t nowMicros) {
  if (bytes_.size() == 1) {
    if (nowMicros - lastByteMicros_ < kLoneEscMicros) return std::nullopt;  // more may follow
    bytes_.pop_front();
    return kbEsc;
  }
  uint8_t second = bytes_[1];
  if (second == '[' || second == 'O') {
    // CSI: parameters up to a final byte 0x40-0x7E; SS3: one more byte.
    size_t i = 2;
    std::string params;
    if (second == '[') {
      while (i < bytes_.size() && (bytes_[i] < 0x40 || bytes_[i] > 0x7E)) params += char(bytes_[i++]);
    }
    if (i >= bytes_.size()) {
      if (nowMicros - lastByteMicros_ < kLoneEscMicros) return std::nullopt;  // still arriving
      bytes_.clear();  // a broken sequence: one other key
      return kbOtherKey;
    }
    uint8_t final = bytes_[i];
    bytes_.erase(bytes_.begin(), bytes_.begin() + long(i) + 1);
    return CsiFinalToKey(params, final);
  }
  // ESC + character: Alt + that key.
  bytes_.pop_front();
  bytes_.pop_front();
  uint16_t alt = AltLetterCode(char(second));
  return alt != 0 ? alt : kbOtherKey;
}

std::optional<uint16_t> KeyDecoder::DecodeUtf8() {
  uint8_t lead = bytes_.front();
  size_t len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  if (bytes_.size() < len) return std::nullopt;
  std::string utf8(bytes_.begin(), bytes_.begin() + long(len));
  bytes_.erase(bytes_.begin(), bytes_.begin() + long(len));
  std::string cp = Utf8ToCp437(utf8);
  return uint16_t(uint8_t(cp.empty() ? '?' : cp[0]));
}

// ---- ScriptedKeys ---------------------------------------------------------------------------

bool ScriptedKeys::KeyPressed() { return !keys_.empty() && Time().NowMicros() >= keys_.front().At; }

uint16_t ScriptedKeys::ReadKey() {
  while (!KeyPressed()) {
    if (keys_.empty()) return kbEsc;  // a script that ran dry ends whatever waits for it
    PlatformIdle();
  }
  uint16_t key = keys_.front().Key;
  keys_.pop_front();
  return key;
}
