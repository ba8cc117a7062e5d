// ReadNotepadRecord on arbitrary bytes, looped as the local conversion loops it, and UnpackRecord
// on a buffer whose bytes beyond the record's length are garbage.
//
// Checks: fields of at most 40 characters without a 0x00; every record read comes back the same
// through WriteNotepadRecord and ReadNotepadRecord; unpacking never looks past the length word
// nor past the buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "address/address_book.h"
#include "platform/dos/dos.h"

namespace {

void CheckRecord(const TAddressRecord& rec) {
  for (std::string_view field : rec.Fields)
    if (field.size() > kMaxFieldLength || field.find('\0') != std::string::npos) std::abort();
}

void CheckRoundTrip(const TAddressRecord& rec) {
  std::vector<uint8_t> bytes;
  DosFile out;
  DosOpenMemoryOutput(out, &bytes);
  WriteNotepadRecord(out, rec);
  DosClose(out);
  DosFile in;
  DosOpenMemoryInput(in, bytes.data(), bytes.size());
  TAddressRecord back;
  if (!ReadNotepadRecord(in, back) || !(back == rec) || !FileAtEnd(in)) std::abort();
  DosClose(in);
}

// The same length word and record bytes, once with zeros and once with garbage behind them.
void CheckUnpackBounds(const uint8_t* data, size_t size) {
  if (size < 2) return;
  TPackedRecord clean{};
  TPackedRecord dirty;
  dirty.fill(0x41);
  const size_t length = std::min<size_t>(data[0] + 256u * data[1], kPackedRecordSize);
  const size_t given = std::min(size, std::max<size_t>(length, 2));
  std::copy(data, data + given, clean.begin());
  std::copy(data, data + given, dirty.begin());
  TAddressRecord a, b;
  UnpackRecord(clean, a);
  UnpackRecord(dirty, b);
  if (given >= length && !(a == b)) std::abort();
  CheckRecord(a);
  CheckRecord(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckUnpackBounds(data, size);
  DosFile in;
  DosOpenMemoryInput(in, data, size);
  TAddressRecord rec;
  while (!FileAtEnd(in)) {
    const size_t before = in.Pos;
    if (ReadNotepadRecord(in, rec)) {
      CheckRecord(rec);
      CheckRoundTrip(rec);
    }
    if (in.Pos == before) std::abort();
  }
  DosClose(in);
  return 0;
}
