#include "platform/pc/pc.h"

#include <algorithm>
#include <cstdint>

#include "platform/console/console.h"
#include "platform/cp437/cp437.h"
#include "platform/core/host.h"
#include "platform/line/line_setup.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"

namespace {

// The board: where each COM port's chip sits and which controller line its output drives.
struct ComWiring {
  uint16_t Base;
  uint8_t Irq;
};
constexpr ComWiring kComWiring[kPcComPorts] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
constexpr uint8_t kUartRegisters = 8;
constexpr uint8_t kFloatingBus = 0xFF;  // what a read of an empty port address gives
constexpr int kMaxDeliveriesPerCall = 8;
constexpr int kMaxChipServicePasses = 16;

struct ComSlot {
  bool Resolved = false;  // the environment has been looked at (or a line attached)
  bool Attached = false;  // the line was put there (PcAttachLine), not opened from the environment
  bool Present = false;
  bool AbsentAtLastLook = false;  // the BIOS word read 0 the last time the program looked
  std::string Noticed;    // the reason that the absent-port line has told (UTF-8)
  bool HangUpNoticed = false;  // the line for a far end that hung up has been written
  std::string Reason;     // UTF-8: why the port is absent
  std::string Group;      // the device's group, when the user may not open it
  std::unique_ptr<LineBackend> Line;
  Uart Chip;
};

struct Board {
  ComSlot Com[kPcComPorts];
  Pic Controller;
  InterruptVector Vectors[256] = {};
  bool InterruptFlag = true;
  bool InHandler = false;
  bool Logging = false;
  std::vector<PcAccess> Log;
  PumpId Pump = 0;
  uint8_t IrqLevels = 0;  // as the controller was last told, one bit per line
  uint8_t Present[kPcComPorts] = {};  // the ports with a line, for the service at every call
  ComSlot* PresentSlot[kPcComPorts + 1] = {};  // the same as slots, ended by nullptr
  uint8_t PresentCount = 0;
  // The present chips by block of eight addresses below 0x400, for the accesses of the driver:
  // nullptr everywhere else (the controller, empty addresses, a port not looked at yet).
  ComSlot* ChipAt[0x400 / kUartRegisters] = {};
};

void ListPresentPorts(Board& b) {
  b.PresentCount = 0;
  for (ComSlot*& chip : b.ChipAt) chip = nullptr;
  for (uint8_t i = 0; i < kPcComPorts; ++i)
    if (b.Com[i].Present) {
      b.PresentSlot[b.PresentCount] = &b.Com[i];
      b.Present[b.PresentCount++] = i;
      b.ChipAt[kComWiring[i].Base / kUartRegisters] = &b.Com[i];
    }
  b.PresentSlot[b.PresentCount] = nullptr;
}

inline ComSlot* PresentChipAt(const Board& b, uint16_t address) {
  return address < 0x400 ? b.ChipAt[address / kUartRegisters] : nullptr;
}

Board* board = nullptr;

void ServiceBoard();
void SetDefaultVectors(Board& b);

// The chips act only when the program or a line does: the board's horizon is its lines'.
int64_t LinesNextAct(int64_t now) {
  int64_t next = INT64_MAX;
  for (uint8_t i = 0; i < board->PresentCount; ++i)
    next = std::min(next, board->PresentSlot[i]->Line->NextActMicros(now));
  return next;
}

// Never destroyed: host ttys are released through PcReset and the host undo list, so nothing
// here depends on the order in which static objects go away.
Board* CreateBoard() {
  board = new Board();
  for (ComSlot& s : board->Com) UartPowerOn(s.Chip, nullptr);
  PicPowerOn(board->Controller);
  SetDefaultVectors(*board);
  board->Pump = PlatformAddPump(ServiceBoard);
  PlatformAddSimulatedHorizon(LinesNextAct);
  return board;
}

inline Board& Pc() { return *(board != nullptr ? board : CreateBoard()); }

[[gnu::noinline]] void RecordInLog(PcEvent kind, uint16_t port, uint8_t value) {
  Pc().Log.push_back(PcAccess{kind, port, value});
}

// Every access passes here: the common case (no log) is one test.
[[gnu::always_inline]] inline void Record(const Board& b, PcEvent kind, uint16_t port = 0, uint8_t value = 0) {
  if (b.Logging) [[unlikely]]
    RecordInLog(kind, port, value);
}
[[gnu::always_inline]] inline void Record(PcEvent kind, uint16_t port = 0, uint8_t value = 0) {
  Record(Pc(), kind, port, value);
}

void DeliverPendingInterrupts();

// At every access and every service: mostly nothing is requested, and that costs one test.
inline void DeliverInterrupts(const Board& b) {
  if (b.Controller.Pending >= 0) [[unlikely]]
    DeliverPendingInterrupts();
}

// A platform call, except inside an interrupt handler: there the processor only runs the
// handler's instructions, and nothing else may happen meanwhile.
void EnterPlatform() {
  if (!Pc().InHandler) PlatformCall();
}

void ConnectLine(uint8_t port, std::unique_ptr<LineBackend> line) {
  ComSlot& s = Pc().Com[port];
  const bool wasPresent = s.Present;
  UartConnect(s.Chip, nullptr);
  s.Line = std::move(line);  // the old line (a tty: restored and closed) goes here
  s.Present = s.Line != nullptr;
  s.Resolved = true;
  if (s.Present && !wasPresent)
    UartPowerOn(s.Chip, s.Line.get());
  else
    UartConnect(s.Chip, s.Line.get());
  ListPresentPorts(Pc());
}

// COMn's device from the environment, on the first look at the port.
void ResolveFromEnvironment(uint8_t port);
inline void Resolve(const Board& b, uint8_t port) {
  if (!b.Com[port].Resolved) [[unlikely]]
    ResolveFromEnvironment(port);
}

// Opens COMn's device from the environment: at the first look at the port, and again at every
// look at its BIOS word while it has none (each transfer opens the device anew).
void ResolveFromEnvironment(uint8_t port) {
  ComSlot& s = Pc().Com[port];
  s.Resolved = true;
  LineSetup setup = LineSetupOpen(port);
  s.Reason = setup.Reason;
  s.Group = setup.Group;
  if (!setup.Line) return;
  const Uart* chip = &s.Chip;
  setup.Line->SetReceiverQuery([chip] { return UartReceiveRegisterEmpty(*chip); });
  ConnectLine(port, std::move(setup.Line));
}

std::string AbsentReason(const ComSlot& s) { return LineSetupAbsentReason(s.Reason); }

// Once for each reason: a port that stays absent for the same cause is told about once.
void NoticeAbsent(uint8_t port) {
  ComSlot& s = Pc().Com[port];
  const std::string reason = AbsentReason(s);
  if (s.Noticed == reason) return;
  s.Noticed = reason;
  LineSetupNoticeAbsent(port, reason);
}

// The program looks at the modem lines of a line that has hung up: one German line on standard
// error says what the host reported, the first time only.
[[gnu::noinline]] void NoticeHangUp(uint8_t port) {
  ComSlot& s = Pc().Com[port];
  if (s.HangUpNoticed || !s.Line->HungUp()) return;
  const std::string reason = s.Line->HangUpReason();
  if (reason.empty()) return;
  s.HangUpNoticed = true;
  LineSetupNoticeHangUp(port, reason);
}

// The board's address decoder: which COM port's chip answers in each block of eight addresses
// below 0x400 (-1: none), made from the wiring table once.
constexpr uint16_t kDecodedBlocks = 0x400 / kUartRegisters;
struct AddressDecoder {
  int8_t PortOfBlock[kDecodedBlocks];
  constexpr AddressDecoder() : PortOfBlock() {
    for (int8_t& p : PortOfBlock) p = -1;
    for (uint8_t i = 0; i < kPcComPorts; ++i) PortOfBlock[kComWiring[i].Base / kUartRegisters] = int8_t(i);
  }
};
constexpr AddressDecoder kDecoder;

inline int ComPortAt(uint16_t address) {
  return address < 0x400 ? kDecoder.PortOfBlock[address / kUartRegisters] : -1;
}

inline ComSlot* SlotAt(Board& b, uint16_t address, uint8_t& offset) {
  const int i = ComPortAt(address);
  if (i < 0) return nullptr;
  Resolve(b, uint8_t(i));
  ComSlot& s = b.Com[i];
  if (!s.Present) return nullptr;
  offset = uint8_t(address & (kUartRegisters - 1));
  return &s;
}

// Chips that share a controller line drive it together.
void UpdateIrqLines() {
  Board& b = Pc();
  uint8_t levels = 0;
  for (uint8_t i = 0; i < b.PresentCount; ++i) {
    const ComSlot& s = b.Com[b.Present[i]];
    if (s.Chip.InterruptOutput) levels |= uint8_t(1u << kComWiring[b.Present[i]].Irq);
  }
  const uint8_t changed = levels ^ b.IrqLevels;
  if (changed == 0) return;
  b.IrqLevels = levels;
  for (int line = 0; line < 8; ++line)
    if (changed & (1u << line)) PicSetInput(b.Controller, line, (levels >> line) & 1);
}

[[gnu::noinline]] void DeliverPendingInterrupts() {
  Board& b = Pc();
  for (int n = 0; n < kMaxDeliveriesPerCall; ++n) {
    if (PicPendingLine(b.Controller) < 0 || !b.InterruptFlag || b.InHandler) return;
    const uint8_t vector = PicAcknowledge(b.Controller);
    Record(PcEvent::Interrupt, vector);
    b.InHandler = true;
    b.InterruptFlag = false;
    if (b.Vectors[vector] != nullptr) b.Vectors[vector]();
    b.InterruptFlag = true;  // the return from the interrupt restores the flag
    b.InHandler = false;
  }
}

// The board's pump: every line and chip, then the interrupts. Inline in the port reads.
[[gnu::always_inline]] inline void ServeBoard(Board& b) {
  bool outputChanged = false;
  for (ComSlot* const* p = b.PresentSlot; *p != nullptr; ++p) {
    Uart& chip = (*p)->Chip;
    const bool before = chip.InterruptOutput;
    UartServeLine(chip);
    outputChanged |= chip.InterruptOutput != before;
  }
  if (outputChanged) [[unlikely]]
    UpdateIrqLines();
  DeliverInterrupts(b);
}

void ServiceBoard() { ServeBoard(*board); }  // the board made this pump

// What the BIOS leaves on the serial lines' vectors: serve every chip on the line until it has
// nothing pending, then end the interrupt.
template <uint8_t Irq>
void DefaultComHandler() {
  for (uint8_t i = 0; i < kPcComPorts; ++i) {
    if (kComWiring[i].Irq != Irq || !Pc().Com[i].Present) continue;
    const uint16_t base = kComWiring[i].Base;
    for (int pass = 0; pass < kMaxChipServicePasses; ++pass) {
      const uint8_t id = PortIn(uint16_t(base + kUartIir));
      if (id & kIirNonePending) break;
      if (id == kIirLineStatus) PortIn(uint16_t(base + kUartLsr));
      if (id == kIirReceivedData) PortIn(uint16_t(base + kUartRbrThr));
      if (id == kIirModemStatus) PortIn(uint16_t(base + kUartMsr));
    }
  }
  PortOut(kPcPicCommandPort, kPicNonSpecificEoi);
}

void DefaultIrqHandler() { PortOut(kPcPicCommandPort, kPicNonSpecificEoi); }

void SetDefaultVectors(Board& b) {
  for (auto& v : b.Vectors) v = nullptr;
  for (int line = 0; line < 8; ++line) b.Vectors[0x08 + line] = DefaultIrqHandler;
  b.Vectors[0x08 + 3] = DefaultComHandler<3>;
  b.Vectors[0x08 + 4] = DefaultComHandler<4>;
}

// Any address, after the platform call: the controller, empty addresses, a port looked at for
// the first time, the modem status (which may tell of a hang-up), and every access while logged.
[[gnu::noinline]] uint8_t ReadPortSlowly(Board& b, uint16_t port) {
  uint8_t value = kFloatingBus;
  uint8_t offset = 0;
  if (port == kPcPicCommandPort || port == kPcPicMaskPort) {
    value = PicRead(b.Controller, uint8_t(port & 1));
  } else if (ComSlot* s = SlotAt(b, port, offset)) {
    const bool before = s->Chip.InterruptOutput;
    value = UartRead(s->Chip, offset);
    if (s->Chip.InterruptOutput != before) UpdateIrqLines();
    if (offset == kUartMsr) [[unlikely]]
      NoticeHangUp(uint8_t(s - b.Com));
  }
  Record(b, PcEvent::In, port, value);
  if (!b.InHandler) DeliverInterrupts(b);
  return value;
}

[[gnu::noinline]] void WritePortSlowly(Board& b, uint16_t port, uint8_t value) {
  Record(b, PcEvent::Out, port, value);
  uint8_t offset = 0;
  if (port == kPcPicCommandPort || port == kPcPicMaskPort) {
    PicWrite(b.Controller, uint8_t(port & 1), value);
  } else if (ComSlot* s = SlotAt(b, port, offset)) {
    const bool before = s->Chip.InterruptOutput;
    UartWrite(s->Chip, offset, value);
    if (s->Chip.InterruptOutput != before) UpdateIrqLines();
  }
  if (!b.InHandler) DeliverInterrupts(b);
}

}  // namespace

