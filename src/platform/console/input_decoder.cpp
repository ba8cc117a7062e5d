#include "platform/console/input_decoder.h"

#include <vector>

#include "platform/console/keys.h"
#include "platform/cp437/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kMaxSequence = 64;  // a longer "sequence" is noise: dropped up to its end

// xterm's modifier parameter minus one: these bits.
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;
constexpr int kModMeta = 8;

uint16_t CodeOf(const TKeyForms& c, int mods) {
  if (mods & kModCtrl) return c.Ctrl;
  if (mods & (kModAlt | kModMeta)) return c.Alt;
  if (mods & kModShift) return c.Shift;
  return c.Plain;
}

// ESC [ n ~ (and rxvt's ESC [ n ^ / $ / @): xterm, rxvt, the linux console, screen/tmux, PuTTY.
struct TildeKey {
  int Number;
  TKeyForms Key;
  int Mods;  // implied by the number (rxvt's shifted function keys)
};

constexpr TildeKey kTildeKeys[] = {
    {1, kKeyHome, 0},  {2, kKeyIns, 0},   {3, kKeyDel, 0},   {4, kKeyEnd, 0},   {5, kKeyPgUp, 0},
    {6, kKeyPgDn, 0},  {7, kKeyHome, 0},  {8, kKeyEnd, 0},   {11, kKeyF1, 0},   {12, kKeyF2, 0},
    {13, kKeyF3, 0},   {14, kKeyF4, 0},   {15, kKeyF5, 0},   {17, kKeyF6, 0},   {18, kKeyF7, 0},
    {19, kKeyF8, 0},   {20, kKeyF9, 0},   {21, kKeyF10, 0},  {23, kKeyF11, 0},  {24, kKeyF12, 0},
    {25, kKeyF3, kModShift}, {26, kKeyF4, kModShift}, {28, kKeyF5, kModShift}, {29, kKeyF6, kModShift},
    {31, kKeyF7, kModShift}, {32, kKeyF8, kModShift}, {33, kKeyF9, kModShift}, {34, kKeyF10, kModShift},
};

// ESC [ x and ESC [ 1 ; m x.
struct FinalKey {
  uint8_t Final;
  TKeyForms Key;
  int Mods;
};

constexpr FinalKey kCsiFinals[] = {
    {'A', kKeyUp, 0},    {'B', kKeyDown, 0},  {'C', kKeyRight, 0}, {'D', kKeyLeft, 0},
    {'H', kKeyHome, 0},  {'F', kKeyEnd, 0},   {'P', kKeyF1, 0},    {'Q', kKeyF2, 0},
    {'R', kKeyF3, 0},    {'S', kKeyF4, 0},    {'Z', kKeyBackTab, 0},
    {'E', kKeyBegin, 0}, {'G', kKeyBegin, 0},  // xterm's and the linux console's keypad centre
    {'a', kKeyUp, kModShift}, {'b', kKeyDown, kModShift},
    {'c', kKeyRight, kModShift}, {'d', kKeyLeft, kModShift},
};

// ESC O x: application cursor keys, VT100 function keys, PuTTY's VT100+ F5-F12 and rxvt's
// Ctrl + arrows; PuTTY's rxvt mode sends End as ESC O w.
constexpr FinalKey kSs3Finals[] = {
    {'A', kKeyUp, 0},    {'B', kKeyDown, 0},  {'C', kKeyRight, 0}, {'D', kKeyLeft, 0},
    {'H', kKeyHome, 0},  {'F', kKeyEnd, 0},   {'P', kKeyF1, 0},    {'Q', kKeyF2, 0},
    {'R', kKeyF3, 0},    {'S', kKeyF4, 0},    {'T', kKeyF5, 0},    {'U', kKeyF6, 0},
    {'V', kKeyF7, 0},    {'W', kKeyF8, 0},    {'X', kKeyF9, 0},    {'Y', kKeyF10, 0},
    {'Z', kKeyF11, 0},   {'[', kKeyF12, 0},   {'w', kKeyEnd, 0},   {'E', kKeyBegin, 0},
    {'a', kKeyUp, kModCtrl}, {'b', kKeyDown, kModCtrl},
    {'c', kKeyRight, kModCtrl}, {'d', kKeyLeft, kModCtrl},
};

