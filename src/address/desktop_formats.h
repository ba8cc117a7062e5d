// The desktop address formats, each described once: its names in the command face and in the
// menu face, and its layout, which the one writer and the one reader of address_book.cpp follow.
//
//   TFieldQuoting, TRecordEnd   the parts of a layout
//   TDesktopFormat              one format's row
//   DesktopFormats              every format, in the order the usage text names them
//   FindDesktopFormat           the row of a kind; nullptr for cvText and every other kind
//   DesktopUsageLines           the usage text's line for each format
//   DesktopCommandsOfPlace      the menu face's commands of a format, from its place in the
//                               menus (checked unique when the table is compiled)
//   kNoDesktopKind              a kind that no row has (for tests of the kind check)
//
// Adding a format is adding its row (and its kind to TConversion): the keyword, the usage line,
// the menu entries with their commands and hints, the file dialog's title, the record
// operations, the start of a file, the end of an input, the notes before writing and after
// reading, the columns chosen before a send, the encoding hints and the fuzz target all go by
// the rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "address/address_book.h"
#include "platform/dos/dos.h"

struct TCsvTable;
struct TCsvChoice;

// A format's two commands in the menus (each its entry's help context too).
struct TFormatCommands {
  uint16_t Send;
  uint16_t Receive;
};

// The commands follow from the format's place in the menus: the first four places send with 116
// to 119 and receive with 126 to 129, as the Notepad's four formats always have; every later
// place takes the next pair from 1000 on, clear of the shell's and the dialogs' numbers.
constexpr uint16_t kFirstPlacesSendCommand = 116;  // 112 and 122 are the plain file's
constexpr uint8_t kFirstPlaces = 4;
constexpr uint16_t kFirstPlacesReceiveOffset = 10;
constexpr uint16_t kLaterPlacesCommand = 1000;

constexpr TFormatCommands DesktopCommandsOfPlace(uint8_t place) {
  if (place <= kFirstPlaces) {
    const uint16_t send = uint16_t(kFirstPlacesSendCommand + place - 1);
    return {send, uint16_t(send + kFirstPlacesReceiveOffset)};
  }
  const uint16_t send = uint16_t(kLaterPlacesCommand + 2 * (place - kFirstPlaces - 1));
  return {send, uint16_t(send + 1)};
}

enum TFieldQuoting : uint8_t {
  fqNone,               // the text as it is
  fqQuote,              // a field with text between double quotes
  fqQuoteOrApostrophe,  // the same, between apostrophes when the text holds a double quote
};

enum TTextEncoding : uint8_t {
  teCp437,  // the Notepad's bytes as they are; an input that looks like UTF-8 or UTF-16 gets a
            // hint before it is read (byte for byte, as ever)
  teUtf8,   // written in UTF-8; read in any of the encodings CSV files come in
};

enum TRecordEnd : uint8_t {
  reLineEnd,    // CR LF after the seventh field's separator; the rest of the line is skipped
  reFormFeed,   // a form feed (0x0C), which also ends a field's text
  reEmptyLine,  // CR LF, so that an empty line follows the fields' lines
};

constexpr uint8_t kLineEndSeparator = 0x0A;  // a separator written CR LF: one field per line

struct TDesktopFormat;

struct TDesktopFormat {
  TConversion Kind;

  // The command face.
  std::array<const char*, 2> Keywords;  // any leading part selects the format; nullptr: none
  const char* UsageText;                // the usage line's text after "KEYWORD: "

  // The menu face.
  const char* MenuLabel;     // in the Adreßdatei boxes, the hot letter between tildes
  uint8_t MenuPlace;         // from 1: the boxes list the formats by it; it gives the commands
  const char* SendHint;
  const char* ReceiveHint;
  const char* DialogName;    // the file dialog's title, before " senden" or " empfangen"
  const char* FileMask;      // the names the file dialog lists

  // The layout. Quoted formats skip blanks before a field; a field with text opens with a
  // double quote (or an apostrophe) when reading. A format with record operations of its own
  // sets only what they take from the row.
  uint8_t FieldSeparator = ',';      // after every field, the seventh included; kLineEndSeparator
  TRecordEnd RecordEnd = reLineEnd;
  TFieldQuoting Quoting = fqNone;
  uint8_t EmptyMark = 0;             // stands for an empty field; 0 for none

  // The text of a table format: its header (its names separated by commas; nullptr for none)
  // and the encoding it is written in.
  const char* Header = nullptr;
  TTextEncoding Encoding = teCp437;

  // A format that the layout above cannot describe brings its own record operations, which take
  // their parameters from the row; the writer and the reader then call these instead of their
  // loops. nullptr for the layout's own.
  void (*WriteRecord)(DosFile& f, const TAddressRecord& rec, const TDesktopFormat& format) = nullptr;
  bool (*ReadRecord)(DosFile& f, TAddressRecord& rec, const TDesktopFormat& format) = nullptr;

  // What a format needs around its records; nullptr for nothing, the text end (the physical
  // end or 0x1A) and nothing to tell.
  void (*WriteStart)(DosFile& f, const TDesktopFormat& format) = nullptr;  // once per file
  TReadRefusal (*ReadStart)(DosFile& f, const TDesktopFormat& format) = nullptr;  // before the first record
  bool (*AtInputEnd)(DosFile& f) = nullptr;           // the reading loops' end test
  std::vector<std::string> (*ReadNotes)() = nullptr;  // lines for the user after reading

  // A note before the file is written (a setting of the user's that does not hold, say); "" for
  // none. nullptr: nothing to tell.
  std::string (*WriteNote)(const TDesktopFormat& format) = nullptr;

  // A format whose files bring columns of their own: before a send the menu face shows what the
  // columns hold and lets the user choose (LookAtColumns: false when the file cannot be opened),
  // and keeps the choice for the next file with the same header (KeepColumns: `note` tells when
  // it could not be kept). nullptr: the file's fields are the format's.
  bool (*LookAtColumns)(const std::string& hostName, const TDesktopFormat& format, TCsvTable& table) = nullptr;
  void (*KeepColumns)(const std::vector<std::string>& header, const TCsvChoice& choice, std::string& note) = nullptr;

  // Set by the table from MenuPlace.
  uint16_t SendCommand = 0;
  uint16_t ReceiveCommand = 0;
};

std::span<const TDesktopFormat> DesktopFormats();
extern const TConversion kNoDesktopKind;
const TDesktopFormat* FindDesktopFormat(TConversion kind);
std::vector<std::string> DesktopUsageLines();
