#include "serial/serial.h"

#include <optional>

#include "common/common.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"

namespace {

// ---- The hardware as the driver sees it -----------------------------------------------------

constexpr uint16_t kPicCommandPort = 0x20;  // 8259 command register
constexpr uint16_t kPicMaskPort = 0x21;     // 8259 interrupt mask register
constexpr uint8_t kPicSpecificEoi = 0x60;   // OR the line: end of interrupt for that line

// Register offsets from the base address.
constexpr uint16_t kRegData = 0;            // receive buffer / transmit holding / divisor low
constexpr uint16_t kRegInterruptEnable = 1; // also divisor high while the access bit is set
constexpr uint16_t kRegInterruptId = 2;
constexpr uint16_t kRegLineControl = 3;
constexpr uint16_t kRegModemControl = 4;
constexpr uint16_t kRegLineStatus = 5;
constexpr uint16_t kRegModemStatus = 6;
constexpr uint16_t kRegScratch = 7;

constexpr uint8_t kLineDivisorAccess = 0x80;  // line control: divisor-latch access bit
constexpr uint8_t kLine8N1 = 0x03;            // line control: 8 data bits, no parity, 1 stop bit
constexpr unsigned kDivisorOneBaud = 115200;  // the baud of divisor 1: 1.8432 MHz / 16
constexpr uint16_t kNotepadDivisor = kDivisorOneBaud / kNotepadBaud;
static_assert(kNotepadDivisor * kNotepadBaud == kDivisorOneBaud, "the chip cannot run at the Notepad's speed");
constexpr uint8_t kModemDtr = 0x01;           // modem control: data terminal ready
constexpr uint8_t kModemRts = 0x02;           // modem control: request to send (receive flow control)
constexpr uint8_t kModemRtsOut2 = 0x0A;       // modem control: RTS and OUT2 (interrupt output on)
constexpr uint8_t kEnableReceived = 0x01;     // interrupt enable: received data available
constexpr uint8_t kIdNonePending = 0x01;      // interrupt identification: nothing pending
constexpr uint8_t kStatusDataReady = 0x01;    // line status: a byte waits in the receive buffer
constexpr uint8_t kStatusErrors = 0x1E;       // line status: overrun, parity, framing, break
constexpr uint8_t kStatusThrEmpty = 0x20;     // line status: transmit holding register empty
constexpr uint8_t kStatusTxEmpty = 0x40;      // line status: holding register and shifter empty
constexpr uint8_t kModemCtsDsr = 0x30;        // modem status: CTS and DSR, both needed to send
constexpr uint8_t kModemDsrDcd = 0xA0;        // modem status: DSR 0x20 and DCD 0x80, the far end is there

constexpr uint16_t kRingSize = 200;
constexpr uint16_t kRingRtsOff = 190;  // the handler drops RTS at or above this fill
constexpr uint16_t kRingRtsOn = 180;   // the reader raises RTS again below this fill
constexpr int kPollTries = 10;
constexpr unsigned kCloseSettleMs = 100;
constexpr int kExitBadPort = 99;

struct PortEntry {
  uint16_t BiosOffset;  // of the port's base address word in segment 0x40
  uint8_t Irq;
};
constexpr uint8_t kPortCount = 4;
constexpr PortEntry kPortTable[kPortCount] = {{0, 4}, {2, 3}, {4, 4}, {6, 3}};

// ---- Driver state ---------------------------------------------------------------------------

// Everything the driver keeps, in one object that SerialInit makes afresh.
struct SerialState {
  bool PortOpen = false;
  bool InterruptMode = false;
  uint16_t BaseAddress = 0;
  uint16_t RbrAddress = 0, ThrAddress = 0, IerAddress = 0, IirAddress = 0, LcrAddress = 0, McrAddress = 0,
           LsrAddress = 0, MsrAddress = 0, ScrAddress = 0;
  uint8_t IrqNumber = 0;
  uint8_t VectorNumber = 0;
  uint8_t PicBit = 0;
  uint8_t PicBitComplement = 0xFF;
  uint8_t McrShadow = 0;
  uint8_t IerShadow = 0;
  bool LineErrorFlag = false;
  bool FarEndSeen = false;  // DSR or DCD was on since the port was opened
  uint8_t RxBuffer[kRingSize] = {};
  uint16_t RxIn = 0;
  uint16_t RxOut = 0;
  uint16_t RxCount = 0;
  InterruptVector SavedVector = nullptr;
  uint8_t SavedPicMask = 0;
  uint8_t SavedMcr = 0, SavedLcr = 0, SavedIer = 0, SavedScratch = 0;
  uint8_t SavedDivisorLow = 0, SavedDivisorHigh = 0;
  ExitProcedure SavedExitProc = nullptr;
};

SerialState driver;

// ---- The driver's parts -------------------------------------------------------------------

// Every look at the modem status notes whether the far end has shown itself: a line that never
// raised DSR or DCD (a three-wire cable) cannot tell a hang-up from its usual state.
uint8_t ReadModemStatus() {
  const uint8_t status = PortIn(driver.MsrAddress);
  if (status & kModemDsrDcd) driver.FarEndSeen = true;
  return status;
}

void ComputeRegisterAddresses() {
  driver.RbrAddress = uint16_t(driver.BaseAddress + kRegData);
  driver.ThrAddress = uint16_t(driver.BaseAddress + kRegData);
  driver.IerAddress = uint16_t(driver.BaseAddress + kRegInterruptEnable);
  driver.IirAddress = uint16_t(driver.BaseAddress + kRegInterruptId);
  driver.LcrAddress = uint16_t(driver.BaseAddress + kRegLineControl);
  driver.McrAddress = uint16_t(driver.BaseAddress + kRegModemControl);
  driver.LsrAddress = uint16_t(driver.BaseAddress + kRegLineStatus);
  driver.MsrAddress = uint16_t(driver.BaseAddress + kRegModemStatus);
  driver.ScrAddress = uint16_t(driver.BaseAddress + kRegScratch);
}

void SaveChipRegisters() {
  driver.SavedMcr = PortIn(driver.McrAddress);
  driver.SavedLcr = PortIn(driver.LcrAddress);
  driver.SavedIer = PortIn(driver.IerAddress);
  driver.SavedScratch = PortIn(driver.ScrAddress);
}

void ProgramLineForTheNotepad() {
  PortOut(driver.LcrAddress, kLineDivisorAccess);
  driver.SavedDivisorLow = PortIn(driver.RbrAddress);
  driver.SavedDivisorHigh = PortIn(driver.IerAddress);
  PortOut(driver.ThrAddress, uint8_t(kNotepadDivisor & 0xFF));
  PortOut(driver.IerAddress, uint8_t(kNotepadDivisor >> 8));
  PortOut(driver.LcrAddress, kLine8N1);
}

void PicMask() { PortOut(kPicMaskPort, uint8_t(PortIn(kPicMaskPort) | driver.PicBit)); }
void PicUnmask() { PortOut(kPicMaskPort, uint8_t(PortIn(kPicMaskPort) & driver.PicBitComplement)); }

// Only the port's own bit goes back to what it was; the other seven stay as they are now.
void PicRestoreBit() {
  PortOut(kPicMaskPort, uint8_t((PortIn(kPicMaskPort) & driver.PicBitComplement) | (driver.SavedPicMask & driver.PicBit)));
}

void PicEndOfInterrupt() { PortOut(kPicCommandPort, uint8_t(kPicSpecificEoi | (driver.IrqNumber & 7))); }

void SaveAndMaskController() {
  DisableInterrupts();
  driver.SavedPicMask = PortIn(kPicMaskPort);
  PicMask();
  EnableInterrupts();
  driver.SavedVector = GetIntVec(driver.VectorNumber);
}

// Only the handler and a polled read append; the reader alone moves RxOut.
void AppendToRing(uint8_t b) {
  ++driver.RxCount;
  driver.RxBuffer[driver.RxIn] = b;
  driver.RxIn = uint16_t((driver.RxIn + 1) % kRingSize);
}

// SerialFlush, except that `keep`, when it was among what waited (in the ring, the receive
// register or the host's queue behind it), stays in the ring as the next byte to be received.
// The ring without a byte (the caller keeps the handler out).
void EmptyRing() {
  driver.RxOut = 0;
  driver.RxIn = 0;
  driver.RxCount = 0;
}

void FlushKeeping(std::optional<uint8_t> keep) {
  if (!keep) {
    SerialFlush();
    return;
  }
  bool seen = PcDropLineInputSeeing(driver.BaseAddress, *keep);
  DisableInterrupts();
  for (uint16_t i = 0; i < driver.RxCount; ++i) seen |= driver.RxBuffer[(driver.RxOut + i) % kRingSize] == *keep;
  const bool dataReady = (PortIn(driver.LsrAddress) & (kStatusDataReady | kStatusErrors)) == kStatusDataReady;
  seen |= PortIn(driver.RbrAddress) == *keep && dataReady;
  EmptyRing();
  if (seen) AppendToRing(*keep);
  EnableInterrupts();
}

void InstallHandler(std::optional<uint8_t> keep) {
  PortIn(driver.RbrAddress);
  SetIntVec(driver.VectorNumber, SerialInterrupt);
  FlushKeeping(keep);
  PicUnmask();
}

void RemoveHandler() {
  DisableInterrupts();
  PicMask();
  PortOut(driver.IerAddress, 0x00);
  SetIntVec(driver.VectorNumber, driver.SavedVector);
  PicRestoreBit();
  EnableInterrupts();
  driver.InterruptMode = false;
}

void RestoreChipRegisters() {
  PortOut(driver.McrAddress, 0x00);
  PortOut(driver.LcrAddress, kLineDivisorAccess);
  PortOut(driver.ThrAddress, driver.SavedDivisorLow);
  PortOut(driver.IerAddress, driver.SavedDivisorHigh);
  PortOut(driver.LcrAddress, driver.SavedLcr);
  PortOut(driver.ScrAddress, driver.SavedScratch);
  Delay(kCloseSettleMs);
  PortOut(driver.IerAddress, driver.SavedIer);
  PortOut(driver.McrAddress, driver.SavedMcr);
}

bool PollChip() {
  for (int i = 0; i < kPollTries; ++i) {
    const uint8_t status = PortIn(driver.LsrAddress);
    if (status & kStatusErrors) {
      driver.LineErrorFlag = true;
      if (status & kStatusDataReady) PortIn(driver.RbrAddress);
      return false;
    }
    if (status & kStatusDataReady) {
      const uint8_t b = PortIn(driver.RbrAddress);
      if (driver.RxCount < kRingSize) {
        DisableInterrupts();
        AppendToRing(b);
        EnableInterrupts();
      }
      return true;
    }
    driver.McrShadow |= kModemRts;  // the sender may talk while we ask
    PortOut(driver.McrAddress, driver.McrShadow);
  }
  return false;
}

bool OpenPort(uint8_t port, bool useIrq, std::optional<uint8_t> keep) {
  if (driver.PortOpen) return false;
  if (useIrq && port != 0 && port != 1) return false;
  if (port >= kPortCount) Halt(kExitBadPort);
  driver.BaseAddress = BiosDataWord(kPortTable[port].BiosOffset);
  driver.IrqNumber = kPortTable[port].Irq;
  driver.VectorNumber = uint8_t(driver.IrqNumber + 8);
  driver.PicBit = uint8_t(1u << driver.IrqNumber);
  driver.PicBitComplement = uint8_t(~driver.PicBit);
  if (driver.BaseAddress == 0) return false;

  ComputeRegisterAddresses();
  SaveChipRegisters();
  PortOut(driver.IerAddress, 0x00);
  ProgramLineForTheNotepad();
  driver.InterruptMode = useIrq;
  if (driver.InterruptMode) SaveAndMaskController();
  driver.McrShadow = 0x00;
  PortOut(driver.McrAddress, driver.McrShadow);
  driver.LineErrorFlag = false;
  driver.FarEndSeen = false;
  driver.IerShadow = 0x00;
  driver.McrShadow |= kModemDtr;
  if (driver.InterruptMode) {
    driver.McrShadow |= kModemRtsOut2;
    driver.IerShadow = kEnableReceived;
  }
  PortOut(driver.IerAddress, driver.IerShadow);
  FlushKeeping(keep);
  if (driver.InterruptMode) InstallHandler(keep);
  PortOut(driver.McrAddress, driver.McrShadow);  // last: from here on the chip's interrupts reach the processor
  driver.PortOpen = true;
  return true;
}

}  // namespace

