#include "serial/serial.h"

#include <optional>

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
constexpr uint8_t kDivisorLow4800 = 0x18;     // divisor 24: 4800 baud from 1.8432 MHz
constexpr uint8_t kDivisorHigh4800 = 0x00;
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

bool PortOpen = false;
bool InterruptMode = false;
uint16_t BaseAddress = 0;
uint16_t RbrAddress = 0, ThrAddress = 0, IerAddress = 0, IirAddress = 0, LcrAddress = 0,
         McrAddress = 0, LsrAddress = 0, MsrAddress = 0, ScrAddress = 0;
uint8_t IrqNumber = 0;
uint8_t VectorNumber = 0;
uint8_t PicBit = 0;
uint8_t PicBitComplement = 0xFF;
uint8_t McrShadow = 0;
uint8_t IerShadow = 0;
bool HandlerBusy = false;
bool LineErrorFlag = false;
bool FarEndSeen = false;  // DSR or DCD was on since the port was opened
uint8_t RxBuffer[kRingSize];
uint16_t RxIn = 0;
uint16_t RxOut = 0;
uint16_t RxCount = 0;
InterruptVector SavedVector = nullptr;
uint8_t SavedPicMask = 0;
uint8_t SavedMcr = 0, SavedLcr = 0, SavedIer = 0, SavedScratch = 0;
uint8_t SavedDivisorLow = 0, SavedDivisorHigh = 0;
ExitProcedure SavedExitProc = nullptr;

// ---- Steps ----------------------------------------------------------------------------------

// Every look at the modem status notes whether the far end has shown itself: a line that never
// raised DSR or DCD (a three-wire cable) cannot tell a hang-up from its usual state.
uint8_t ReadModemStatus() {
  const uint8_t status = PortIn(MsrAddress);
  if (status & kModemDsrDcd) FarEndSeen = true;
  return status;
}

void ComputeRegisterAddresses() {
  RbrAddress = uint16_t(BaseAddress + kRegData);
  ThrAddress = uint16_t(BaseAddress + kRegData);
  IerAddress = uint16_t(BaseAddress + kRegInterruptEnable);
  IirAddress = uint16_t(BaseAddress + kRegInterruptId);
  LcrAddress = uint16_t(BaseAddress + kRegLineControl);
  McrAddress = uint16_t(BaseAddress + kRegModemControl);
  LsrAddress = uint16_t(BaseAddress + kRegLineStatus);
  MsrAddress = uint16_t(BaseAddress + kRegModemStatus);
  ScrAddress = uint16_t(BaseAddress + kRegScratch);
}

void SaveChipRegisters() {
  SavedMcr = PortIn(McrAddress);
  SavedLcr = PortIn(LcrAddress);
  SavedIer = PortIn(IerAddress);
  SavedScratch = PortIn(ScrAddress);
}

void ProgramLine4800N81() {
  PortOut(LcrAddress, kLineDivisorAccess);
  SavedDivisorLow = PortIn(RbrAddress);
  SavedDivisorHigh = PortIn(IerAddress);
  PortOut(ThrAddress, kDivisorLow4800);
  PortOut(IerAddress, kDivisorHigh4800);
  PortOut(LcrAddress, kLine8N1);
}

void PicMask() { PortOut(kPicMaskPort, uint8_t(PortIn(kPicMaskPort) | PicBit)); }
void PicUnmask() { PortOut(kPicMaskPort, uint8_t(PortIn(kPicMaskPort) & PicBitComplement)); }

// Only the port's own bit goes back to what it was; the other seven stay as they are now.
void PicRestoreBit() {
  PortOut(kPicMaskPort, uint8_t((PortIn(kPicMaskPort) & PicBitComplement) | (SavedPicMask & PicBit)));
}

void PicEndOfInterrupt() { PortOut(kPicCommandPort, uint8_t(kPicSpecificEoi | (IrqNumber & 7))); }

void SaveAndMaskController() {
  DisableInterrupts();
  SavedPicMask = PortIn(kPicMaskPort);
  PicMask();
  EnableInterrupts();
  SavedVector = GetIntVec(VectorNumber);
}

