// CsvReadRecord on arbitrary bytes, looped as a record loop over a CSV input loops it: any
// encoding, separator, header and line end the reader finds in them (the seeds are files as
// Google, Outlook, Excel, LibreOffice and macOS write them).
//
// Beyond the sanitizers it checks what the reader promises: no field longer than 40 characters,
// every call takes input (so that the loops end), a false result only at the end of the input and
// with empty fields, no more replaced characters counted than kept, and that what it passes on
// comes back the same when written as CSV, with each of the three separators, and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "address/address_book.h"
#include "address/csv.h"
#include "no_user_settings.h"
#include "platform/dos/dos.h"

namespace {

const TDesktopFormat& Csv() { return *FindDesktopFormat(cvCsv); }

std::vector<TAddressRecord> ReadAll(const uint8_t* data, size_t size) {
  DosFile in;
  DosOpenMemoryInput(in, data, size);
  std::vector<TAddressRecord> records;
  TAddressRecord rec;
  size_t kept = 0;
  while (!CsvAtEnd(in)) {
    const size_t before = in.Pos;
    const bool passed = CsvReadRecord(in, rec, Csv());
    if (in.Pos == before) std::abort();  // no progress: the loop would never end
    for (std::string_view field : rec.Fields) {
      if (field.size() > kMaxFieldLength) std::abort();
      kept += field.size();
    }
    if (passed) {
      records.push_back(rec);
    } else {
      if (!CsvAtEnd(in)) std::abort();
      for (std::string_view field : rec.Fields)
        if (!field.empty()) std::abort();
    }
  }
  if (CsvReplacedCount() > kept) std::abort();
  DosClose(in);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzWithoutUserSettings(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<TAddressRecord> records = ReadAll(data, size);
  CsvReadNotes();
  for (const char* separator : {",", ";", "TAB"}) {
    setenv("VESKA_CSV_TRENNZEICHEN", separator, 1);
    std::vector<uint8_t> csv;
    DosFile out;
    DosOpenMemoryOutput(out, &csv);
    CsvWriteHeader(out, Csv());
    for (const TAddressRecord& rec : records) CsvWriteRecord(out, rec, Csv());
    DosClose(out);
    if (ReadAll(csv.data(), csv.size()) != records) std::abort();
    if (CsvReplacedCount() != 0) std::abort();  // what the writer writes is all code page 437
    if (!CsvReadNotes().empty()) std::abort();   // VESKA's own CSV: nothing dropped, cut or replaced
  }
  return 0;
}
