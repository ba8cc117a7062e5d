// The vCard reader on arbitrary bytes, looped as a record loop over a vCard input loops it: any
// version, folding, encoding, escapes and groups it finds in them (the seeds are cards as Android,
// iOS, Google, Thunderbird and Proton write them).
//
// Beyond the sanitizers it checks what the reader promises: no field longer than 40 characters
// and none holding a 0x00 or a line end, a loop that ends with every card passed on, and that
// what it passes on comes back the same when written as vCards and read again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "address/address_book.h"
#include "address/vcard.h"
#include "no_user_settings.h"
#include "platform/dos/dos.h"

namespace {

const TDesktopFormat& Cards() { return *FindDesktopFormat(cvVCard); }

std::vector<TAddressRecord> ReadAll(const uint8_t* data, size_t size) {
  DosFile in;
  DosOpenMemoryInput(in, data, size);
  VCardReadStart(in, Cards());
  std::vector<TAddressRecord> records;
  TAddressRecord rec;
  while (!VCardAtEnd(in)) {
    if (!VCardReadRecord(in, rec, Cards())) std::abort();  // not at the end, so a card is left
    for (std::string_view field : rec.Fields)
      if (field.size() > kMaxFieldLength || field.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos)
        std::abort();
    records.push_back(rec);
  }
  VCardReadNotes();
  DosClose(in);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return FuzzWithoutUserSettings(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<TAddressRecord> records = ReadAll(data, size);
  std::vector<uint8_t> written;
  DosFile out;
  DosOpenMemoryOutput(out, &written);
  for (const TAddressRecord& rec : records) VCardWriteRecord(out, rec, Cards());
  DosClose(out);
  if (ReadAll(written.data(), written.size()) != records) std::abort();
  return 0;
}
