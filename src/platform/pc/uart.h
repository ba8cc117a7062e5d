// The 8250 UART (16450 register set, no FIFO) as a pure state machine.
//
//   Uart               the chip's registers by name, its line and its interrupt output
//   UartPowerOn        the values a BIOS leaves behind (9600 baud 8N1, everything else off)
//   UartConnect        another line on the wire of a running chip
//   UartRead, UartWrite  a register access at offset 0..7 from the chip's base
//   UartReadFast, UartWriteFast  the same, inline for the registers a polled driver uses per byte
//   UartReadLineStatus ... UartWriteModemControl  those registers' rules, inline, used by both
//   UartService        one step of the wire: a byte out, at most one byte in, the modem inputs
//   UartServeLine      the line's own service, then the chip's step (what the board runs)
//   UartUpdateIrq      recomputes the interrupt output; every access and every service ends in it
//   UartDropLineInput  drops what waits on the wire and has not reached the chip yet
//   UartLineParameters the frame that the divisor latch and line control describe
//
// The chip knows nothing of its bus or its host: the board decides where it sits and which
// interrupt line its output drives; a LineBackend is its wire.
#pragma once

#include <cstdint>

#include "platform/line/line.h"

// Register offsets from the base address.
constexpr uint8_t kUartRbrThr = 0;  // receive buffer (read) / transmit holding (write) / divisor low
constexpr uint8_t kUartIer = 1;     // interrupt enable / divisor latch high
constexpr uint8_t kUartIir = 2;     // interrupt identification (read only)
constexpr uint8_t kUartLcr = 3;     // line control
constexpr uint8_t kUartMcr = 4;     // modem control
constexpr uint8_t kUartLsr = 5;     // line status
constexpr uint8_t kUartMsr = 6;     // modem status
constexpr uint8_t kUartScr = 7;     // scratch

// Interrupt enable bits.
constexpr uint8_t kIerReceivedData = 0x01;  // received data available
constexpr uint8_t kIerThrEmpty = 0x02;      // transmit holding register empty
constexpr uint8_t kIerLineStatus = 0x04;    // receiver line status (errors, break)
constexpr uint8_t kIerModemStatus = 0x08;   // a modem input changed
constexpr uint8_t kIerWritable = 0x0F;

// Interrupt identification values, highest priority first.
constexpr uint8_t kIirNonePending = 0x01;   // bit 0 set: nothing pending
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirReceivedData = 0x04;
constexpr uint8_t kIirThrEmpty = 0x02;
constexpr uint8_t kIirModemStatus = 0x00;

// Line control bits.
constexpr uint8_t kLcrWordLength = 0x03;    // 5 + value data bits
constexpr uint8_t kLcrTwoStopBits = 0x04;   // 2 stop bits (1.5 with five data bits)
constexpr uint8_t kLcrParityEnable = 0x08;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;
constexpr uint8_t kLcrBreak = 0x40;         // hold the line at space
constexpr uint8_t kLcrDlab = 0x80;          // divisor latch access bit

// Modem control bits.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;          // on the PC: gates the interrupt output onto the bus
constexpr uint8_t kMcrLoop = 0x10;          // local loopback
constexpr uint8_t kMcrWritable = 0x1F;

// Line status bits.
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrParity = 0x04;
constexpr uint8_t kLsrFraming = 0x08;
constexpr uint8_t kLsrBreak = 0x10;
constexpr uint8_t kLsrThrEmpty = 0x20;      // transmit holding register empty
constexpr uint8_t kLsrTxEmpty = 0x40;       // holding register and shifter both empty
constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParity | kLsrFraming | kLsrBreak;

// Modem status bits: deltas in the low nibble, the inputs (line.h's kLine...) in the high one.
constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRi = 0x04;    // RI went from on to off
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kMsrDeltas = 0x0F;

struct Uart {
  // Registers by name.
  uint8_t Rbr = 0;
  uint8_t Thr = 0;
  uint8_t Ier = 0;
  uint8_t Lcr = 0;
  uint8_t Mcr = 0;
  uint8_t Lsr = 0;
  uint8_t Msr = 0;
  uint8_t Scr = 0;
  uint8_t Dll = 0;
  uint8_t Dlm = 0;

