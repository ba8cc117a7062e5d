// VCARD: the address book as vCards, the form in which phones, Apple, Google, Thunderbird and
// Proton hand contacts on.
//
//   VCardStartsFile      the bytes begin a vCard (BEGIN:VCARD after a byte order mark and blanks)
//   VCardRefusalFor      the refusal of a vCard given as another kind
//   VCardWriteRecord     one address as one vCard 3.0 in UTF-8 with CR LF
//   TVCardTable          the cards of a file as a table: a column per property, part and type
//   VCardTableOf         ... from a file's bytes (versions 2.1, 3.0 and 4.0)
//   kVCardProposal       which of those columns fill the Notepad's layout unless the user chose
//   VCardReadStart       reads a file's cards and starts the table through CSV's reading of
//                        named columns: choice of columns, kept choice, conversion and notes
//   VCardReadRecord      the next card's address
//   VCardAtEnd           no card is left
//   VCardReadNotes       what reading the file has to tell
//   VCardLookAt          a file's columns and first card, for the menu face's choice
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "address/address_book.h"
#include "address/csv.h"
#include "address/desktop_formats.h"
#include "platform/dos/dos.h"

bool VCardStartsFile(std::span<const uint8_t> start);
// A vCard given as another kind: refused with the keyword that reads it (ceOtherKind). Looks at
// the file's start without taking it.
TReadRefusal VCardRefusalFor(DosFile& f, const TDesktopFormat& format);

// FN (field 1), N (field 1 split at its last blank; empty for a company's card), ORG, ADR (street,
// postcode and town), TEL, EMAIL, NOTE; a property whose field is empty is left out, FN and N
// stand in every card. Lines are folded after 75 bytes, never inside a character.
void VCardWriteRecord(DosFile& f, const TAddressRecord& rec, const TDesktopFormat& format);

// Columns are named after the vCard: "FN", "N.Given", "ORG", "TEL;CELL", "EMAIL", "ADR;WORK.Street",
// "NOTE"; a type class (CELL, WORK, HOME, FAX, PAGER; WORK and HOME for EMAIL and ADR) follows a
// ";", the second of a kind in one card is "TEL;CELL 2". Texts in UTF-8, escapes undone; only
// columns with text in some card stand, in the order they first come. Photos, keys, sounds and
// other binary parts, and what only describes the card (VERSION, UID, REV, PRODID, ...) are no
// columns; BinaryParts counts the binary ones passed over. Every card is a row, an empty one too.
struct TVCardTable {
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Rows;  // one per card, in the header's order
  size_t BinaryParts = 0;
};
TVCardTable VCardTableOf(std::span<const uint8_t> bytes);

extern const TCsvProposal kVCardProposal;

TReadRefusal VCardReadStart(DosFile& f, const TDesktopFormat& format);
// Starts the reading when VCardReadStart did not on this file. False when no card is left.
bool VCardReadRecord(DosFile& f, TAddressRecord& rec, const TDesktopFormat& format);
bool VCardAtEnd(DosFile& f);
std::vector<std::string> VCardReadNotes();

// False when the file cannot be opened.
bool VCardLookAt(const std::string& hostName, const TDesktopFormat& format, TCsvTable& table);
