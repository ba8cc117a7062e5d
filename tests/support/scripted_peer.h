// ScriptedPeer: the far end of the emulated line in an in-process test, written as a script.
//
//   Say           bytes for the PC, due at a moment of the simulated clock (0: at once), the
//                 first of them perhaps damaged on the line (kLineParity, kLineFraming, kLineBreak)
//   Expect        the next byte the script waits for from the PC, and the answer it then gives
//                 after an explicit time (an ordered list: each expectation answers once)
//   OnByte        any other reaction to the PC's bytes
//   ScriptedPeer(behind)   the script in front of another peer (the simulated Notepad, say):
//                 the PC's bytes go on to it and its answers come back, both noted
//   FromPc, ToPc  every byte of both directions with its moment; PcBytes, PcTimesOf, Given
//   Lines, RtsChanges      the modem lines towards the PC; each change of the PC's RTS
//
// Bytes go to the PC in the order they were said; a byte is not passed before its moment, and
// holds back those said after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/line/peer.h"

class ScriptedPeer : public LinePeer {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Timed {
    uint8_t Byte;
    int64_t At;
  };
  struct RtsChange {
    bool RtsOn;
    size_t Given;  // bytes handed to the PC by then
  };

  ScriptedPeer() = default;
  explicit ScriptedPeer(LinePeer& behind) : behind_(&behind) {}

  void Say(const Bytes& bytes, int64_t at = 0, uint8_t errors = 0);
  void Expect(uint8_t fromPc, const Bytes& answer, int64_t afterMicros = 0);
  size_t ExpectationsLeft() const { return expected_.size(); }
  std::function<void(uint8_t b, int64_t now)> OnByte;

  Bytes PcBytes() const;
  std::string PcText() const;
  std::vector<int64_t> PcTimesOf(uint8_t b) const;
  size_t Given() const { return ToPc.size(); }

  std::vector<Timed> FromPc, ToPc;
  std::vector<RtsChange> RtsChanges;
  uint8_t Lines = kLineInputsPresent;  // without a peer behind

  void ReceiveFromPc(uint8_t b, int64_t now) override;
  bool SendToPc(uint8_t& b, int64_t now) override;
  bool SendToPcWithErrors(uint8_t& b, uint8_t& errors, int64_t now) override;
  bool HungUp() const override { return behind_ != nullptr && behind_->HungUp(); }
  uint8_t ModemLines() const override { return behind_ != nullptr ? behind_->ModemLines() : Lines; }
  void PcModemControl(bool dtr, bool rts, int64_t now) override;

 private:
  struct Due {
    uint8_t Byte;
    int64_t At;
    uint8_t Errors;
  };
  struct Expected {
    uint8_t FromPc;
    Bytes Answer;
    int64_t AfterMicros;
  };
  LinePeer* behind_ = nullptr;
  std::deque<Due> out_;
  std::deque<Expected> expected_;
};
