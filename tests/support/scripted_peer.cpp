/*
 * Plays the script from two queues: bytes waiting to go to the PC, and expectations of the PC's
 * bytes. A PC byte that matches the front expectation moves its answer into the first queue, which
 * the PC empties one byte per call.
 */
#include "scripted_peer.h"

void ScriptedPeer::Say(const Bytes& bytes, int64_t at, uint8_t errors) {
  for (uint8_t b : bytes) {
    out_.push_back({b, at, errors});
    errors = 0;
  }
}

void ScriptedPeer::Expect(uint8_t fromPc, const Bytes& answer, int64_t afterMicros) {
  expected_.push_back({fromPc, answer, afterMicros});
}

ScriptedPeer::Bytes ScriptedPeer::PcBytes() const {
  Bytes out;
  for (const Timed& t : FromPc) out.push_back(t.Byte);
  return out;
}

std::string ScriptedPeer::PcText() const {
  std::string out;
  for (const Timed& t : FromPc) out.push_back(char(t.Byte));
  return out;
}

std::vector<int64_t> ScriptedPeer::PcTimesOf(uint8_t b) const {
  std::vector<int64_t> at;
  for (const Timed& t : FromPc)
    if (t.Byte == b) at.push_back(t.At);
  return at;
}

void ScriptedPeer::ReceiveFromPc(uint8_t b, int64_t now) {
  FromPc.push_back({b, now});
  // Only the front counts: with 5 and then 6 expected, an early 6 answers nothing and leaves both
  // waiting.
  if (!expected_.empty() && expected_.front().FromPc == b) {
    Say(expected_.front().Answer, now + expected_.front().AfterMicros);
    expected_.pop_front();
  }
  if (OnByte) OnByte(b, now);
  if (behind_ != nullptr) behind_->ReceiveFromPc(b, now);
}

bool ScriptedPeer::SendToPc(uint8_t& b, int64_t now) {
  uint8_t errors = 0;
  return SendToPcWithErrors(b, errors, now);
}

bool ScriptedPeer::SendToPcWithErrors(uint8_t& b, uint8_t& errors, int64_t now) {
  // A front byte not yet due blocks the script's own later bytes, but the peer behind may still
  // deliver.
  if (!out_.empty() && now >= out_.front().At) {
    b = out_.front().Byte;
    errors = out_.front().Errors;
    out_.pop_front();
  } else if (behind_ == nullptr || !behind_->SendToPcWithErrors(b, errors, now)) {
    return false;
  }
  ToPc.push_back({b, now});
  return true;
}

void ScriptedPeer::PcModemControl(bool dtr, bool rts, int64_t now) {
  // The first call is noted whatever its level; later ones only when RTS differs.
  if (RtsChanges.empty() || RtsChanges.back().RtsOn != rts) RtsChanges.push_back({rts, Given()});
  if (behind_ != nullptr) behind_->PcModemControl(dtr, rts, now);
}
