#include "platform/pc/uart.h"

namespace {

constexpr uint32_t kUartClockBaud = 115200;  // 1.8432 MHz / 16
constexpr uint8_t kPowerOnLcr = 0x03;        // 8N1, as the BIOS leaves it
constexpr uint8_t kPowerOnDivisor = 12;      // 9600 baud

bool Dlab(const Uart& u) { return (u.Lcr & kLcrDlab) != 0; }
bool Loop(const Uart& u) { return (u.Mcr & kMcrLoop) != 0; }

// In loopback the modem outputs feed the inputs: RTS -> CTS, DTR -> DSR, OUT1 -> RI, OUT2 -> DCD.
uint8_t LoopedModemInputs(const Uart& u) {
  uint8_t in = 0;
  if (u.Mcr & kMcrRts) in |= kLineCts;
  if (u.Mcr & kMcrDtr) in |= kLineDsr;
  if (u.Mcr & kMcrOut1) in |= kLineRi;
  if (u.Mcr & kMcrOut2) in |= kLineDcd;
  return in;
}

void SetTransmitterEmpty(Uart& u) {
  const bool drained = Loop(u) || u.Line == nullptr || u.Line->OutputDrained();
  if (!u.ThrFull) {
    if (!(u.Lsr & kLsrThrEmpty)) u.ThrInterrupt = true;
    u.Lsr |= kLsrThrEmpty;
  }
  if (!u.ThrFull && drained)
    u.Lsr |= kLsrTxEmpty;
  else
    u.Lsr &= uint8_t(~kLsrTxEmpty);
}

// The shifter takes the held byte as soon as the wire can: into the receiver in loopback, to the
// line otherwise (a chip without a line sends into nothing).
void TransmitHeldByte(Uart& u) {
  if (u.ThrFull) {
    if (Loop(u)) {
      UartReceiveByte(u, u.Thr, 0);
      u.ThrFull = false;
    } else if (u.Line == nullptr) {
      u.ThrFull = false;
    } else if (u.Line->CanSend()) {
      u.Line->Send(u.Thr);
      u.ThrFull = false;
    }
  }
  SetTransmitterEmpty(u);
}

void SendFrameToLine(Uart& u, bool always) {
  const LineParameters p = UartLineParameters(u);
  if (u.Line != nullptr && (always || !(p == u.Applied))) u.Line->SetParameters(p);
  u.Applied = p;
}

uint8_t ReadInterruptIdentification(Uart& u) {
  const uint8_t id = UartPendingInterrupt(u);
  if (id == kIirThrEmpty) u.ThrInterrupt = false;  // reading the source clears it
  return id;
}

uint8_t ReadModemStatus(Uart& u) {
  const uint8_t v = u.Msr;
  u.Msr &= uint8_t(~kMsrDeltas);
  return v;
}

void WriteTransmitHolding(Uart& u, uint8_t b) {
  u.Thr = b;
  u.ThrFull = true;
  u.ThrInterrupt = false;
  u.Lsr &= uint8_t(~(kLsrThrEmpty | kLsrTxEmpty));
  TransmitHeldByte(u);
}

void WriteInterruptEnable(Uart& u, uint8_t v) {
  const uint8_t old = u.Ier;
  u.Ier = v & kIerWritable;
  // Enabling the transmitter interrupt with the holding register empty raises it at once.
  if (!(old & kIerThrEmpty) && (u.Ier & kIerThrEmpty) && (u.Lsr & kLsrThrEmpty)) u.ThrInterrupt = true;
}

void WriteLineControl(Uart& u, uint8_t v) {
  u.Lcr = v;
  // While the access bit is set the chip is being programmed; the line learns the frame when
  // the access bit is cleared again.
  if (!Dlab(u)) SendFrameToLine(u, false);
}

}  // namespace

void UartPowerOn(Uart& u, LineBackend* line) {
  u = Uart{};
  u.Line = line;
  u.Lcr = kPowerOnLcr;
  u.Dll = kPowerOnDivisor;
  u.Lsr = kLsrThrEmpty | kLsrTxEmpty;
  if (line != nullptr) {
    SendFrameToLine(u, true);
    UartSendModemControl(u, true);
    u.Msr = UartLineModemInputs(u);  // the inputs as they are, with no change to report yet
  }
  UartUpdateIrq(u);
}

void UartConnect(Uart& u, LineBackend* line) {
  u.Line = line;
  u.LineWithoutModemLines = false;
  if (line == nullptr) return;
  SendFrameToLine(u, true);
  UartSendModemControl(u, true);
  if (!Loop(u)) UartSetModemInputs(u, UartLineModemInputs(u));
  UartUpdateIrq(u);
}

