// The desktop address formats, each described once: its names in the command face and in the
// menu face, and its layout, which the one writer and the one reader of address_book.cpp follow.
//
//   TFieldQuoting, TRecordEnd   the parts of a layout
//   TDesktopFormat              one format's row
//   DesktopFormats              every format, in the order the usage text names them
//   FindDesktopFormat           the row of a kind; nullptr for cvText and every other kind
//   DesktopUsageLines           the usage text's line for each format
//   cmSendKanvero ...           the menu face's commands of the formats
//
// Adding a format is adding its row (and its kind to TConversion): the keyword, the usage line,
// the menu entries with their hints, the file dialog's title, the record operations, the start
// of a file, the end of an input, the note after reading, the encoding hints and the fuzz
// target all go by the rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "address/address_book.h"
#include "platform/dos/dos.h"

constexpr uint16_t cmSendKanvero = 116;
constexpr uint16_t cmSendLocoScript = 117;
constexpr uint16_t cmSendWordWorks = 118;
constexpr uint16_t cmSendDBase = 119;
constexpr uint16_t cmReceiveKanvero = 126;
constexpr uint16_t cmReceiveLocoScript = 127;
constexpr uint16_t cmReceiveWordWorks = 128;
constexpr uint16_t cmReceiveDBase = 129;
constexpr uint16_t cmSendCsv = 113;
constexpr uint16_t cmReceiveCsv = 123;

enum TFieldQuoting : uint8_t {
  fqNone,               // the text as it is
  fqQuote,              // a field with text between double quotes
  fqQuoteOrApostrophe,  // the same, between apostrophes when the text holds a double quote
};

enum TRecordEnd : uint8_t {
  reLineEnd,    // CR LF after the seventh field's separator; the rest of the line is skipped
  reFormFeed,   // a form feed (0x0C), which also ends a field's text
  reEmptyLine,  // CR LF, so that an empty line follows the fields' lines
};

constexpr uint8_t kLineEndSeparator = 0x0A;  // a separator written CR LF: one field per line

struct TDesktopFormat {
  TConversion Kind;

  // The command face.
  std::array<const char*, 2> Keywords;  // any leading part selects the format; nullptr: none
  const char* UsageText;                // the usage line's text after "KEYWORD: "

  // The menu face.
  const char* MenuLabel;     // in the Adreßdatei boxes, the hot letter between tildes
  uint8_t MenuPlace;         // the boxes list the formats by this number, lowest first
  uint16_t SendCommand;      // each entry's help context too
  uint16_t ReceiveCommand;
  const char* SendHint;
  const char* ReceiveHint;
  const char* DialogName;    // the file dialog's title, before " senden" or " empfangen"
  const char* FileMask;      // the names the file dialog lists

  // The layout. Quoted formats skip blanks before a field; a field with text opens with a
  // double quote (or an apostrophe) when reading.
  uint8_t FieldSeparator;    // after every field, the seventh included; kLineEndSeparator
  TRecordEnd RecordEnd;
  TFieldQuoting Quoting;
  uint8_t EmptyMark;         // stands for an empty field; 0 for none

  // A format that the layout above cannot describe brings its own record operations; the
  // writer and the reader then call these instead of their loops.
  void (*WriteRecord)(DosFile& f, const TAddressRecord& rec) = nullptr;
  bool (*ReadRecord)(DosFile& f, TAddressRecord& rec) = nullptr;

  // What a format needs around its records; nullptr for nothing, the text end (the physical
  // end or 0x1A) and nothing to tell.
  void (*WriteStart)(DosFile& f) = nullptr;          // before the first record, once per file
  bool (*AtInputEnd)(DosFile& f) = nullptr;          // the reading loops' end test
  std::string (*ReadNote)() = nullptr;               // a line for the user after reading, or ""

  // A code page 437 format: an input that looks like UTF-8 or UTF-16 gets a hint before it is
  // read (byte for byte, as ever).
  bool Cp437Text = true;
};

std::span<const TDesktopFormat> DesktopFormats();
const TDesktopFormat* FindDesktopFormat(TConversion kind);
std::vector<std::string> DesktopUsageLines();
