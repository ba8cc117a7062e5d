/*
 * Converts letters and digits to BIOS Alt codes by table or arithmetic, and back by searching the
 * same forward mapping, so both directions agree.
 */
#include "platform/console/keys.h"

namespace {

// Scan codes of the letters A-Z, for Alt + letter.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

uint16_t AltLetterCode(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return 0;
  return uint16_t(kLetterScan[letter - 'A'] << 8);
}

char AltCodeLetter(uint16_t code) {
  // Alt + letter codes carry no character, so a code with a nonzero low byte, such as kbCtrlC
  // (0x2E03), is not taken for Alt-C.
  if ((code & 0xFF) != 0) return 0;
  for (int i = 0; i < 26; ++i)
    if (kLetterScan[i] == (code >> 8)) return char('A' + i);
  return 0;
}

uint16_t AltDigitCode(char digit) {
  if (digit >= '1' && digit <= '9') return uint16_t(kbAltDigit1 + (digit - '1') * 0x100);
  // Zero follows nine, as on the top row: 0x7800 + 0x900 = 0x8100.
  if (digit == '0') return uint16_t(kbAltDigit1 + 9 * 0x100);
  return 0;
}

char AltCodeDigit(uint16_t code) {
  for (const char* digit = "1234567890"; *digit != 0; ++digit)
    if (AltDigitCode(*digit) == code) return *digit;
  return 0;
}
