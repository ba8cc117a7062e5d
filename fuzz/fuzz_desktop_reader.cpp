// ReadDesktopRecord on arbitrary bytes, in the kind this binary is built for (FUZZ_KIND), looped
// as the local conversion and the send loop loop it.
//
// Beyond the sanitizers it checks what the reader promises: no field longer than 40 characters,
// every call takes input (so that the loops end), and a false result only at the end of the
// input and only for a record that holds no text.
#include <cstdint>
#include <cstdlib>

#include "address/address_book.h"
#include "platform/dos/dos.h"

#ifndef FUZZ_KIND
#error "FUZZ_KIND names the desktop kind"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DosFile in;
  DosOpenMemoryInput(in, data, size);
  TAddressRecord rec;
  while (!FileAtTextEnd(in)) {
    const size_t before = in.Pos;
    const bool passed = ReadDesktopRecord(in, rec, FUZZ_KIND);
    if (in.Pos == before) std::abort();  // no progress: the loop would never end
    for (const std::string& field : rec.Fields)
      if (field.size() > kMaxFieldLength) std::abort();
    if (!passed) {
      if (!FileAtTextEnd(in)) std::abort();
      for (const std::string& field : rec.Fields)
        if (!field.empty()) std::abort();
    }
  }
  DosClose(in);
  return 0;
}