// A read is a platform call; an access can raise a request (OUT2 on, a line unmasked), which the
// processor takes as soon as the instruction is done. Inside a handler neither happens.
uint8_t PortIn(uint16_t port) {
  Board& b = Pc();
  if (!b.InHandler) PlatformCallServing(b.Pump, [&b] { ServeBoard(b); });
  const uint8_t offset = uint8_t(port & (kUartRegisters - 1));
  ComSlot* s = PresentChipAt(b, port);
  if (s == nullptr || offset == kUartMsr || b.Logging) [[unlikely]]
    return ReadPortSlowly(b, port);
  const bool before = s->Chip.InterruptOutput;
  const uint8_t value = UartReadFast(s->Chip, offset);
  if (s->Chip.InterruptOutput != before) UpdateIrqLines();
  if (!b.InHandler) DeliverInterrupts(b);
  return value;
}

// A write serves no wire: what it changes (a byte to send, RTS, the masks) takes effect at
// once, and the next read or wait moves the line. A request it raises is taken at once.
void PortOut(uint16_t port, uint8_t value) {
  Board& b = Pc();
  ComSlot* s = PresentChipAt(b, port);
  if (s == nullptr || b.Logging) [[unlikely]]
    return WritePortSlowly(b, port, value);
  const bool before = s->Chip.InterruptOutput;
  UartWriteFast(s->Chip, uint8_t(port & (kUartRegisters - 1)), value);
  if (s->Chip.InterruptOutput != before) UpdateIrqLines();
  if (!b.InHandler) DeliverInterrupts(b);
}

