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

#include "platform/core/fd_io.h"
#include "platform/cp437/cp437.h"
#include "platform/core/host.h"
#include "platform/console/terminal_charset.h"

namespace {

// How late a host sleep of a millisecond wakes, about (Delay waits that part out on the clock).
constexpr int64_t kDelayWakeUpMicros = 60;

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
    if (!pending_ && decoder_.DecidesAt() >= 0) PlatformWakeBy(decoder_.DecidesAt());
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
    decoder_.SetSingleByteCharset(TerminalCharsetUpperHalf());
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
      PlatformNoteInput();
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

// The keyboard in force acts on its own in simulated time: its next key bounds an idle wait.
[[maybe_unused]] const HorizonId keysHorizon =
    PlatformAddSimulatedHorizon([](int64_t now) { return Keys().NextKeyMicros(now); });

}  // namespace

void ConsoleInit() {
  HostOpenStandardStreams();
  HostInstallSignalHandlers();
  // A Delay of 1 ms must last about 1 ms: the kernel's default timer slack adds up to 50 us to
  // every sleep, which the four pauses of each XMODEM block would pay 4 times over.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void ConsoleWriteLine(const std::string& cp437) {
  const std::string line = Cp437ToTerminal(cp437, true) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void ConsoleWriteErrorLine(const std::string& cp437) {
  std::fflush(stdout);  // what stands on standard output comes first
  const std::string line = Cp437ToTerminal(cp437, true) + "\n";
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
  WriteToStandardError(kEraseLine + Cp437ToTerminal(cp437.substr(0, width), true));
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
  PlatformBeforePause();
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

void KeyDecoder::Feed(uint8_t byte, int64_t nowMicros) { decoder_.Feed(&byte, 1, nowMicros); }

std::optional<uint16_t> KeyDecoder::Next(int64_t nowMicros) {
  const uint32_t dropped = decoder_.Dropped();
  TScreenInput in;
  if (decoder_.Next(in, nowMicros)) return in.Kind == TScreenInputKind::Key ? in.Key : kbOtherKey;
  if (decoder_.Dropped() != dropped) return kbOtherKey;
  return std::nullopt;
}

// ---- ScriptedKeys ---------------------------------------------------------------------------

bool ScriptedKeys::KeyPressed() {
  if (keys_.empty()) return false;
  if (Time().NowMicros() >= keys_.front().At) return true;
  PlatformWakeBy(keys_.front().At);
  return false;
}

uint16_t ScriptedKeys::ReadKey() {
  while (!KeyPressed()) {
    if (keys_.empty()) return kbEsc;  // keys all used up end whatever waits for them
    PlatformIdle();
  }
  uint16_t key = keys_.front().Key;
  keys_.pop_front();
  return key;
}