// ESC [ [ x: the linux console's F1-F5.
constexpr FinalKey kLinuxFunctionFinals[] = {
    {'A', kKeyF1, 0}, {'B', kKeyF2, 0}, {'C', kKeyF3, 0}, {'D', kKeyF4, 0}, {'E', kKeyF5, 0},
};

// ESC O x of the numeric keypad in application mode: the character of the key.
constexpr char kKeypadFinals[] = "jklmnopqrstuvxy";
constexpr char kKeypadChars[] = "*+,-./012345689";

const FinalKey* FindFinal(const FinalKey* table, size_t n, uint8_t final) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].Final == final) return &table[i];
  return nullptr;
}

// "1;5" -> {1, 5}; false when the text holds anything but digits and ';'.
bool ParseNumbers(const std::string& params, std::vector<int>& numbers) {
  numbers.clear();
  int n = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      n = (n < 0 ? 0 : n) * 10 + (c - '0');
      if (n > 100000) return false;
    } else if (c == ';') {
      numbers.push_back(n < 0 ? 1 : n);
      n = -1;
    } else {
      return false;
    }
  }
  if (n >= 0 || !params.empty()) numbers.push_back(n < 0 ? 1 : n);
  return true;
}

// The modifier bits of an xterm modifier parameter (1 = none).
int ModsOf(int parameter) { return parameter > 1 ? parameter - 1 : 0; }

uint16_t CtrlKey(uint8_t b) {
  switch (b) {
    case 0x0D:
    case 0x0A:
      return kbEnter;
    case 0x08:
    case 0x7F:
      return kbBack;
    case 0x09:
      return kbTab;
    case 0x03:
      return kbCtrlC;
    case 0x1C:
      return kbCtrlBackslash;
    case 0x00:
      return 0;
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) return uint16_t(AltLetterCode(char('A' + b - 1)) | b);
  return b;
}

size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // not a lead byte
}

}  // namespace

uint16_t InputDecoderAltKey(uint8_t ch) {
  if (ch == ' ') return kbAltSpace;
  if (const uint16_t digit = AltDigitCode(char(ch)); digit != 0) return digit;
  if (ch == '-') return kbAltMinus;
  if (ch == '=') return kbAltEquals;
  if (ch == 0x7F || ch == 0x08) return kbAltBack;
  return ch < 0x80 ? AltLetterCode(char(ch)) : 0;
}

uint16_t InputDecoderEightBitAlt(char32_t ch) {
  if (ch < 0xC0 || ch > 0xFF) return 0;
  return AltLetterCode(char(ch - 0x80));  // 0 for the characters that are no letter less 0x80
}

void TInputDecoder::Feed(const uint8_t* bytes, size_t count, int64_t nowMicros) {
  for (size_t i = 0; i < count; ++i) bytes_.push_back({bytes[i], nowMicros});
  if (count > 0) lastFedAt_ = nowMicros;
}

void TInputDecoder::Feed(const std::string& bytes, int64_t nowMicros) {
  Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nowMicros);
}

void TInputDecoder::SetSingleByteCharset(const char32_t* upperHalf) { singleByte_ = upperHalf; }

void TInputDecoder::AddKeyString(const std::string& bytes, uint16_t key) {
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == kEsc && key != 0) extra_.emplace(bytes, key);
}

int64_t TInputDecoder::DecidesAt() const {
  if (!bytes_.empty()) return bytes_.back().At + kLoneEscMicros;
  if (pasting_) return lastFedAt_ + kPasteQuietMicros;
  return -1;
}

