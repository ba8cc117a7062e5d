// The terminal's input bytes as keys, mouse reports and pasted text.
//
//   TScreenInput         one input event from the terminal (key, mouse, resize)
//   TInputDecoder        bytes with their arrival times in, TScreenInput events out; pure (the
//                        caller gives the time), so split reads and the ESC edge are plain tests
//   InputDecoderAltKey   the BIOS code of Alt + a character (0 when it has none)
//   InputDecoderEightBitAlt  the Alt + letter that xterm's eight-bit form of a character means
//
// Whole sequences are read: CSI (ESC [ parameters intermediates final), SS3 (ESC O x), the
// linux console's ESC [ [ A..E, X10 mouse (ESC [ M and three bytes), SGR mouse (ESC [ < b;x;y
// M/m), urxvt mouse (ESC [ b;x;y M), bracketed paste (ESC [ 200 ~ ... ESC [ 201 ~) and focus
// reports. The keys of xterm, rxvt/urxvt, the linux console, screen/tmux and PuTTY are known in
// all their forms whatever TERM says; the terminal's own description may add key strings, which
// are used only where no built-in form matches. A sequence that names nothing known is consumed
// whole and dropped: it never becomes a typed character, Enter, Space or Esc.
//
// ESC alone is Esc only when nothing followed it within kLoneEscMicros; ESC and a character at
// once is Alt + that character. A terminal that sets the eighth bit for Alt (xterm's default)
// sends Alt-X as U+00F8 (o with stroke): such a letter comes with the Alt key it also means
// (EightBitAlt), and the framework takes it as that key wherever no text field has the focus.
// A terminal that sets the eighth bit without encoding it (urxvt's meta8) sends Alt-X as the
// byte f8, no UTF-8 at all: such a byte is read as its Latin-1 character, with its Alt key too.
// A sequence that stops half-way is dropped once that long passed without its next byte.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "platform/console/keys.h"

enum class TScreenInputKind : uint8_t {
  None,
  Key,        // Key holds a BIOS key code (scan code << 8 | character)
  MouseDown,  // X, Y, Buttons, DoubleClick
  MouseUp,
  MouseMove,
  MouseWheel, // X, Y, Wheel
  Resize,     // the terminal changed its size; ask Width and Height again
};

struct TScreenInput {
  TScreenInputKind Kind = TScreenInputKind::None;
  uint16_t Key = 0;
  int X = 0;
  int Y = 0;
  uint8_t Buttons = 0;  // bit 0 left, bit 1 right
  bool DoubleClick = false;
  int8_t Wheel = 0;     // -1 up (away from the user), +1 down
  bool Pasted = false;  // a character of pasted text: it may only go into a text field
  uint16_t EightBitAlt = 0;  // a typed character that is also xterm's eight-bit Alt + letter
};

class TInputDecoder {
 public:
  static constexpr int64_t kLoneEscMicros = 50000;
  static constexpr int64_t kDoubleClickMicros = 400000;  // two presses on one cell within this
  static constexpr int64_t kPasteQuietMicros = 1000000;  // a paste whose end never came ends here

  void Feed(const uint8_t* bytes, size_t count, int64_t nowMicros);
  void Feed(const std::string& bytes, int64_t nowMicros);
  // The next complete event at `nowMicros`; false when none is complete (yet).
  bool Next(TScreenInput& input, int64_t nowMicros);
  // The moment at which bytes held back (a lone ESC, half a sequence) are decided; -1 if none.
  int64_t DecidesAt() const;
  bool Empty() const { return bytes_.empty(); }
  bool InPaste() const { return pasting_; }
  // Sequences consumed and dropped so far (unknown ones, focus reports, broken ones).
  uint32_t Dropped() const { return dropped_; }
  // A key string of the terminal's description, for sequences no built-in form knows.
  void AddKeyString(const std::string& bytes, uint16_t key);
  // The terminal's character set when it is not UTF-8: the Unicode character of each byte
  // 0x80-0xFF (0 for a byte that is none). nullptr: UTF-8, the default.
  void SetSingleByteCharset(const char32_t* upperHalf);

 private:
  struct Byte {
    uint8_t Value;
    int64_t At;
  };
  enum class Step { Event, Consumed, Wait };

  Step DecodeFront(TScreenInput& in, int64_t now);
  Step DecodeEscape(TScreenInput& in, int64_t now);
  Step DecodeCsi(size_t start, size_t from, TScreenInput& in, int64_t now, bool alt);
  Step DecodeSs3(size_t start, TScreenInput& in, int64_t now, bool alt);
  Step DecodeX10(size_t start, TScreenInput& in, int64_t now);
  Step DecodeCharacter(size_t at, TScreenInput& in, int64_t now, bool pasted);
  Step TakeCharacter(char32_t c, size_t count, TScreenInput& in);
  Step TakeEightBitByte(size_t at, TScreenInput& in);
  Step DecodePasted(TScreenInput& in, int64_t now);
  Step Drop(size_t count);
  Step Take(size_t count) {
    Consume(count);
    return Step::Event;
  }
  void Consume(size_t count);
  bool Quiet(int64_t now) const;
  bool MouseEvent(int code, int x, int y, bool release, TScreenInput& in, int64_t now);
  uint16_t ExtraKey(size_t start, size_t end) const;
  bool OnlyDigits(size_t from, size_t to) const;

  std::deque<Byte> bytes_;
  std::map<std::string, uint16_t> extra_;
  const char32_t* singleByte_ = nullptr;  // 128 entries, or UTF-8
  bool pasting_ = false;
  bool discarding_ = false;
  int64_t lastFedAt_ = 0;
  uint32_t dropped_ = 0;
  uint8_t held_ = 0;  // mouse buttons down, as the reports told
  int64_t lastPressAt_ = -2 * kDoubleClickMicros;
  int lastPressX_ = -1;
  int lastPressY_ = -1;
  bool lastWasDouble_ = false;
};

uint16_t InputDecoderAltKey(uint8_t ch);
// For U+00C1..U+00DA and U+00E1..U+00FA (a letter with the eighth bit set): Alt + that letter;
// 0 for every other character.
uint16_t InputDecoderEightBitAlt(char32_t ch);