  bool ThrFull = false;           // a written byte waits for the wire
  bool ThrInterrupt = false;      // the holding-register-empty interrupt is pending
  bool InterruptOutput = false;   // the chip's INTRPT pin as gated by OUT2 onto the bus

  LineBackend* Line = nullptr;    // nullptr: nothing on the wire
  LineParameters Applied;         // what the line was last told
  bool ModemControlSent = false;  // the line has been told DTR and RTS at least once
  bool SentDtr = false, SentRts = false;
  bool LineWithoutModemLines = false;  // the line answered NotSupported for its modem status
};

// Power-on with `line` (nullptr: none) on the wire.
void UartPowerOn(Uart& u, LineBackend* line);
// Puts another line (nullptr: none) on the wire of a running chip and tells it the chip's
// current frame and modem outputs; a change in the modem inputs shows in the delta bits.
void UartConnect(Uart& u, LineBackend* line);

uint8_t UartRead(Uart& u, uint8_t offset);
void UartWrite(Uart& u, uint8_t offset, uint8_t value);
inline void UartService(Uart& u);

// What waits on the wire behind the chip and has not reached the receive register is dropped
// (the receive register itself is the driver's to read).
void UartDropLineInput(Uart& u);
// The same; true when `b` came undamaged among the bytes dropped.
bool UartDropLineInputSeeing(Uart& u, uint8_t b);

LineParameters UartLineParameters(const Uart& u);
uint16_t UartDivisor(const Uart& u);
bool UartReceiveRegisterEmpty(const Uart& u);

// The interrupt source the identification register would report now (kIir...).
inline uint8_t UartPendingInterrupt(const Uart& u) {
  if ((u.Ier & kIerLineStatus) && (u.Lsr & kLsrErrors)) return kIirLineStatus;
  if ((u.Ier & kIerReceivedData) && (u.Lsr & kLsrDataReady)) return kIirReceivedData;
  if ((u.Ier & kIerThrEmpty) && u.ThrInterrupt) return kIirThrEmpty;
  if ((u.Ier & kIerModemStatus) && (u.Msr & kMsrDeltas)) return kIirModemStatus;
  return kIirNonePending;
}

// Inline: every register access and every service step of the wire ends here.
inline void UartUpdateIrq(Uart& u) {
  // OUT2 gates the chip's output onto the bus; in loopback the pin is held inactive.
  u.InterruptOutput = (u.Mcr & (kMcrOut2 | kMcrLoop)) == kMcrOut2 && UartPendingInterrupt(u) != kIirNonePending;
}

// ---- The register rules the inline paths share -----------------------------------------------
// One copy each: UartRead, UartWrite and the service step in uart.cpp use them as the fast paths
// below do. The parts that seldom have work stay out of line.

void UartTransmitStep(Uart& u);  // the held byte towards the wire (and THRE, TEMT)
// Modem inputs that differ from the status register's: the new inputs and their delta bits.
void UartModemInputsChanged(Uart& u, uint8_t inputs);
// The modem inputs of a line that may have modem lines (asks it; remembers one that has none).
uint8_t UartAskLineModemInputs(Uart& u);

// The modem inputs that a line without modem lines stands for: all there, until it hangs up.
inline uint8_t UartInputsWithoutModemLines(bool hungUp) { return hungUp ? 0 : kLineInputsPresent; }

[[gnu::always_inline]] inline void UartSetModemInputs(Uart& u, uint8_t inputs) {
  if ((inputs ^ u.Msr) & kLineModemInputs) [[unlikely]]
    UartModemInputsChanged(u, inputs);
}

[[gnu::always_inline]] inline uint8_t UartLineModemInputs(Uart& u) {
  if (u.Line == nullptr) return 0;
  // A line that once said it has no modem lines is not asked again: only a hang-up changes them.
  if (u.LineWithoutModemLines) return UartInputsWithoutModemLines(u.Line->HungUp());
  return UartAskLineModemInputs(u);
}

// A byte enters the receive buffer; one that finds the buffer still full overruns it.
[[gnu::always_inline]] inline void UartReceiveByte(Uart& u, uint8_t b, uint8_t errors) {
  if (u.Lsr & kLsrDataReady) u.Lsr |= kLsrOverrun;
  u.Rbr = b;
  u.Lsr |= uint8_t(kLsrDataReady | (errors & kLsrErrors));
}