bool SerialOpen(const TSerialSettings& line) { return OpenPort(line.Port, line.UseIrq, std::nullopt); }

bool SerialOpenKeeping(const TSerialSettings& line, uint8_t keep) { return OpenPort(line.Port, line.UseIrq, keep); }

void SerialClose() {
  if (!driver.PortOpen) return;
  while (PortIn(driver.LsrAddress) & kStatusDataReady) PortIn(driver.RbrAddress);
  if (driver.InterruptMode) RemoveHandler();
  RestoreChipRegisters();
  PortIn(driver.RbrAddress);
  driver.PortOpen = false;
  PcReleaseLine(driver.BaseAddress);  // the host opens the device again for the next transfer
}

bool SerialCanSend() {
  if ((ReadModemStatus() & kModemCtsDsr) == kModemCtsDsr) return (PortIn(driver.LsrAddress) & kStatusThrEmpty) != 0;
  return false;
}

bool SerialSentOut() { return (PortIn(driver.LsrAddress) & kStatusTxEmpty) != 0; }

bool SerialConnectionLost() {
  if (!driver.PortOpen) return false;
  return (ReadModemStatus() & kModemDsrDcd) == 0 && driver.FarEndSeen;
}

bool SerialSendByte(uint8_t b) {
  if (!SerialCanSend()) return false;
  PortOut(driver.ThrAddress, b);
  return true;
}

