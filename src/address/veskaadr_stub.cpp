// Placeholder until the address formats land.
#include "address/veskaadr.h"

// The first two bytes are the record's length, low byte first: 9 + 256 * 0 = 9.
void PackRecord(const TAddressRecord&, TPackedRecord& buf) { buf[0] = 9; buf[1] = 0; }
void UnpackRecord(const TPackedRecord&, TAddressRecord& rec) { rec = {}; }
void WriteNotepadRecord(DosFile&, const TAddressRecord&) {}
// Takes a byte so that a loop running to the file's end advances.
bool ReadNotepadRecord(DosFile& f, TAddressRecord&) { FileRead(f); return false; }
void WriteDesktopRecord(DosFile&, const TAddressRecord&, TConversion) {}
bool ReadDesktopRecord(DosFile& f, TAddressRecord&, TConversion) { FileRead(f); return false; }
