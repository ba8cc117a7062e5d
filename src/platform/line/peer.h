// The far end of an emulated serial line inside the test process.
//
//   LinePeer       what a simulated device on the wire does with the PC's bytes, and sends back
//   PcAttachPeer   connects a peer to COMn of the emulated PC (its BIOS word becomes present)
#pragma once

#include <cstdint>

class LinePeer {
 public:
  virtual ~LinePeer() = default;
  // A byte that the PC sent, at time `nowMicros` of the clock in force.
  virtual void ReceiveFromPc(uint8_t b, int64_t nowMicros) = 0;
  // The next byte for the PC, if one is due at `nowMicros`.
  virtual bool SendToPc(uint8_t& b, int64_t nowMicros) = 0;
  // The far end has hung up: CTS, DSR and DCD read off, nothing arrives any more.
  virtual bool HungUp() const { return false; }
};

// Port 0..3 = COM1..COM4; nullptr detaches the peer again (the port becomes absent).
void PcAttachPeer(uint8_t port, LinePeer* peer);
