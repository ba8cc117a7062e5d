// HEX: the address book with each field's bytes as hexadecimal digits, one address a line.
//
//   HexWriteRecord   one address: its fields' digits separated by ";", ended by CR LF
//   HexReadRecord    the next line as an address; digits that make no byte are skipped
#pragma once

#include "address/address_book.h"
#include "address/desktop_formats.h"
#include "platform/dos/dos.h"

void HexWriteRecord(DosFile& f, const TAddressRecord& rec, const TDesktopFormat& format);
// False at the end of the input without a line.
bool HexReadRecord(DosFile& f, TAddressRecord& rec, const TDesktopFormat& format);