// Only the handler and a polled read append; the reader alone moves RxOut.
void AppendToRing(uint8_t b) {
  ++RxCount;
  RxBuffer[RxIn] = b;
  RxIn = uint16_t((RxIn + 1) % kRingSize);
}

// SerialFlush, except that `keep`, when it was among what waited (in the ring, the receive
// register or the host's queue behind it), stays in the ring as the next byte to be received.
void FlushKeeping(std::optional<uint8_t> keep) {
  if (!keep) {
    SerialFlush();
    return;
  }
  bool seen = PcDropLineInputSeeing(BaseAddress, *keep);
  DisableInterrupts();
  for (uint16_t i = 0; i < RxCount; ++i) seen |= RxBuffer[(RxOut + i) % kRingSize] == *keep;
  const bool dataReady = (PortIn(LsrAddress) & (kStatusDataReady | kStatusErrors)) == kStatusDataReady;
  seen |= PortIn(RbrAddress) == *keep && dataReady;
  RxOut = 0;
  RxIn = 0;
  RxCount = 0;
  if (seen) AppendToRing(*keep);
  EnableInterrupts();
}

void InstallHandler(std::optional<uint8_t> keep) {
  PortIn(RbrAddress);
  SetIntVec(VectorNumber, SerialInterrupt);
  FlushKeeping(keep);
  PicUnmask();
}

void RemoveHandler() {
  DisableInterrupts();
  PicMask();
  PortOut(IerAddress, 0x00);
  SetIntVec(VectorNumber, SavedVector);
  PicRestoreBit();
  EnableInterrupts();
  InterruptMode = false;
}

void RestoreChipRegisters() {
  PortOut(McrAddress, 0x00);
  PortOut(LcrAddress, kLineDivisorAccess);
  PortOut(ThrAddress, SavedDivisorLow);
  PortOut(IerAddress, SavedDivisorHigh);
  PortOut(LcrAddress, SavedLcr);
  PortOut(ScrAddress, SavedScratch);
  Delay(kCloseSettleMs);
  PortOut(IerAddress, SavedIer);
  PortOut(McrAddress, SavedMcr);
}

bool PollChip() {
  for (int i = 0; i < kPollTries; ++i) {
    const uint8_t status = PortIn(LsrAddress);
    if (status & kStatusErrors) {
      LineErrorFlag = true;
      if (status & kStatusDataReady) PortIn(RbrAddress);
      return false;
    }
    if (status & kStatusDataReady) {
      const uint8_t b = PortIn(RbrAddress);
      if (RxCount < kRingSize) {
        DisableInterrupts();
        AppendToRing(b);
        EnableInterrupts();
      }
      return true;
    }
    McrShadow |= kModemRts;  // the sender may talk while we ask
    PortOut(McrAddress, McrShadow);
  }
  return false;
}

bool OpenPort(uint8_t port, bool useIrq, std::optional<uint8_t> keep) {
  if (PortOpen) return false;
  if (useIrq && port != 0 && port != 1) return false;
  if (port >= kPortCount) Halt(kExitBadPort);
  BaseAddress = BiosDataWord(kPortTable[port].BiosOffset);
  IrqNumber = kPortTable[port].Irq;
  VectorNumber = uint8_t(IrqNumber + 8);
  PicBit = uint8_t(1u << IrqNumber);
  PicBitComplement = uint8_t(~PicBit);
  if (BaseAddress == 0) return false;

  ComputeRegisterAddresses();
  SaveChipRegisters();
  PortOut(IerAddress, 0x00);
  ProgramLine4800N81();
  InterruptMode = useIrq;
  if (InterruptMode) SaveAndMaskController();
  McrShadow = 0x00;
  PortOut(McrAddress, McrShadow);
  LineErrorFlag = false;
  FarEndSeen = false;
  IerShadow = 0x00;
  McrShadow |= kModemDtr;
  if (InterruptMode) {
    McrShadow |= kModemRtsOut2;
    IerShadow = kEnableReceived;
  }
  PortOut(IerAddress, IerShadow);
  FlushKeeping(keep);
  if (InterruptMode) InstallHandler(keep);
  PortOut(McrAddress, McrShadow);  // last: from here on the chip's interrupts reach the processor
  PortOpen = true;
  return true;
}

}  // namespace

