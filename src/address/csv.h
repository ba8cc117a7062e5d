// CSV: the address book as a comma-separated table in UTF-8 (RFC 4180), the form that
// spreadsheets, mail programs' address books and phones read and write.
//
//   kCsvHeader            the first line of every CSV file the program writes
//   CsvWriteHeader        that line, once at the start of a file
//   CsvWriteRecord        one address as one line of seven fields
//   CsvReadRecord         the next address of a CSV file (tolerant reader)
//   CsvAtEnd              the end of a CSV input: its physical end (0x1A is text in CSV)
//   CsvReplacedCount      characters read as "?" since the start of the file in hand
//   CsvReplacementReport  the German report of that number
#pragma once

#include <cstddef>
#include <string>

#include "address/address_book.h"
#include "platform/dos/dos.h"

extern const char* const kCsvHeader;  // "Feld 1,Feld 2,Feld 3,Feld 4,Feld 5,Feld 6,Feld 7"

// The header line, ended by CR LF.
void CsvWriteHeader(DosFile& f);
// The seven fields in UTF-8 without a byte order mark, separated by commas, ended by CR LF. A
// field is quoted when it holds a comma, a double quote, a CR or an LF, or begins or ends with a
// blank; a double quote inside is doubled. A 0x00 is left out, as the stream form leaves it out.
void CsvWriteRecord(DosFile& f, const TAddressRecord& rec);

// Reading at the start of the file skips a UTF-8 byte order mark and a first line equal to the
// header, and starts the count of replaced characters afresh. Empty lines are skipped; a line
// ends with CR LF or LF (a lone CR is text); columns after the seventh are dropped, missing ones
// are empty; each field keeps its first 40 characters after the conversion to code page 437.
// False only when the input ended without a record, or inside a record whose fields hold
// nothing but blanks and line ends; the caller then passes nothing on (the fields are empty).
bool CsvReadRecord(DosFile& f, TAddressRecord& rec);
bool CsvAtEnd(DosFile& f);
size_t CsvReplacedCount();

// "Hinweis: N Zeichen ..." for a count above 0.
std::string CsvReplacementReport(size_t count);