[[gnu::always_inline]] inline uint8_t UartReadReceiveBuffer(Uart& u) {
  u.Lsr &= uint8_t(~kLsrDataReady);
  return u.Rbr;
}

// Reading the line status clears its error bits.
[[gnu::always_inline]] inline uint8_t UartReadLineStatus(Uart& u) {
  const uint8_t v = u.Lsr;
  u.Lsr &= uint8_t(~kLsrErrors);
  return v;
}

// DTR and RTS as the connector shows them (held inactive in loopback) reach the line when they
// change, when it has not been told yet, or `always`.
[[gnu::always_inline]] inline void UartSendModemControl(Uart& u, bool always) {
  const bool loop = (u.Mcr & kMcrLoop) != 0;
  const bool dtr = !loop && (u.Mcr & kMcrDtr);
  const bool rts = !loop && (u.Mcr & kMcrRts);
  if (u.Line != nullptr && (always || !u.ModemControlSent || dtr != u.SentDtr || rts != u.SentRts)) {
    u.Line->SetModemControl(dtr, rts);
    u.ModemControlSent = true;
  }
  u.SentDtr = dtr;
  u.SentRts = rts;
}

// Entering or leaving loopback switches the modem inputs between the looped outputs and the line.
void UartLoopbackChanged(Uart& u);

[[gnu::always_inline]] inline void UartWriteModemControl(Uart& u, uint8_t v) {
  const bool wasLoop = (u.Mcr & kMcrLoop) != 0;
  u.Mcr = v & kMcrWritable;
  UartSendModemControl(u, false);
  if (wasLoop || (u.Mcr & kMcrLoop)) [[unlikely]]
    UartLoopbackChanged(u);
}

// ---- The service step: inline, as it runs at every platform call ------------------------------

inline void UartService(Uart& u) {
  // An idle transmitter (holding register and shifter empty) has nothing to move.
  if (u.ThrFull || !(u.Lsr & kLsrTxEmpty)) UartTransmitStep(u);
  if (!(u.Mcr & kMcrLoop)) {
    UartSetModemInputs(u, UartLineModemInputs(u));
    // A byte enters only an empty receive buffer, so it never overruns one here.
    uint8_t b = 0, errors = 0;
    if (u.Line != nullptr && !(u.Lsr & kLsrDataReady) && u.Line->Take(b, errors)) UartReceiveByte(u, b, errors);
  }
  UartUpdateIrq(u);
}

// The line's own service (LineBackend::Service), then the chip's step. With the transmitter
// idle on a line without modem lines, the line is asked once for the three things it tells.
[[gnu::always_inline]] inline void UartServeLine(Uart& u) {
  if (u.Line == nullptr || u.ThrFull || !(u.Lsr & kLsrTxEmpty) || (u.Mcr & kMcrLoop) || !u.LineWithoutModemLines)
      [[unlikely]] {
    if (u.Line != nullptr) u.Line->Service();
    UartService(u);
    return;
  }
  // A byte enters only an empty receive buffer, so it never overruns one here.
  const uint32_t step = u.Line->ServeAndTake(!(u.Lsr & kLsrDataReady));
  UartSetModemInputs(u, UartInputsWithoutModemLines(step & kLineStepHungUp));
  if (step & kLineStepTook) UartReceiveByte(u, uint8_t(step), uint8_t(step >> 8));
  UartUpdateIrq(u);
}

// ---- The registers of the polled driver's byte, inline ------------------------------------

[[gnu::always_inline]] inline uint8_t UartReadFast(Uart& u, uint8_t offset) {
  uint8_t v = 0;
  if (offset == kUartLsr)
    v = UartReadLineStatus(u);
  else if (offset == kUartRbrThr && !(u.Lcr & kLcrDlab))
    v = UartReadReceiveBuffer(u);
  else
    return UartRead(u, offset);
  UartUpdateIrq(u);
  return v;
}

[[gnu::always_inline]] inline void UartWriteFast(Uart& u, uint8_t offset, uint8_t value) {
  if (offset != kUartMcr) {
    UartWrite(u, offset, value);
    return;
  }
  UartWriteModemControl(u, value);
  UartUpdateIrq(u);
}