// CLI and STI only move the flag. The wire is served at the port accesses and waits around
// them; STI lets a request that came meanwhile in at once, as the processor takes it after the
// instruction that follows.
void DisableInterrupts() {
  Board& b = Pc();
  Record(b, PcEvent::Cli);
  b.InterruptFlag = false;
}

void EnableInterrupts() {
  Board& b = Pc();
  Record(b, PcEvent::Sti);
  if (b.InHandler) return;  // the handler's own flag comes back with its return
  b.InterruptFlag = true;
  DeliverInterrupts(b);
}

InterruptVector GetIntVec(uint8_t number) {
  EnterPlatform();
  Record(PcEvent::GetVector, number);
  return Pc().Vectors[number];
}

void SetIntVec(uint8_t number, InterruptVector handler) {
  EnterPlatform();
  Record(PcEvent::SetVector, number);
  Pc().Vectors[number] = handler;
}

uint16_t BiosDataWord(uint16_t offset) {
  EnterPlatform();
  Record(PcEvent::Bios, offset);
  if (offset == kBiosKeyboardFlags) return BiosKeyboardFlags();
  if (offset % 2 != 0 || offset >= kBiosComPortWords + 2 * kPcComPorts) return 0;
  const uint8_t port = uint8_t((offset - kBiosComPortWords) / 2);
  ComSlot& s = Pc().Com[port];
  if (!s.Present && !s.Attached) ResolveFromEnvironment(port);
  s.AbsentAtLastLook = !s.Present;
  if (s.Present) return kComWiring[port].Base;
  NoticeAbsent(port);
  return 0;
}

