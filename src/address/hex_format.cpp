/*
 * Writes and reads addresses as lines of hexadecimal digits, two for each byte, with a semicolon
 * between fields. The reader collects a field's characters unchecked and leaves it to BytesOf to
 * drop what is no digit.
 */
#include "address/hex_format.h"

#include <string>

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr uint8_t kFieldEnd = ';';

int DigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of one field's digits, taken in pairs.
std::string BytesOf(const std::string& digits) {
  // "4G1" gives the one byte 0x41: the G is passed over and the pair goes on. A single digit left
  // at the end is dropped.
  std::string bytes;
  int high = -1;
  for (char c : digits) {
    const int value = DigitValue(uint8_t(c));
    if (value < 0) continue;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(char(high * 16 + value));
      high = -1;
    }
  }
  return bytes;
}

}  // namespace

void HexWriteRecord(DosFile& f, const TAddressRecord& rec, const TDesktopFormat&) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    for (char c : rec.Fields[i].View()) {
      // Without the cast a signed char above 0x7F would give a negative index.
      FileWrite(f, uint8_t(kDigits[uint8_t(c) >> 4]));
      FileWrite(f, uint8_t(kDigits[uint8_t(c) & 0x0F]));
    }
    if (i + 1 < kFieldCount) FileWrite(f, kFieldEnd);
  }
  FileWrite(f, '\r');
  FileWrite(f, '\n');
}

bool HexReadRecord(DosFile& f, TAddressRecord& rec, const TDesktopFormat&) {
  rec = TAddressRecord{};
  if (FileAtTextEnd(f)) return false;
  size_t field = 0;
  std::string digits;
  while (!FileAtTextEnd(f)) {
    const uint8_t c = FileRead(f);
    // The CR before it lands in the last field's digits, where BytesOf drops it.
    if (c == '\n') break;
    if (c != kFieldEnd) {
      digits.push_back(char(c));
      continue;
    }
    if (field < kFieldCount) rec.Fields[field] = BytesOf(digits);
    ++field;
    digits.clear();
  }
  // The last field has no semicolon after it, so it is stored here; fields beyond kFieldCount are
  // read but dropped.
  if (field < kFieldCount) rec.Fields[field] = BytesOf(digits);
  return true;
}