bool TInputDecoder::Next(TScreenInput& input, int64_t now) {
  for (;;) {
    if (bytes_.empty()) {
      if (pasting_ && now - lastFedAt_ >= kPasteQuietMicros) pasting_ = false;
      return false;
    }
    TScreenInput in;
    const Step s = pasting_ ? DecodePasted(in, now) : DecodeFront(in, now);
    if (s == Step::Wait) return false;
    if (s == Step::Event) {
      input = in;
      return true;
    }
  }
}

void TInputDecoder::Consume(size_t count) {
  for (size_t i = 0; i < count && !bytes_.empty(); ++i) bytes_.pop_front();
}

TInputDecoder::Step TInputDecoder::Drop(size_t count) {
  Consume(count);
  ++dropped_;
  return Step::Consumed;
}

// True when the bytes held got no follower for the ESC time.
bool TInputDecoder::Quiet(int64_t now) const { return now - bytes_.back().At >= kLoneEscMicros; }

TInputDecoder::Step TInputDecoder::DecodeFront(TScreenInput& in, int64_t now) {
  if (discarding_) {  // the rest of an overlong sequence, ended as any sequence ends
    const uint8_t b = bytes_[0].Value;
    if (b == kEsc) {
      discarding_ = false;  // a new sequence starts here
    } else {
      if (b < 0x20 || b >= 0x40) discarding_ = false;  // its final byte, or a control byte with it
      Consume(1);
      return Step::Consumed;
    }
  }
  if (bytes_[0].Value == kEsc) return DecodeEscape(in, now);
  return DecodeCharacter(0, in, now, false);
}

// One character from `at` (a control byte, ASCII or UTF-8) as a key.
TInputDecoder::Step TInputDecoder::DecodeCharacter(size_t at, TScreenInput& in, int64_t now, bool pasted) {
  const uint8_t b = bytes_[at].Value;
  in.Kind = TScreenInputKind::Key;
  in.Pasted = pasted;
  if (b < 0x80) {
    if (pasted && (b < 0x20 || b == 0x7F)) return Drop(at + 1);  // no line end or Tab of a paste acts
    in.Key = CtrlKey(b);
    if (in.Key == 0) return Drop(at + 1);
    return Take(at + 1);
  }
  if (singleByte_ != nullptr) return TakeCharacter(singleByte_[b - 0x80], at + 1, in);
  const size_t len = Utf8Length(b);
  if (len == 0) return TakeEightBitByte(at, in);
  if (bytes_.size() < at + len) return Quiet(now) ? TakeEightBitByte(at, in) : Step::Wait;
  char32_t c = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    const uint8_t next = bytes_[at + i].Value;
    if ((next & 0xC0) != 0x80) return TakeEightBitByte(at, in);  // the next byte starts afresh
    c = c << 6 | (next & 0x3F);
  }
  // An overlong form is no character: it would bring in a CR or an ESC as text.
  const uint8_t second = bytes_[at + 1].Value;
  if ((b == 0xE0 && second < 0xA0) || (b == 0xF0 && second < 0x90)) return Drop(at + len);
  return TakeCharacter(c, at + len, in);
}

// A byte at `at` that starts no UTF-8 character: a terminal that sends Alt as the eighth bit
// without encoding it (urxvt's meta8, f8 for Alt-x) means the Latin-1 character, and so the Alt
// key. Pasted text and the C1 controls (0x80-0x9F, Alt with a control key) type nothing.
TInputDecoder::Step TInputDecoder::TakeEightBitByte(size_t at, TScreenInput& in) {
  const uint8_t b = bytes_[at].Value;
  if (in.Pasted || b < 0xA0) return Drop(at + 1);
  return TakeCharacter(char32_t(b), at + 1, in);
}

// A character beyond ASCII that took `count` bytes: its CP437 form ("?" where CP437 has none).
TInputDecoder::Step TInputDecoder::TakeCharacter(char32_t c, size_t count, TScreenInput& in) {
  if (c == 0) return Drop(count);
  const int cp = UnicodeToCp437(c);
  in.Key = uint8_t(cp < 0 ? '?' : cp);
  if (!in.Pasted) in.EightBitAlt = InputDecoderEightBitAlt(c);
  return Take(count);
}

