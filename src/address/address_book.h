// VESKAADR: the address book conversion.
//
//   TConversion, TFieldText, TAddressRecord, TPackedRecord   the vocabulary of every format
//   KeywordToConversion     the command line's conversion keyword
//   PackRecord, UnpackRecord                 record <-> the Notepad's stream form
//   WriteNotepadRecord, ReadNotepadRecord    the stream form in a local file
//   WriteDesktopRecord      one record in a desktop format's layout (desktop_formats.h)
//   ReadDesktopRecord       the next record of a desktop address file (tolerant reader)
//   WriteDesktopStart       what a desktop file holds before its first record
//   DesktopInputAtEnd       the end of a desktop input, as its format sees it
//   DesktopReadStart        starts reading a desktop file: a refusal, or none
//   DesktopFileRefusal      the refusal of a file by name that another kind reads, before a send
//   DesktopReadNotes        what reading a desktop file has to tell the user afterwards
//   AddressInit, AddressExit   module start and end
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "platform/dos/dos.h"

enum TConversion : uint8_t {
  cvUnknown = 0,
  cvText = 1,
  cvDBase = 2,
  cvWordWorks = 3,
  cvLocoScript = 4,
  cvKanvero = 5,
  cvCsv = 6,
  cvVCard = 7,
};

constexpr size_t kFieldCount = 7;
constexpr size_t kMaxFieldLength = 40;
constexpr size_t kFieldRoom = 48;  // what a field's text is kept in: three pieces of sixteen
constexpr size_t kPackedRecordSize = 300;
constexpr uint16_t kStreamEndMark = 0x1A1A;  // two fill bytes where a length word would be

// One text field as the Notepad keeps it: a length, then up to 40 character bytes. What stands
// in Text behind the length is no part of the field: the readers and writers copy and look at
// the whole room in pieces of fixed size, whatever the length, so that no jump depends on it.
struct TFieldText {
  char Text[kFieldRoom] = {};
  uint8_t Length = 0;

  TFieldText() = default;
  TFieldText(std::string_view text) { *this = text; }
  // The first 40 bytes of `text`.
  TFieldText& operator=(std::string_view text) {
    Length = uint8_t(std::min(text.size(), kMaxFieldLength));
    std::memcpy(Text, text.data(), Length);
    return *this;
  }
  // The first `length` bytes from `text` (at most 40), where `readable` bytes from `text` may be
  // read (at least `length`): with 48 of them, the room is copied whole, a copy of fixed size.
  void Store(const char* text, size_t length, size_t readable) {
    Length = uint8_t(std::min(length, kMaxFieldLength));
    if (readable >= kFieldRoom)
      std::memcpy(Text, text, kFieldRoom);
    else
      CopyShort(Text, text, Length);
  }
  // The copy at the end of a buffer, of a length known only then: a function of its own, so that
  // the compiler does not join it and the copy of fixed size into one copy of variable length.
  [[gnu::noinline]] static void CopyShort(char* to, const char* from, size_t n) { std::memcpy(to, from, n); }
  std::string_view View() const { return {Text, Length}; }
  operator std::string_view() const { return View(); }
  size_t size() const { return Length; }
  bool empty() const { return Length == 0; }
  void clear() { Length = 0; }
  friend bool operator==(const TFieldText& a, const TFieldText& b) { return a.View() == b.View(); }
  friend bool operator==(const TFieldText& a, std::string_view b) { return a.View() == b; }
};

// Seven text fields (index 0 is field 1), bytes unchanged.
struct TAddressRecord {
  std::array<TFieldText, kFieldCount> Fields;
  bool operator==(const TAddressRecord&) const = default;
};

// One record in stream form: bytes 0 and 1 the length L (low byte first), then the fields.
using TPackedRecord = std::array<uint8_t, kPackedRecordSize>;

// What stops a desktop file from being read: the detail of the refusal (empty: none), the lines
// that explain it, and the refusal's message and exit code.
struct TReadRefusal {
  std::string Detail;
  std::vector<std::string> Explanation;
  TCmdLineError Code = ceUnknownColumn;
  bool Refused() const { return !Detail.empty(); }
};

// Any leading part of a keyword, in any letter case; cvUnknown when none matches.
TConversion KeywordToConversion(const std::string& word);

void PackRecord(const TAddressRecord& rec, TPackedRecord& buf);
void UnpackRecord(const TPackedRecord& buf, TAddressRecord& rec);
void WriteNotepadRecord(DosFile& f, const TAddressRecord& rec);
// False at the end of the file, at the end mark 0x1A1A and for a record cut short by the end.
bool ReadNotepadRecord(DosFile& f, TAddressRecord& rec);

// A kind that is no desktop format ends the program with exit code 98. ReadDesktopRecord is
// false only when the input ended inside a record that holds nothing but blanks and CRs.
void WriteDesktopRecord(DosFile& f, const TAddressRecord& rec, TConversion kind);
bool ReadDesktopRecord(DosFile& f, TAddressRecord& rec, TConversion kind);

// Written once at the start of a desktop file, also of one that gets no record; nothing for
// most formats. Reading may start with DesktopReadStart (before anything is sent: a format whose
// start can refuse the file says so then; else the first ReadDesktopRecord starts it) and loops
// `while (!DesktopInputAtEnd(...))`: the text end (the physical end or 0x1A) for most formats.
// After the loop DesktopReadNotes are the German lines to show, each a line of its own.
void WriteDesktopStart(DosFile& f, TConversion kind);
TReadRefusal DesktopReadStart(DosFile& f, TConversion kind);
// A file of another kind (a vCard) is refused for every kind but its own, so that its lines never
// become addresses; DesktopReadStart refuses it too. None for a file that cannot be opened.
TReadRefusal DesktopFileRefusal(const std::string& hostName, TConversion kind);
bool DesktopInputAtEnd(DosFile& f, TConversion kind);
std::vector<std::string> DesktopReadNotes(TConversion kind);

void AddressInit();
void AddressExit();