bool SerialPoll() {
  if (driver.InterruptMode || driver.RxCount != 0) return driver.RxCount != 0;  // polled: a byte kept at open
  return PollChip();
}

bool SerialReceiveByte(uint8_t& b) {
  if (!SerialPoll()) return false;
  DisableInterrupts();
  if (driver.RxCount != 0) {
    EnableInterrupts();
    b = driver.RxBuffer[driver.RxOut];
    driver.RxOut = uint16_t((driver.RxOut + 1) % kRingSize);
    --driver.RxCount;  // no platform call in between: the handler cannot run inside this decrement
  } else {
    b = PortIn(driver.RbrAddress);
    EnableInterrupts();
  }
  if (driver.InterruptMode) {
    if (driver.RxCount < kRingRtsOn) PortOut(driver.McrAddress, uint8_t(PortIn(driver.McrAddress) | kModemRts));
  } else {
    driver.McrShadow &= uint8_t(~kModemRts);  // the sender keeps quiet until we ask again
    PortOut(driver.McrAddress, driver.McrShadow);
  }
  return true;
}

bool SerialLineError() {
  DisableInterrupts();
  const bool seen = driver.LineErrorFlag;
  driver.LineErrorFlag = false;
  EnableInterrupts();
  return seen;
}

// Bytes that wait in the host's queue behind the chip have arrived as much as the one in the
// receive register: they go too.
void SerialFlush() {
  PcDropLineInput(driver.BaseAddress);
  DisableInterrupts();
  EmptyRing();
  PortIn(driver.RbrAddress);
  EnableInterrupts();
}

// The processor runs one handler at a time: it never nests.
void SerialInterrupt() {
  PicEndOfInterrupt();  // first, before the chip is served
  for (;;) {
    if (PortIn(driver.IirAddress) & kIdNonePending) break;
    PortIn(driver.MsrAddress);
    if (driver.RxCount >= kRingRtsOff) {
      driver.McrShadow &= uint8_t(~kModemRts);
      PortOut(driver.McrAddress, driver.McrShadow);
    }
    const uint8_t status = PortIn(driver.LsrAddress);
    if (status & kStatusErrors) {
      driver.LineErrorFlag = true;
      PortIn(driver.RbrAddress);
      continue;
    }
    if (status & kStatusDataReady) {
      const uint8_t b = PortIn(driver.RbrAddress);
      if (driver.RxCount < kRingSize) AppendToRing(b);  // a full ring drops the byte
    }
  }
}

void SerialInit() {
  driver = SerialState{};
  driver.SavedExitProc = ExitProc;
  ExitProc = SerialExit;
}

void SerialExit() {
  ExitProc = driver.SavedExitProc;
  if (driver.PortOpen) SerialClose();
}
