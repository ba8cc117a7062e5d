// CSV: the address book as a table, in the forms that spreadsheets, mail programs' address books
// and phones read and write. The format's row (desktop_formats.h) gives the separator, the quote,
// the header and the encoding of what VESKA writes; reading takes any of the usual dialects.
//
//   kCsvHeader            the header of the CSV files VESKA writes (with the row's separator)
//   CsvWriteHeader        that line, once at the start of a file
//   CsvWriteRecord        one address as one line of seven fields
//   CsvWriteSeparator     the separator written: the row's, or VESKA_CSV_TRENNZEICHEN's
//   CsvSeparatorNote      what the user is told before writing about that setting
//   CsvReadStart          starts the reader of a file: encoding, separator, header, the columns
//   CsvReadRecord         the next address of a CSV file (tolerant reader)
//   CsvAtEnd              the end of a CSV input: its physical end (0x1A is text in CSV)
//   CsvReadNotes          what reading the file has to tell (header, columns, losses)
//   CsvReplacedCount      characters read as "?" since the start of the file in hand
//   CsvReplacementReport  the German report of that number
//   TCsvChoice            which columns become fields 1-7 (the setting VESKA_CSV_SPALTEN)
//   CsvParseChoice, CsvChoiceText   a choice from its text, and back
//   TCsvProposal          a family of headers with the columns that fill the Notepad's layout
//   CsvHeaderHas          whether a header has a column of that name
//   CsvTableStart, CsvTableRecord   the same reading for a table that another reader (vCard) has
//                         taken apart: named columns and rows of cells in, the fields out
//   CsvTableLookAt        ... and its start for the menu face's choice
//   TCsvTable, CsvLookAt  a file's columns and first address, for the menu face's choice
//   CsvChooseColumns      the menu face's choice for the next file with the same header
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "address/address_book.h"
#include "address/desktop_formats.h"
#include "platform/dos/dos.h"

constexpr const char* kCsvHeader = "Feld 1,Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7";

constexpr size_t kCsvMaxColumns = 1000;  // columns beyond are never taken

// The header line, its names separated by the written separator, ended by CR LF.
void CsvWriteHeader(DosFile& f, const TDesktopFormat& format);
// The header line starts with the UTF-8 byte order mark when the separator is ";": German
// Excel reads such a file as UTF-8 only with one.
// The seven fields in UTF-8, separated by the written separator, ended
// by CR LF. A field is quoted when it holds the separator, the quote, a CR or an LF, or begins
// or ends with a blank; a quote inside is doubled. A 0x00 is left out, as the stream form
// leaves it out.
void CsvWriteRecord(DosFile& f, const TAddressRecord& rec, const TDesktopFormat& format);
// VESKA_CSV_TRENNZEICHEN: "," ";" or "TAB"; the row's separator when unset. Another value is
// told in `note` (German) and the row's separator holds.
uint8_t CsvWriteSeparator(const TDesktopFormat& format, std::string& note);
// That note alone ("" when the setting holds or is unset).
std::string CsvSeparatorNote(const TDesktopFormat& format);

// Which columns (0-based) each field takes, their texts joined by one blank; none: empty. Where
// those hold no text, the first of the further alternatives in `Otherwise` that holds some (the
// private address where the business one is empty, the next of several numbers). Street and
// town with as many alternatives take the same one: the first in which either holds text.
struct TCsvChoice {
  std::array<std::vector<size_t>, kFieldCount> Columns;
  std::array<std::vector<std::vector<size_t>>, kFieldCount> Otherwise;
  bool operator==(const TCsvChoice&) const = default;
};
TCsvChoice CsvFirstSevenColumns();

// The setting's form: seven entries separated by commas, each a column's header name (letter case
// and surrounding blanks aside) or number from 1, or several joined with "+", or empty; "|"
// between such entries gives the alternatives. False with the entry in `unknown` for a name the
// header lacks (or a number out of range or beyond the header, or more than seven entries).
bool CsvParseChoice(const std::string& text, const std::vector<std::string>& header, TCsvChoice& choice,
                    std::string& unknown);
