// The menus' commands of a desktop format, as its row in the format table has them.
#pragma once

#include <cstdint>

#include "address/desktop_formats.h"

inline uint16_t SendCommandOf(TConversion kind) { return FindDesktopFormat(kind)->SendCommand; }
inline uint16_t ReceiveCommandOf(TConversion kind) { return FindDesktopFormat(kind)->ReceiveCommand; }