bool SerialOpen(uint8_t port, bool useIrq) { return OpenPort(port, useIrq, std::nullopt); }

bool SerialOpenKeeping(uint8_t port, bool useIrq, uint8_t keep) { return OpenPort(port, useIrq, keep); }

void SerialClose() {
  if (!PortOpen) return;
  while (PortIn(LsrAddress) & kStatusDataReady) PortIn(RbrAddress);
  if (InterruptMode) RemoveHandler();
  RestoreChipRegisters();
  PortIn(RbrAddress);
  PortOpen = false;
  PcReleaseLine(BaseAddress);  // the host opens the device again for the next transfer
}

bool SerialCanSend() {
  if ((ReadModemStatus() & kModemCtsDsr) == kModemCtsDsr) return (PortIn(LsrAddress) & kStatusThrEmpty) != 0;
  return false;
}

bool SerialSentOut() { return (PortIn(LsrAddress) & kStatusTxEmpty) != 0; }

bool SerialConnectionLost() {
  if (!PortOpen) return false;
  return (ReadModemStatus() & kModemDsrDcd) == 0 && FarEndSeen;
}

bool SerialSendByte(uint8_t b) {
  if (!SerialCanSend()) return false;
  PortOut(ThrAddress, b);
  return true;
}

bool SerialPoll() {
  if (InterruptMode || RxCount != 0) return RxCount != 0;  // polled: a byte kept at open
  return PollChip();
}

bool SerialReceiveByte(uint8_t& b) {
  if (!SerialPoll()) return false;
  DisableInterrupts();
  if (RxCount != 0) {
    EnableInterrupts();
    b = RxBuffer[RxOut];
    RxOut = uint16_t((RxOut + 1) % kRingSize);
    --RxCount;  // no platform call in between: the handler cannot run inside this decrement
  } else {
    b = PortIn(RbrAddress);
    EnableInterrupts();
  }
  if (InterruptMode) {
    if (RxCount < kRingRtsOn) PortOut(McrAddress, uint8_t(PortIn(McrAddress) | kModemRts));
  } else {
    McrShadow &= uint8_t(~kModemRts);  // the sender keeps quiet until we ask again
    PortOut(McrAddress, McrShadow);
  }
  return true;
}

bool SerialLineError() {
  DisableInterrupts();
  const bool seen = LineErrorFlag;
  LineErrorFlag = false;
  EnableInterrupts();
  return seen;
}

// Bytes that wait in the host's queue behind the chip have arrived as much as the one in the
// receive register: they go too.
void SerialFlush() {
  PcDropLineInput(BaseAddress);
  DisableInterrupts();
  RxOut = 0;
  RxIn = 0;
  RxCount = 0;
  PortIn(RbrAddress);
  EnableInterrupts();
}

void SerialInterrupt() {
  PicEndOfInterrupt();  // first, before the chip is served
  if (!HandlerBusy) {
    HandlerBusy = true;
    for (;;) {
      if (PortIn(IirAddress) & kIdNonePending) break;
      PortIn(MsrAddress);
      if (RxCount >= kRingRtsOff) {
        McrShadow &= uint8_t(~kModemRts);
        PortOut(McrAddress, McrShadow);
      }
      const uint8_t status = PortIn(LsrAddress);
      if (status & kStatusErrors) {
        LineErrorFlag = true;
        PortIn(RbrAddress);
        continue;
      }
      if (status & kStatusDataReady) {
        const uint8_t b = PortIn(RbrAddress);
        if (RxCount < kRingSize) AppendToRing(b);  // a full ring drops the byte
      }
    }
  }
  HandlerBusy = false;
}

void SerialInit() {
  HandlerBusy = false;
  InterruptMode = false;
  PortOpen = false;
  SavedExitProc = ExitProc;
  ExitProc = SerialExit;
}

void SerialExit() {
  ExitProc = SavedExitProc;
  if (PortOpen) SerialClose();
}