// The choice with column numbers ("1+2|5,3,,4,5,6,7"), as it is kept.
std::string CsvChoiceText(const TCsvChoice& choice);

// A family of headers, as data: the column names (comma-separated, UTF-8) that a header must all
// have, and per field of the Notepad's layout the columns in the setting's form by name. Names a
// header lacks drop out. `Name` is told in the note (CP437 text).
struct TCsvProposal {
  const char* Name;
  const char* Markers;
  std::array<const char*, kFieldCount> Fields;
};
bool CsvHeaderHas(const std::vector<std::string>& header, const std::string& name);
// The proposal's choice for this header; false when it names no column of it.
bool CsvProposedChoice(const TCsvProposal& proposal, const std::vector<std::string>& header, TCsvChoice& choice);

// Starts reading a file at its start: its encoding (a byte order mark; UTF-16 as the hint's test
// finds it; else UTF-8 with Windows-1252 or Mac Roman, whichever reads better, for what is no
// UTF-8), an Excel "sep=" line, the separator of the first record (comma, semicolon or tab
// outside quotes), and whether that record is a header. The columns taken: the menu face's
// choice for this header, else VESKA_CSV_SPALTEN, else the choice kept for this header, else the
// proposal for the header's family (csv_proposals.h), else the first seven. A refusal for a
// setting that names a column the header lacks, explained with the header's columns.
TReadRefusal CsvReadStart(DosFile& f, const TDesktopFormat& format);
// Starts the reader itself when it was not started on this file. Empty lines are skipped; a line
// ends with CR LF, LF or CR; each field keeps its first 40 characters after composition (NFC)
// and the conversion to code page 437 (the nearest letter where it lacks one, else "?"); a line
// break inside a field becomes a blank, except in VESKA's own files. False only when the input ended without a record, or
// inside a record whose fields hold nothing but blanks and line ends; the caller then passes
// nothing on (the fields are empty).
bool CsvReadRecord(DosFile& f, TAddressRecord& rec, const TDesktopFormat& format);
bool CsvAtEnd(DosFile& f);
// German lines, each only where it happened; the reader is done with the file afterwards.
std::vector<std::string> CsvReadNotes();
size_t CsvReplacedCount();

// "Hinweis: N Zeichen ..." for a count above 0.
std::string CsvReplacementReport(size_t count);

// A table of named columns (UTF-8) read through the same choice of columns, conversion and
// notes as a CSV file with that header; `proposal` is the family of such tables (none: the
// proposals for CSV headers). Then one call per address with its cells, in the header's order
// (a short row leaves the rest empty), and CsvReadNotes at the end.
TReadRefusal CsvTableStart(const std::vector<std::string>& header, const TCsvProposal* proposal,
                           const TDesktopFormat& format);
void CsvTableRecord(const std::vector<std::string>& cells, TAddressRecord& rec);

// The start of a file as the menu face shows it for the choice of columns (texts in UTF-8).
struct TCsvTable {
  bool HasHeader = false;
  bool VeskaHeader = false;
  std::vector<std::string> Header;       // the header's cells; empty without a header
  std::vector<std::string> Columns;      // the header's names, or "Spalte N" without a header
  std::vector<std::string> FirstValues;  // the first address's cells
  TCsvChoice Preset;                     // the columns that reading would take
  std::string Proposal;                  // the family whose proposal that is (CP437), or empty
  TReadRefusal Refusal;                  // the setting names a column the header lacks
  std::vector<std::string> Notes;        // a kept choice that could not be read, say
};
// False when the file cannot be opened.
bool CsvLookAt(const std::string& hostName, const TDesktopFormat& format, TCsvTable& table);
void CsvTableLookAt(const std::vector<std::string>& header, const std::vector<std::string>& firstCells,
                    const TCsvProposal* proposal, const TDesktopFormat& format, TCsvTable& table);

// The menu face's choice for files with this header: taken by the next reading of such a file
// and kept under $XDG_CONFIG_HOME/veska/ for later runs. `note` tells when it could not be kept.
void CsvChooseColumns(const std::vector<std::string>& header, const TCsvChoice& choice, std::string& note);
