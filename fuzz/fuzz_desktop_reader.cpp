// ReadDesktopRecord on arbitrary bytes, looped as the local conversion and the send loop loop
// it. The first byte picks the desktop format (its row in the format table, counted round), the
// rest is the file; every format of the layout reader is fuzzed by this one target (a row that
// brings its own codec has a target of its own, as CSV has fuzz_csv_reader).
//
// Beyond the sanitizers it checks what the reader promises: no field longer than 40 characters
// and none holding a 0x00, every call takes input (so that the loops end), and a false result
// only at the end of the input and only for a record that holds nothing but blanks and CRs.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "address/address_book.h"
#include "address/desktop_formats.h"
#include "platform/dos/dos.h"

namespace {

bool OnlyBlanksAndCrs(const TAddressRecord& rec) {
  for (std::string_view field : rec.Fields)
    if (field.find_first_not_of("\x20\x0D") != std::string::npos) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<TConversion> kinds = [] {
    std::vector<TConversion> layoutKinds;
    for (const TDesktopFormat& f : DesktopFormats())
      if (f.ReadRecord == nullptr) layoutKinds.push_back(f.Kind);
    return layoutKinds;
  }();
  const TConversion kind = kinds[data[0] % kinds.size()];
  DosFile in;
  DosOpenMemoryInput(in, data + 1, size - 1);
  TAddressRecord rec;
  while (!FileAtTextEnd(in)) {
    const size_t before = in.Pos;
    const bool passed = ReadDesktopRecord(in, rec, kind);
    if (in.Pos == before) std::abort();  // no progress: the loop would never end
    for (std::string_view field : rec.Fields)
      if (field.size() > kMaxFieldLength || field.find('\0') != std::string::npos) std::abort();
    if (!passed && (!FileAtTextEnd(in) || !OnlyBlanksAndCrs(rec))) std::abort();
  }
  DosClose(in);
  return 0;
}
