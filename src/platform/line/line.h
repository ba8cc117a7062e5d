// What an emulated UART's wire is connected to.
//
//   LineBackend        the narrow interface between a chip and its far end: bytes, settings, modem lines
//   LineResult         Ok, NotSupported (a pty has no modem lines), Failed
//   LineParameters     the frame the chip is programmed for (speed, data bits, parity, stop bits, break)
//   kLine...           modem-status and line-error bits, in the chip's own register positions
#pragma once

#include <cstdint>
#include <string>

// Modem inputs as the far end drives them (the upper nibble of the 8250's modem status register).
constexpr uint8_t kLineCts = 0x10;  // clear to send
constexpr uint8_t kLineDsr = 0x20;  // data set ready
constexpr uint8_t kLineRi = 0x40;   // ring indicator
constexpr uint8_t kLineDcd = 0x80;  // data carrier detect
constexpr uint8_t kLineModemInputs = kLineCts | kLineDsr | kLineRi | kLineDcd;
// What a line without modem lines reads while its far end is there.
constexpr uint8_t kLineInputsPresent = kLineCts | kLineDsr | kLineDcd;

// Errors that came with a received byte (the 8250's line status bits).
constexpr uint8_t kLineOverrun = 0x02;  // a byte was lost before this one
constexpr uint8_t kLineParity = 0x04;   // parity error
constexpr uint8_t kLineFraming = 0x08;  // no valid stop bit
constexpr uint8_t kLineBreak = 0x10;    // the line was held at space for a whole frame
constexpr uint8_t kLineErrors = kLineOverrun | kLineParity | kLineFraming | kLineBreak;

// What LineBackend::ServeAndTake found: the byte in bits 0-7 and its errors in bits 8-15 when
// kLineStepTook is set; kLineStepHungUp as HungUp() said before the byte was taken.
constexpr uint32_t kLineStepTook = 1u << 16;
constexpr uint32_t kLineStepHungUp = 1u << 17;
constexpr uint32_t LineStepByte(uint8_t b, uint8_t errors) { return kLineStepTook | uint32_t(errors) << 8 | b; }

enum class LineResult : uint8_t { Ok, NotSupported, Failed };

enum class LineParity : uint8_t { None, Odd, Even, Mark, Space };

struct LineParameters {
  uint32_t Divisor = 12;      // of the 1.8432 MHz clock / 16; 0 counts as 65536 on the chip
  uint32_t Baud = 9600;       // 115200 / divisor
  uint8_t DataBits = 8;       // 5..8
  LineParity Parity = LineParity::None;
  uint8_t StopBits = 1;       // 1 or 2 (1.5 with five data bits is reported as 2)
  bool Break = false;         // the transmitter holds the line at space
  bool operator==(const LineParameters&) const = default;
};

// One line. The chip calls it from its own service step and register accesses only.
class LineBackend {
 public:
  virtual ~LineBackend() = default;

  // Sending: the far end (or the host's queue) can take the next byte now.
  virtual bool CanSend() = 0;
  virtual void Send(uint8_t b) = 0;
  // Nothing sent is still waiting on the way out (the chip's transmitter-empty bit).
  virtual bool OutputDrained() = 0;

  // Receiving: the next byte from the far end, with its line errors (kLineParity, ...). The chip
  // asks only while its receive register is empty, at most once per service step.
  virtual bool Take(uint8_t& b, uint8_t& errors) = 0;
  // Everything that has arrived and not been taken yet (a host tty's input queue) is dropped;
  // what arrives from now on is taken as usual.
  virtual void DropInput() {}
  // The same; true when `b` came undamaged among the bytes dropped. A line that cannot tell says
  // false.
  virtual bool DropInputSeeing(uint8_t b) {
    (void)b;
    DropInput();
    return false;
  }

  virtual LineResult SetParameters(const LineParameters& p) = 0;
  virtual LineResult SetModemControl(bool dtr, bool rts) = 0;
  // kLineCts | kLineDsr | kLineRi | kLineDcd as they are now.
  virtual LineResult GetModemStatus(uint8_t& lines) = 0;

  // The far end has gone (a pty whose master closed, an unplugged adapter): nothing arrives any
  // more and a line without modem lines reads its inputs as off.
  virtual bool HungUp() = 0;
  // UTF-8, for the user: what the host said when the line hung up (empty: nothing to tell).
  virtual std::string HangUpReason() const { return {}; }

  // Called once per platform call, before the chip is served: host queues move here.
  virtual void Service() {}
  // On the simulated clock: the next moment the line can bring something of its own (a byte, a
  // change of its modem lines) without the PC doing anything; `nowMicros` when it cannot say.
  virtual int64_t NextActMicros(int64_t nowMicros) { return nowMicros; }

  // The service step of a chip with an idle transmitter on a line without modem lines, in one
  // call: Service(), then HungUp(), then (when `wantByte`: the receive register is empty) Take.
  // The answer packs what was found (kLineStep...). A line may do the three more cheaply together.
  virtual uint32_t ServeAndTake(bool wantByte) {
    Service();
    uint32_t step = HungUp() ? kLineStepHungUp : 0;
    uint8_t b = 0, errors = 0;
    if (wantByte && Take(b, errors)) step |= LineStepByte(b, errors);
    return step;
  }
};
