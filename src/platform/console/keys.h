// The keyboard's vocabulary: the BIOS key codes (scan code << 8 | character) by name.
//
//   kbEsc ... kbOtherKey   the codes the program reads and the framework acts on
//   TKeyForms              a key that terminals send as a sequence, with its codes plain and
//                          with Shift, Ctrl or Alt; every form must be given
//   kKeyUp ... kKeyBegin   those keys, for the input decoder's tables
//   kbF2 ... kbCtrlRight   single forms of those keys that the framework names
//   AltLetterCode          Alt + letter as its BIOS code; AltCodeLetter the way back
//   AltDigitCode           Alt + digit as its BIOS code; AltCodeDigit the way back
#pragma once

#include <cstdint>

constexpr uint16_t kbEsc = 0x011B;
constexpr uint16_t kbEnter = 0x1C0D;
constexpr uint16_t kbBack = 0x0E08;
constexpr uint16_t kbTab = 0x0F09;
constexpr uint16_t kbShiftTab = 0x0F00;
constexpr uint16_t kbUp = 0x4800;
constexpr uint16_t kbDown = 0x5000;
constexpr uint16_t kbLeft = 0x4B00;
constexpr uint16_t kbRight = 0x4D00;
constexpr uint16_t kbHome = 0x4700;
constexpr uint16_t kbEnd = 0x4F00;
constexpr uint16_t kbPgUp = 0x4900;
constexpr uint16_t kbPgDn = 0x5100;
constexpr uint16_t kbIns = 0x5200;
constexpr uint16_t kbDel = 0x5300;
constexpr uint16_t kbF1 = 0x3B00;
constexpr uint16_t kbF10 = 0x4400;
constexpr uint16_t kbAltX = 0x2D00;
constexpr uint16_t kbAltI = 0x1700;
constexpr uint16_t kbCtrlC = 0x2E03;          // Ctrl-C as the PC keyboard gives it
constexpr uint16_t kbCtrlZ = 0x2C1A;          // Ctrl-Z
constexpr uint16_t kbCtrlBackslash = 0x2B1C;  // Ctrl and the backslash key
constexpr uint16_t kbNoKey = 0x0000;
constexpr uint16_t kbSpace = 0x3920;
constexpr uint16_t kbAltSpace = 0x0200;
constexpr uint16_t kbAltDigit1 = 0x7800;      // Alt-1 .. Alt-9, Alt-0 follow at 0x100 steps
constexpr uint16_t kbAltMinus = 0x8200;
constexpr uint16_t kbAltEquals = 0x8300;
constexpr uint16_t kbAltBack = 0x0E00;
constexpr uint16_t kbOtherKey = 0xFF00;  // an escape sequence that names no key we know

// A key with its four codes. The constructor takes all of them, so that a key cannot lose one.
struct TKeyForms {
  constexpr TKeyForms(uint16_t plain, uint16_t shift, uint16_t ctrl, uint16_t alt)
      : Plain(plain), Shift(shift), Ctrl(ctrl), Alt(alt) {}
  uint16_t Plain, Shift, Ctrl, Alt;
};

constexpr TKeyForms kKeyUp{kbUp, kbUp, 0x8D00, 0x9800};
constexpr TKeyForms kKeyDown{kbDown, kbDown, 0x9100, 0xA000};
constexpr TKeyForms kKeyLeft{kbLeft, kbLeft, 0x7300, 0x9B00};
constexpr TKeyForms kKeyRight{kbRight, kbRight, 0x7400, 0x9D00};
constexpr TKeyForms kKeyHome{kbHome, kbHome, 0x7700, 0x9700};
constexpr TKeyForms kKeyEnd{kbEnd, kbEnd, 0x7500, 0x9F00};
constexpr TKeyForms kKeyPgUp{kbPgUp, kbPgUp, 0x8400, 0x9900};
constexpr TKeyForms kKeyPgDn{kbPgDn, kbPgDn, 0x7600, 0xA100};
constexpr TKeyForms kKeyIns{kbIns, kbIns, 0x9200, 0xA200};
constexpr TKeyForms kKeyDel{kbDel, kbDel, 0x9300, 0xA300};
constexpr TKeyForms kKeyF1{kbF1, 0x5400, 0x5E00, 0x6800};
constexpr TKeyForms kKeyF2{0x3C00, 0x5500, 0x5F00, 0x6900};
constexpr TKeyForms kKeyF3{0x3D00, 0x5600, 0x6000, 0x6A00};
constexpr TKeyForms kKeyF4{0x3E00, 0x5700, 0x6100, 0x6B00};
constexpr TKeyForms kKeyF5{0x3F00, 0x5800, 0x6200, 0x6C00};
constexpr TKeyForms kKeyF6{0x4000, 0x5900, 0x6300, 0x6D00};
constexpr TKeyForms kKeyF7{0x4100, 0x5A00, 0x6400, 0x6E00};
constexpr TKeyForms kKeyF8{0x4200, 0x5B00, 0x6500, 0x6F00};
constexpr TKeyForms kKeyF9{0x4300, 0x5C00, 0x6600, 0x7000};
constexpr TKeyForms kKeyF10{kbF10, 0x5D00, 0x6700, 0x7100};
constexpr TKeyForms kKeyF11{0x8500, 0x8700, 0x8900, 0x8B00};
constexpr TKeyForms kKeyF12{0x8600, 0x8800, 0x8A00, 0x8C00};
constexpr TKeyForms kKeyBackTab{kbShiftTab, kbShiftTab, 0x9400, 0xA500};  // Shift-Tab (Ctrl-Tab, Alt-Tab)
constexpr TKeyForms kKeyBegin{0x4C00, 0x4C00, 0x8F00, 0x0000};  // the keypad's centre key (5 without Num Lock)

// Single forms of the keys above, by the names the framework and its views use.
constexpr uint16_t kbF2 = kKeyF2.Plain;
constexpr uint16_t kbF3 = kKeyF3.Plain;
constexpr uint16_t kbF4 = kKeyF4.Plain;
constexpr uint16_t kbF5 = kKeyF5.Plain;
constexpr uint16_t kbF6 = kKeyF6.Plain;
constexpr uint16_t kbF7 = kKeyF7.Plain;
constexpr uint16_t kbF8 = kKeyF8.Plain;
constexpr uint16_t kbF9 = kKeyF9.Plain;
constexpr uint16_t kbF11 = kKeyF11.Plain;
constexpr uint16_t kbF12 = kKeyF12.Plain;
constexpr uint16_t kbShiftF1 = kKeyF1.Shift;  // Shift-F1 .. Shift-F10 follow at 0x100 steps
constexpr uint16_t kbCtrlPgUp = kKeyPgUp.Ctrl;
constexpr uint16_t kbCtrlPgDn = kKeyPgDn.Ctrl;
constexpr uint16_t kbCtrlHome = kKeyHome.Ctrl;
constexpr uint16_t kbCtrlEnd = kKeyEnd.Ctrl;
constexpr uint16_t kbCtrlLeft = kKeyLeft.Ctrl;
constexpr uint16_t kbCtrlRight = kKeyRight.Ctrl;

// Alt + letter as BIOS codes (0 when the letter has none).
uint16_t AltLetterCode(char letter);
// The letter of an Alt code, or 0.
char AltCodeLetter(uint16_t code);
// Alt + digit (the top row's 1 .. 9, 0) as BIOS codes (0 for any other character).
uint16_t AltDigitCode(char digit);
// The digit of an Alt code, or 0.
char AltCodeDigit(uint16_t code);