uint8_t BiosDataByte(uint16_t offset) {
  if (offset == kBiosKeyboardFlags) {
    EnterPlatform();
    Record(PcEvent::Bios, offset);
    return BiosKeyboardFlags();
  }
  const uint16_t word = BiosDataWord(uint16_t(offset & ~1u));
  return uint8_t((offset & 1) ? word >> 8 : word & 0xFF);
}

void PcDropLineInput(uint16_t base) {
  Board& b = Pc();
  EnterPlatform();
  if (ComSlot* s = PresentChipAt(b, base)) UartDropLineInput(s->Chip);
}

bool PcDropLineInputSeeing(uint16_t base, uint8_t wanted) {
  Board& b = Pc();
  EnterPlatform();
  ComSlot* s = PresentChipAt(b, base);
  return s != nullptr && UartDropLineInputSeeing(s->Chip, wanted);
}

void PcAttachLine(uint8_t port, std::unique_ptr<LineBackend> line) {
  if (port >= kPcComPorts) return;
  ConnectLine(port, std::move(line));
  Pc().Com[port].Attached = true;
  UpdateIrqLines();
}

void PcReleaseLine(uint16_t base) {
  for (uint8_t port = 0; port < kPcComPorts; ++port) {
    ComSlot& s = Pc().Com[port];
    if (kComWiring[port].Base != base || s.Attached || !s.Present) continue;
    ConnectLine(port, nullptr);  // the tty: termios, modem lines, exclusive use and lock given back
    s.HangUpNoticed = false;
    UpdateIrqLines();
  }
}

