// The far end of an emulated serial line inside the test process.
//
//   LinePeer       what a simulated device on the wire does with the PC's bytes, and sends back
//   LinePeerBackend  the peer as a line backend (PcAttachPeer puts it on a COM port)
//
// The peer is asked for a byte only while the chip's receive register is empty, at most once per
// platform call; it decides itself, from `nowMicros`, when a byte is due. Nothing is paced by the
// emulation: a peer that wants the timing of a 4800 baud wire spaces its bytes itself. Dropping
// what waits on the line takes, and throws away, every byte the peer had due before that moment.
#pragma once

#include <cstdint>

#include <memory>

#include "platform/line/line.h"

class LinePeer {
 public:
  virtual ~LinePeer() = default;
  // A byte that the PC sent, at time `nowMicros` of the clock in force.
  virtual void ReceiveFromPc(uint8_t b, int64_t nowMicros) = 0;
  // The next byte for the PC, if one is due at `nowMicros`.
  virtual bool SendToPc(uint8_t& b, int64_t nowMicros) = 0;
  // The far end has hung up: CTS, DSR and DCD read off, nothing arrives any more.
  virtual bool HungUp() const { return false; }

  // The same as SendToPc, for a peer that also sends damaged bytes: `lineErrors` gets
  // kLineParity, kLineFraming or kLineBreak (line.h), 0 for a clean byte.
  virtual bool SendToPcWithErrors(uint8_t& b, uint8_t& lineErrors, int64_t nowMicros) {
    lineErrors = 0;
    return SendToPc(b, nowMicros);
  }
  // The modem lines the peer drives towards the PC (kLineCts | kLineDsr | kLineRi | kLineDcd).
  virtual uint8_t ModemLines() const { return HungUp() ? 0 : kLineInputsPresent; }
  // The PC changed DTR or RTS.
  virtual void PcModemControl(bool dtr, bool rts, int64_t nowMicros) {
    (void)dtr;
    (void)rts;
    (void)nowMicros;
  }
  // The next moment the peer does something of its own (a byte due, a time-out, a hang-up),
  // INT64_MAX when it only answers what the PC sends; `nowMicros` (the default) when it cannot
  // say, which keeps the simulated clock's idle waits to their smallest step.
  virtual int64_t NextActMicros(int64_t nowMicros) const { return nowMicros; }
};

// Port 0..3 = COM1..COM4; nullptr detaches the peer again (the port becomes absent).
// The caller keeps ownership of the peer and keeps it alive while it is attached.
std::unique_ptr<LineBackend> LinePeerBackend(LinePeer* peer);