TInputDecoder::Step TInputDecoder::DecodePasted(TScreenInput& in, int64_t now) {
  static const char kPasteEnd[] = "\x1b[201~";
  if (bytes_[0].Value != kEsc) return DecodeCharacter(0, in, now, true);
  for (size_t k = 1; k < sizeof kPasteEnd - 1; ++k) {
    if (k >= bytes_.size()) return Quiet(now) ? Drop(bytes_.size()) : Step::Wait;
    if (bytes_[k].Value != uint8_t(kPasteEnd[k])) return Drop(1);  // an ESC inside pasted text
  }
  Consume(sizeof kPasteEnd - 1);
  pasting_ = false;
  return Step::Consumed;
}

TInputDecoder::Step TInputDecoder::DecodeEscape(TScreenInput& in, int64_t now) {
  in.Kind = TScreenInputKind::Key;
  if (bytes_.size() == 1) {
    if (now - bytes_[0].At < kLoneEscMicros) return Step::Wait;
    in.Key = kbEsc;
    return Take(1);
  }
  if (bytes_[1].At - bytes_[0].At >= kLoneEscMicros) {  // what came later is a key of its own
    in.Key = kbEsc;
    return Take(1);
  }
  const uint8_t b1 = bytes_[1].Value;
  if (b1 == '[') return DecodeCsi(0, 2, in, now, false);
  if (b1 == 'O') return DecodeSs3(0, in, now, false);
  if (b1 == kEsc) {
    // ESC before a sequence is Alt with that key (rxvt); else the first ESC is Esc.
    if (bytes_.size() == 2) {
      if (now - bytes_[1].At < kLoneEscMicros) return Step::Wait;
      in.Key = kbEsc;
      return Take(1);
    }
    const uint8_t b2 = bytes_[2].Value;
    if (bytes_[2].At - bytes_[1].At < kLoneEscMicros) {
      if (b2 == '[') return DecodeCsi(1, 3, in, now, true);
      if (b2 == 'O') return DecodeSs3(1, in, now, true);
    }
    in.Key = kbEsc;
    return Take(1);
  }
  if (b1 == '\t') {  // the linux console's Shift-Tab
    in.Key = kbShiftTab;
    return Take(2);
  }
  if (b1 >= 0x80) {  // Alt + a character beyond ASCII: no key of the PC
    if (singleByte_ != nullptr) return Drop(2);
    const size_t len = Utf8Length(b1);
    if (len == 0) return Drop(2);
    if (bytes_.size() < 1 + len) return Quiet(now) ? Drop(bytes_.size()) : Step::Wait;
    return Drop(1 + len);
  }
  in.Key = InputDecoderAltKey(b1);
  if (in.Key == 0) return Drop(2);
  return Take(2);
}