std::string PcPortReason(uint8_t port) {
  if (port >= kPcComPorts) return "";
  const ComSlot& s = Pc().Com[port];
  return s.AbsentAtLastLook ? Utf8ToCp437(AbsentReason(s)) : "";
}

std::string PcPortGroup(uint8_t port) {
  if (port >= kPcComPorts || !Pc().Com[port].AbsentAtLastLook) return "";
  return Pc().Com[port].Group;
}

void PcReset() {
  Board& b = Pc();
  for (ComSlot& s : b.Com) {
    UartConnect(s.Chip, nullptr);
    s = ComSlot{};
    UartPowerOn(s.Chip, nullptr);
  }
  PicPowerOn(b.Controller);
  for (int line = 0; line < 8; ++line) PicSetInput(b.Controller, line, false);
  b.IrqLevels = 0;
  ListPresentPorts(b);
  SetDefaultVectors(b);
  b.InterruptFlag = true;
  b.InHandler = false;
  b.Logging = false;
  b.Log.clear();
}

const Uart* PcUart(uint8_t port) {
  if (port >= kPcComPorts || !Pc().Com[port].Present) return nullptr;
  return &Pc().Com[port].Chip;
}

const Pic& PcPic() { return Pc().Controller; }
bool PcInterruptsEnabled() { return Pc().InterruptFlag; }

void PcLogAccesses(bool on) { Pc().Logging = on; }
const std::vector<PcAccess>& PcAccessLog() { return Pc().Log; }
void PcClearAccessLog() { Pc().Log.clear(); }

std::string PcAccessText(const PcAccess& a) {
  char text[32];
  switch (a.Kind) {
    case PcEvent::In: std::snprintf(text, sizeof text, "in %03X %02X", a.Port, a.Value); break;
    case PcEvent::Out: std::snprintf(text, sizeof text, "out %03X %02X", a.Port, a.Value); break;
    case PcEvent::Cli: std::snprintf(text, sizeof text, "cli"); break;
    case PcEvent::Sti: std::snprintf(text, sizeof text, "sti"); break;
    case PcEvent::GetVector: std::snprintf(text, sizeof text, "getvec %02X", a.Port); break;
    case PcEvent::SetVector: std::snprintf(text, sizeof text, "setvec %02X", a.Port); break;
    case PcEvent::Bios: std::snprintf(text, sizeof text, "bios %02X", a.Port); break;
    case PcEvent::Interrupt: std::snprintf(text, sizeof text, "int %02X", a.Port); break;
  }
  return text;
}

void PcAttachPeer(uint8_t port, LinePeer* peer) {
  PcAttachLine(port, peer != nullptr ? LinePeerBackend(peer) : nullptr);
}
