// The console run time on the host.
//
//   ConsoleInit          start-up: standard streams, the orderly stop on signals, Ctrl-Z
//   ConsoleWriteLine     one line of CP437 text on standard output, in the terminal's character
//                        set (UTF-8 unless the locale names another), flushed
//   ConsoleWriteErrorLine  the same on standard error
//   KeyPressed, ReadKey  the keyboard as BIOS key codes (scan code << 8 | character)
//   Delay                a pause in milliseconds
//   KeySource            the keyboard seam: controlling terminal, screen driver, test script
//   KeyDecoder           terminal bytes and their arrival times -> keys (lone ESC after 50 ms)
//   BiosKeyboardFlags    the keyboard flag byte (0x40:0x17) as far as a terminal can tell it
//   ConsoleStatus...     one status line on standard error, rewritten in place (terminals only)
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/input_decoder.h"
#include "platform/console/keys.h"

constexpr uint8_t kEscChar = 0x1B;

void ConsoleInit();

// Writes one line and its line end. Every control byte of the text (0x00-0x1F, 0x7F) shows as
// its CP437 symbol, so that nothing from a name or a variable reaches the terminal as a control
// sequence; a caller that wants two lines writes two.
void ConsoleWriteLine(const std::string& cp437);
void ConsoleWriteErrorLine(const std::string& cp437);

// A status line on standard error while a transfer runs. Only a terminal shows one: with
// standard error redirected, nothing is written. The line is cut to the terminal's width, so that
// rewriting it in place never leaves wrapped rows behind, and it is erased at every end.
bool ConsoleStatusAvailable();
void ConsoleShowStatus(const std::string& cp437);
void ConsoleClearStatus();

// The keyboard seam.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool KeyPressed() = 0;
  virtual uint16_t ReadKey() = 0;
  // On the simulated clock: the moment the next key comes, INT64_MAX when none will; `nowMicros`
  // (the default) when the source cannot say, which keeps idle waits to their smallest step.
  virtual int64_t NextKeyMicros(int64_t nowMicros) const { return nowMicros; }
};

// Installs the keyboard (nullptr: the console's own, the controlling terminal).
void SetKeySource(KeySource* source);
KeySource* CurrentKeySource();

// A platform call. When no key is waiting the modules are busy-waiting: the host blocks briefly.
bool KeyPressed();
uint16_t ReadKey();

// A platform call that lasts `ms` milliseconds (simulated time in tests).
void Delay(unsigned ms);

// Bit 1 (left Shift) is set while the last key read was an upper-case letter A-Z.
uint8_t BiosKeyboardFlags();
void NoteKeyRead(uint16_t key);

// Terminal bytes -> BIOS key codes, through the screen's input decoder. A lone ESC is ESC only
// when no further byte followed within 50 ms; an escape sequence is taken whole and counts as one
// key (kbOtherKey when it names none, or is a mouse or focus report).
class KeyDecoder {
 public:
  static constexpr int64_t kLoneEscMicros = TInputDecoder::kLoneEscMicros;
  void Feed(uint8_t byte, int64_t nowMicros);
  // The terminal's single-byte character set (TInputDecoder::SetSingleByteCharset).
  void SetSingleByteCharset(const char32_t* upperHalf) { decoder_.SetSingleByteCharset(upperHalf); }
  // The next complete key, if there is one at `nowMicros`.
  std::optional<uint16_t> Next(int64_t nowMicros);
  bool Empty() const { return decoder_.Empty(); }
  // When the bytes held back (a lone ESC) are decided; -1 if none.
  int64_t DecidesAt() const { return decoder_.DecidesAt(); }

 private:
  TInputDecoder decoder_;
};

// Keys from a script, each due at a moment of the clock in force (tests).
class ScriptedKeys : public KeySource {
 public:
  void Add(uint16_t key, int64_t atMicros = 0) { keys_.push_back({atMicros, key}); }
  bool KeyPressed() override;
  uint16_t ReadKey() override;
  int64_t NextKeyMicros(int64_t) const override { return keys_.empty() ? INT64_MAX : keys_.front().At; }
  size_t Left() const { return keys_.size(); }

 private:
  struct Due {
    int64_t At;
    uint16_t Key;
  };
  std::deque<Due> keys_;
};