// A CSI whose ESC is at `start`; its body begins at `from`.
TInputDecoder::Step TInputDecoder::DecodeCsi(size_t start, size_t from, TScreenInput& in, int64_t now,
                                             bool alt) {
  const size_t size = bytes_.size();
  if (from >= size) return Quiet(now) ? Drop(size) : Step::Wait;
  const uint8_t first = bytes_[from].Value;
  if (first == '[') {  // the linux console's F1-F5: ESC [ [ A .. E
    if (from + 1 >= size) return Quiet(now) ? Drop(size) : Step::Wait;
    const FinalKey* f = FindFinal(kLinuxFunctionFinals, std::size(kLinuxFunctionFinals), bytes_[from + 1].Value);
    if (f == nullptr) return Drop(from + 2);
    in.Key = CodeOf(f->Key, f->Mods | (alt ? kModAlt : 0));
    return Take(from + 2);
  }
  if (first == 'M') return DecodeX10(from, in, now);

  // Parameter bytes, then intermediate bytes, then the final byte.
  size_t j = from;
  size_t paramEnd = from;
  bool inIntermediates = false;
  for (;; ++j) {
    // Too long, whether it came whole or in pieces: the rest goes as it comes.
    if (j - start > kMaxSequence) {
      discarding_ = true;
      return Drop(j);
    }
    if (j >= size) return Quiet(now) ? Drop(size) : Step::Wait;
    const uint8_t v = bytes_[j].Value;
    if (v == kEsc) return Drop(j);  // a broken sequence; the new one starts here
    if (v < 0x20 || v > 0x7E) return Drop(j + 1);
    if (v >= 0x40) break;
    // rxvt ends its shifted keys with '$', an intermediate byte elsewhere: ESC [ n $.
    if (v == '$' && !inIntermediates && j > from && OnlyDigits(from, j)) break;
    if (v >= 0x30) {
      if (inIntermediates) return Drop(j + 1);
      paramEnd = j + 1;
    } else {
      inIntermediates = true;
    }
  }
  const uint8_t final = bytes_[j].Value;
  std::string params;
  for (size_t k = from; k < paramEnd; ++k) params += char(bytes_[k].Value);
  const bool intermediates = paramEnd < j;
  const size_t length = j + 1;
  const int64_t at = bytes_[j].At;
  std::vector<int> numbers;

  if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm') && !intermediates) {
    if (!ParseNumbers(params.substr(1), numbers) || numbers.size() != 3) return Drop(length);
    if (!MouseEvent(numbers[0], numbers[1] - 1, numbers[2] - 1, final == 'm', in, at)) return Drop(length);
    return Take(length);
  }
  if (intermediates || !ParseNumbers(params, numbers)) {
    const uint16_t extra = ExtraKey(start, j);
    if (extra == 0) return Drop(length);
    in.Key = extra;
    return Take(length);
  }
  const int mods = alt ? kModAlt : 0;
  uint16_t key = 0;
  if (final == 'M' && numbers.size() == 3) {  // urxvt's mouse report
    if (!MouseEvent(numbers[0] - 32, numbers[1] - 1, numbers[2] - 1, false, in, at)) return Drop(length);
    return Take(length);
  }
  if (final == '~' && numbers.size() == 1 && numbers[0] == 200) {
    Consume(length);
    pasting_ = true;
    return Step::Consumed;
  }
  if ((final == '~' || final == '^' || final == '$' || final == '@') && !numbers.empty()) {
    int extraMods = final == '^' ? kModCtrl : final == '$' ? kModShift : final == '@' ? kModCtrl | kModShift : 0;
    if (numbers.size() >= 2) extraMods |= ModsOf(numbers[1]);
    for (const TildeKey& t : kTildeKeys)
      if (t.Number == numbers[0]) key = CodeOf(t.Key, t.Mods | extraMods | mods);
  } else if (const FinalKey* f = FindFinal(kCsiFinals, std::size(kCsiFinals), final);
             f != nullptr && numbers.size() <= 2) {
    const int given = numbers.size() == 2 ? ModsOf(numbers[1]) : 0;
    key = CodeOf(f->Key, f->Mods | given | mods);
  }
  if (key == 0) key = ExtraKey(start, j);
  if (key == 0) return Drop(length);  // focus reports and everything unknown
  in.Key = key;
  return Take(length);
}

