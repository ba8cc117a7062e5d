// ReceiveRecordsToFile with ReceiveRecord, fed by the simulated Notepad that sends the fuzz input
// as its address book over XMODEM on the emulated serial line, in simulated time.
//
// The first byte picks the desktop format (its row in the format table, counted round); the rest
// is the stream. The desktop file written must be the one that the local conversion makes from
// the same stream as it arrives (filled up to whole blocks with 0x1A): the line and the file read
// records alike.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "address/address_book.h"
#include "address/desktop_formats.h"
#include "control/veska.h"
#include "notepad-sim/notepad_core.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "platform/line/peer.h"
#include "platform/pc/pc.h"
#include "serial/serial.h"
#include "xmodem/xmodem.h"

namespace {

constexpr size_t kBlockSize = 128;

SimulatedTime* clock = nullptr;
ScriptedKeys* keys = nullptr;

void StartOnce() {
  if (clock != nullptr) return;
  clock = new SimulatedTime(TimeOfDay{12, 0, 0, 0});
  keys = new ScriptedKeys;
  SetTime(clock);
  SetKeySource(keys);
  SerialInit();
  XModemInit();
}

std::vector<uint8_t> DesktopFromFile(TConversion kind, std::vector<uint8_t> stream) {
  stream.resize((stream.size() + kBlockSize - 1) / kBlockSize * kBlockSize, 0x1A);
  std::vector<uint8_t> desktop;
  DosFile in, out;
  DosOpenMemoryInput(in, stream.data(), stream.size());
  DosOpenMemoryOutput(out, &desktop);
  TAddressRecord rec;
  WriteDesktopStart(out, kind);
  while (!FileAtEnd(in))
    if (ReadNotepadRecord(in, rec)) WriteDesktopRecord(out, rec, kind);
  DosClose(in);
  DosClose(out);
  return desktop;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  StartOnce();
  const std::span<const TDesktopFormat> formats = DesktopFormats();
  const TConversion kind = formats[data[0] % formats.size()].Kind;
  NotepadConfig config;
  config.Role = NotepadRole::Send;
  config.File.assign(data + 1, data + size);

  PcReset();
  NotepadCore notepad(config);
  PcAttachPeer(0, &notepad);
  std::vector<uint8_t> desktop;
  DosFile out;
  DosOpenMemoryOutput(out, &desktop);
  XModemOpen(tdReceive, {0, false});
  ReceiveRecordsToFile(kind, out);
  const TTransferStatus status = XModemStatus();
  XModemClose();
  DosClose(out);
  PcAttachPeer(0, nullptr);
  PcReset();

  if (status != tsEndOfFile) std::abort();  // a clean line: the transfer must come through
  if (desktop != DesktopFromFile(kind, config.File)) std::abort();
  return 0;
}
