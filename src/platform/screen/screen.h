// The screen seam: what the text-mode framework needs of a terminal.
//
//   TScreenCell      one character cell: a CP437 byte and a PC text attribute
//   TScreenInput     one input event from the terminal (platform/console/input_decoder.h)
//   TScreenDriver    puts a cell buffer on a terminal and hands out its input
//   ScreenDriver     the driver in force (nullptr until the menu face opens one)
#pragma once

#include <cstdint>
#include <vector>

#include "platform/console/input_decoder.h"

// One cell: the character is a CP437 byte, the attribute the PC's (foreground in bits 0-3,
// background in bits 4-6, bit 7 blink, which drivers show as a bright background or ignore).
struct TScreenCell {
  uint8_t Ch = ' ';
  uint8_t Attr = 0x07;
  bool operator==(const TScreenCell&) const = default;
};

// A terminal. The framework draws into a cell buffer of Width x Height and hands it over whole;
// the driver writes what changed. Input comes one event at a time.
class TScreenDriver {
 public:
  virtual ~TScreenDriver() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // `cells` holds Width() * Height() cells, row by row. A cursor outside the screen is hidden.
  virtual void Flush(const std::vector<TScreenCell>& cells, int cursorX, int cursorY,
                     bool cursorVisible) = 0;
  // The next input event, waiting at most `timeoutMicros` (0: only what is there).
  virtual bool NextInput(TScreenInput& input, int64_t timeoutMicros) = 0;
  // True when no input will ever come again (a simulated screen whose events are all used up).
  virtual bool Exhausted() const { return false; }
  // Ends the driver's hold on the terminal (the text screen comes back). Idempotent.
  virtual void Close() {}
  // True when the terminal shows no colours (or the user asked for none): the framework then
  // tells its states apart by reverse, bold and underline.
  virtual bool Monochrome() const { return false; }
};

TScreenDriver* ScreenDriver();
// Installs `driver` (nullptr: none). The caller keeps ownership.
void SetScreenDriver(TScreenDriver* driver);