TInputDecoder::Step TInputDecoder::DecodeSs3(size_t start, TScreenInput& in, int64_t now, bool alt) {
  const size_t size = bytes_.size();
  size_t j = start + 2;
  for (;; ++j) {
    if (j >= size) {
      if (!Quiet(now)) return Step::Wait;
      // ESC O alone is Alt-O.
      if (j == start + 2 && !alt) {
        in.Key = InputDecoderAltKey('O');
        return Take(size);
      }
      return Drop(size);
    }
    const uint8_t v = bytes_[j].Value;
    if (v == kEsc) return Drop(j);
    if (v < 0x20 || v > 0x7E) return Drop(j + 1);
    if (v >= 0x40) break;
    if (v < 0x30 || j - start > 8) return Drop(j + 1);
  }
  const uint8_t final = bytes_[j].Value;
  std::string params;
  for (size_t k = start + 2; k < j; ++k) params += char(bytes_[k].Value);
  std::vector<int> numbers;
  if (!ParseNumbers(params, numbers) || numbers.size() > 2) return Drop(j + 1);
  const int given = numbers.empty() ? 0 : ModsOf(numbers.back());
  const int mods = given | (alt ? kModAlt : 0);
  in.Kind = TScreenInputKind::Key;
  if (const FinalKey* f = FindFinal(kSs3Finals, std::size(kSs3Finals), final)) {
    in.Key = CodeOf(f->Key, f->Mods | mods);
    return Take(j + 1);
  }
  if (final == 'M' && mods == 0) {  // Enter of the keypad
    in.Key = kbEnter;
    return Take(j + 1);
  }
  for (size_t k = 0; kKeypadFinals[k] != 0; ++k)
    if (kKeypadFinals[k] == char(final) && mods == 0) {
      in.Key = uint8_t(kKeypadChars[k]);
      return Take(j + 1);
    }
  if (uint16_t extra = ExtraKey(start, j)) {
    in.Key = extra;
    return Take(j + 1);
  }
  return Drop(j + 1);
}

// ESC [ M and three bytes: button + 32, column + 33, row + 33.
TInputDecoder::Step TInputDecoder::DecodeX10(size_t m, TScreenInput& in, int64_t now) {
  if (bytes_.size() < m + 4) return Quiet(now) ? Drop(bytes_.size()) : Step::Wait;
  const int code = int(bytes_[m + 1].Value) - 32;
  const int x = int(bytes_[m + 2].Value) - 33;
  const int y = int(bytes_[m + 3].Value) - 33;
  if (code < 0 || !MouseEvent(code, x, y, false, in, bytes_[m + 3].At)) return Drop(m + 4);
  return Take(m + 4);
}

// A mouse report: `code` as the terminal sends it less 32 (bits 0-1 the button, 3 = released;
// 32 motion; 64 wheel), cells counted from 0.
bool TInputDecoder::MouseEvent(int code, int x, int y, bool release, TScreenInput& in, int64_t at) {
  if (x < 0 || y < 0 || code < 0 || (code & 128)) return false;
  const int button = code & 3;
  in.X = x;
  in.Y = y;
  if (code & 64) {
    if (button > 1) return false;
    in.Kind = TScreenInputKind::MouseWheel;
    in.Wheel = int8_t(button == 0 ? -1 : 1);
    in.Buttons = held_;
    return true;
  }
  const uint8_t bit = button == 0 ? 1 : button == 2 ? 2 : 0;  // the middle button is not used
  if (code & 32) {
    held_ |= bit;
    in.Kind = TScreenInputKind::MouseMove;
    in.Buttons = held_;
    return true;
  }
  if (release || button == 3) {
    const uint8_t up = button == 3 ? held_ : bit;
    if (up == 0 || (held_ & up) == 0) return false;
    held_ &= uint8_t(~up);
    in.Kind = TScreenInputKind::MouseUp;
    in.Buttons = held_;
    return true;
  }
  if (bit == 0) return false;
  const bool dbl = !lastWasDouble_ && at - lastPressAt_ <= kDoubleClickMicros && x == lastPressX_ &&
                   y == lastPressY_;
  lastWasDouble_ = dbl;
  lastPressAt_ = at;
  lastPressX_ = x;
  lastPressY_ = y;
  held_ |= bit;
  in.Kind = TScreenInputKind::MouseDown;
  in.Buttons = held_;
  in.DoubleClick = dbl;
  return true;
}

bool TInputDecoder::OnlyDigits(size_t from, size_t to) const {
  for (size_t k = from; k < to; ++k)
    if (bytes_[k].Value < '0' || bytes_[k].Value > '9') return false;
  return true;
}

uint16_t TInputDecoder::ExtraKey(size_t start, size_t end) const {
  if (extra_.empty()) return 0;
  std::string s;
  for (size_t k = start; k <= end; ++k) s += char(bytes_[k].Value);
  auto it = extra_.find(s);
  return it == extra_.end() ? 0 : it->second;
}
