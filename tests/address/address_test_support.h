// Helpers of the address tests: byte strings, records, and the record loops over memory files.
//
//   Hex              "0F 00 41" -> the bytes
//   Rec              a record from seven texts (missing ones empty)
//   Form             the Notepad's stream form or a desktop format of the format table
//   WriteRecords     the file a form gives for a list of records (its start included)
//   ReadRecords      the records read back, as the local conversion loops them (ReadRecordsFrom:
//                    from an open file, which it closes)
//   RandomRecords    printable records free of a form's own marks
#pragma once

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "address/address_book.h"
#include "address/desktop_formats.h"

std::string Hex(const std::string& text);

TAddressRecord Rec(std::vector<std::string> fields);

// A desktop form is its kind; the named ones are for tables of cases.
enum class Form : uint8_t {
  Stream = cvUnknown,
  DBase = cvDBase,
  WordWorks = cvWordWorks,
  LocoScript = cvLocoScript,
  Kanvero = cvKanvero,
  Csv = cvCsv,
  VCard = cvVCard,
};

std::string FormName(Form form);  // "Stream", or the format's menu label in letters ("WordWorks")
void PrintTo(Form form, std::ostream* os);
TConversion FormKind(Form form);  // the desktop kind; cvUnknown for the stream form
std::vector<Form> DesktopForms();  // every row of the format table
std::vector<Form> AllForms();      // the stream form, then every desktop form

std::string WriteRecords(Form form, const std::vector<TAddressRecord>& records);
std::vector<TAddressRecord> ReadRecords(Form form, const std::string& bytes);
std::vector<TAddressRecord> ReadRecordsFrom(Form form, DosFile& f);

std::vector<TAddressRecord> RandomRecords(Form form, size_t count, std::mt19937& random);

// Readable dumps for failure messages.
std::string Dump(std::string_view bytes);
// The record without its double quotes (a dBase text cannot hold one).
void EraseQuotes(TAddressRecord& rec);
std::string Dump(const std::vector<TAddressRecord>& records);