uint8_t UartRead(Uart& u, uint8_t offset) {
  uint8_t v = 0xFF;
  switch (offset & 7) {
    case kUartRbrThr: v = Dlab(u) ? u.Dll : UartReadReceiveBuffer(u); break;
    case kUartIer: v = Dlab(u) ? u.Dlm : u.Ier; break;
    case kUartIir: v = ReadInterruptIdentification(u); break;
    case kUartLcr: v = u.Lcr; break;
    case kUartMcr: v = u.Mcr; break;
    case kUartLsr: v = UartReadLineStatus(u); break;
    case kUartMsr: v = ReadModemStatus(u); break;
    case kUartScr: v = u.Scr; break;
  }
  UartUpdateIrq(u);
  return v;
}

void UartWrite(Uart& u, uint8_t offset, uint8_t value) {
  switch (offset & 7) {
    case kUartRbrThr:
      if (Dlab(u))
        u.Dll = value;
      else
        WriteTransmitHolding(u, value);
      break;
    case kUartIer:
      if (Dlab(u))
        u.Dlm = value;
      else
        WriteInterruptEnable(u, value);
      break;
    case kUartIir: break;  // a FIFO control register only on later chips
    case kUartLcr: WriteLineControl(u, value); break;
    case kUartMcr: UartWriteModemControl(u, value); break;
    case kUartLsr: break;  // factory test only
    case kUartMsr: break;
    case kUartScr: u.Scr = value; break;
  }
  UartUpdateIrq(u);
}

void UartDropLineInput(Uart& u) {
  if (u.Line != nullptr && !Loop(u)) u.Line->DropInput();
}

bool UartDropLineInputSeeing(Uart& u, uint8_t b) {
  return u.Line != nullptr && !Loop(u) && u.Line->DropInputSeeing(b);
}

void UartTransmitStep(Uart& u) { TransmitHeldByte(u); }

void UartModemInputsChanged(Uart& u, uint8_t inputs) {
  const uint8_t old = u.Msr & kLineModemInputs;
  inputs &= kLineModemInputs;
  const uint8_t changed = old ^ inputs;
  uint8_t deltas = 0;
  if (changed & kLineCts) deltas |= kMsrDeltaCts;
  if (changed & kLineDsr) deltas |= kMsrDeltaDsr;
  if ((old & kLineRi) && !(inputs & kLineRi)) deltas |= kMsrTrailingRi;
  if (changed & kLineDcd) deltas |= kMsrDeltaDcd;
  u.Msr = uint8_t((u.Msr & kMsrDeltas) | deltas | inputs);
}

uint8_t UartAskLineModemInputs(Uart& u) {
  uint8_t lines = 0;
  switch (u.Line->GetModemStatus(lines)) {
    case LineResult::Ok:
      return lines;
    case LineResult::NotSupported:
      u.LineWithoutModemLines = true;
      return UartInputsWithoutModemLines(u.Line->HungUp());
    case LineResult::Failed:
      break;
  }
  return u.Msr & kLineModemInputs;  // keep what was last known
}

void UartLoopbackChanged(Uart& u) {
  UartSetModemInputs(u, Loop(u) ? LoopedModemInputs(u) : UartLineModemInputs(u));
}

uint16_t UartDivisor(const Uart& u) { return uint16_t(u.Dlm << 8 | u.Dll); }

LineParameters UartLineParameters(const Uart& u) {
  LineParameters p;
  p.Divisor = UartDivisor(u) == 0 ? 65536u : UartDivisor(u);
  p.Baud = kUartClockBaud / p.Divisor;
  if (p.Baud == 0) p.Baud = 1;
  p.DataBits = uint8_t(5 + (u.Lcr & kLcrWordLength));
  if (!(u.Lcr & kLcrParityEnable))
    p.Parity = LineParity::None;
  else if (u.Lcr & kLcrStickParity)
    p.Parity = (u.Lcr & kLcrEvenParity) ? LineParity::Space : LineParity::Mark;
  else
    p.Parity = (u.Lcr & kLcrEvenParity) ? LineParity::Even : LineParity::Odd;
  p.StopBits = (u.Lcr & kLcrTwoStopBits) ? 2 : 1;
  p.Break = (u.Lcr & kLcrBreak) != 0;
  return p;
}

bool UartReceiveRegisterEmpty(const Uart& u) { return !(u.Lsr & kLsrDataReady); }
