/*
 * Bytes enter at one end through Put, which applies the random and fixed-position faults at once
 * and queues what survives on that direction's lane. Take hands them out when the lane's deadline
 * has come, and there slips and hang-ups take effect too. One deadline per lane belongs to its
 * front byte, so callers pass times from a single clock that does not run backwards. Both lanes
 * share one random generator, so a seed repeats a run only if the calls come in the same order at
 * the same times.
 */
#include "soak/fault_relay.h"

#include <algorithm>

namespace {

constexpr uint8_t kCan = 0x18;  // a byte that can end a transfer

RelayDirection Other(RelayDirection d) {
  return d == RelayDirection::ToPc ? RelayDirection::ToNotepad : RelayDirection::ToPc;
}

}  // namespace

FaultRelay::FaultRelay(const RelayFaults& faults, uint32_t seed, int64_t byteMicros)
    : faults_(faults), random_(seed), byteMicros_(byteMicros), slipDone_(faults.Slips.size(), false) {}

// A rate of zero draws nothing, so a fault that is off does not shift the random sequence of the
// others.
bool FaultRelay::Chance(double rate) {
  if (rate <= 0) return false;
  return std::uniform_real_distribution<double>(0, 1)(random_) < rate;
}

// A byte that finds the lane quiet starts crossing now and has crossed a character time later.
void FaultRelay::Enqueue(Lane& lane, uint8_t b, int64_t now) {
  // The max keeps a longer wait that a delay or a silence has left on the empty lane.
  if (lane.Queue.empty()) lane.NextDeadline = std::max(lane.NextDeadline, now + byteMicros_);
  lane.Queue.push_back(b);
}

void FaultRelay::Put(RelayDirection d, uint8_t b, int64_t now) {
  if (hungUp_) return;
  Lane& lane = LaneOf(d);
  const bool toPc = d == RelayDirection::ToPc;
  // Both counters advance before the drop, so fixed positions count bytes sent, lost ones
  // included.
  ++lane.SinceCorruption;
  ++lane.Put;
  if (Chance(faults_.DropRate) || (toPc && lane.Put == faults_.DropToPcAt)) {
    ++counts_.Dropped;
    return;
  }
  const int64_t invertAt = toPc ? faults_.CorruptToPcAt : faults_.CorruptToNotepadAt;
  if (lane.Put == invertAt) {
    b = uint8_t(~b);
    ++counts_.Corrupted;
    counts_.CansToPc += toPc && b == kCan;
  } else if (lane.SinceCorruption >= kFrameBytes && Chance(faults_.CorruptRate)) {
    // XOR with 1 to 255, never 0, so the byte surely changes.
    b ^= uint8_t(std::uniform_int_distribution<int>(1, 255)(random_));
    lane.SinceCorruption = 0;
    ++counts_.Corrupted;
    counts_.CansToPc += toPc && b == kCan;
  }
  if (Chance(faults_.DelayRate)) {
    // The character time is set before the delay is added, or the max in Enqueue would swallow it:
    // at now 1000 with 100 per byte and a delay of 50, the byte is due at 1150, not 1100.
    if (lane.Queue.empty()) lane.NextDeadline = std::max(lane.NextDeadline, now + byteMicros_);
    lane.NextDeadline += faults_.DelayMicros;
    ++counts_.Delayed;
  }
  Enqueue(lane, b, now);
  const int64_t doubleAt = toPc ? faults_.DoubleToPcAt : faults_.DoubleToNotepadAt;
  const bool repeats = toPc || faults_.RepeatTowardNotepad;
  if (lane.Put == doubleAt || (repeats && Chance(faults_.RepeatRate))) {
    Enqueue(lane, b, now);
    ++counts_.Repeated;
    counts_.CansToPc += toPc && b == kCan;
  }
}

bool FaultRelay::SlipFallsDue(const RelaySlip& s) const {
  if (s.AfterBytes >= 0) return LaneOf(Other(s.To)).Passed >= s.AfterBytes;
  return false;
}

// Slip `which` goes in at the front of its lane and crosses at once, ahead of what waits.
void FaultRelay::Slip(size_t which, int64_t now) {
  const RelaySlip& s = faults_.Slips[which];
  slipDone_[which] = true;
  ++counts_.Slipped;
  Lane& lane = LaneOf(s.To);
  // Pushing to the front from last to first leaves the slip's bytes in their own order.
  for (auto b = s.Bytes.rbegin(); b != s.Bytes.rend(); ++b) {
    lane.Queue.push_front(uint8_t(*b));
    counts_.CansToPc += s.To == RelayDirection::ToPc && uint8_t(*b) == kCan;
  }
  lane.SlippedAhead += s.Bytes.size();
  lane.QuietAfterSlip = s.QuietMicros;
  lane.NextDeadline = now;
}

void FaultRelay::SlipDue(int64_t now) {
  for (size_t i = 0; i < faults_.Slips.size(); ++i) {
    const RelaySlip& s = faults_.Slips[i];
    if (!slipDone_[i] && ((s.AtMicros >= 0 && now >= s.AtMicros) || SlipFallsDue(s))) Slip(i, now);
  }
}

bool FaultRelay::Take(RelayDirection d, uint8_t& b, int64_t now) {
  if (HungUp(now)) return false;
  SlipDue(now);
  Lane& lane = LaneOf(d);
  if (lane.Queue.empty() || now < lane.NextDeadline) return false;
  b = lane.Queue.front();
  lane.Queue.pop_front();
  // Counted from the deadline, not from now, so a late call does not slow the line: due at 1000
  // and taken at 1030, the next is still due at 1100.
  lane.NextDeadline += byteMicros_;
  if (lane.SlippedAhead > 0 && --lane.SlippedAhead == 0 && lane.QuietAfterSlip > 0)
    lane.NextDeadline = std::max(lane.NextDeadline, now + lane.QuietAfterSlip);
  ++lane.Passed;
  const int64_t limit = d == RelayDirection::ToPc ? faults_.HangUpAfterBytesToPc : faults_.HangUpAfterBytesToNotepad;
  // The byte that reaches the limit is still delivered; what waits behind it is lost.
  if (limit >= 0 && lane.Passed >= limit) GoDead();
  SlipDue(now);  // a slip counted on the bytes that have passed this way
  return true;
}

void FaultRelay::GoDead() {
  if (hungUp_) return;
  hungUp_ = true;
  ++counts_.HangUps;
  toPc_.Queue.clear();
  toNotepad_.Queue.clear();
}

bool FaultRelay::HungUp(int64_t now) {
  if (faults_.HangUpAtMicros >= 0 && now >= faults_.HangUpAtMicros) GoDead();
  return hungUp_;
}

std::optional<int64_t> FaultRelay::NextDueMicros(RelayDirection d) const {
  if (hungUp_) return std::nullopt;
  const Lane& lane = LaneOf(d);
  std::optional<int64_t> due;
  if (!lane.Queue.empty()) due = lane.NextDeadline;
  for (size_t i = 0; i < faults_.Slips.size(); ++i) {
    const RelaySlip& s = faults_.Slips[i];
    // A slip that waits for a byte count has no moment to report; it shows up through the queue
    // once it is in.
    if (slipDone_[i] || s.To != d || s.AtMicros < 0) continue;
    due = due ? std::min(*due, s.AtMicros) : s.AtMicros;
  }
  return due;
}

std::optional<int64_t> FaultRelay::HangUpDueMicros() const {
  if (hungUp_ || faults_.HangUpAtMicros < 0) return std::nullopt;
  return faults_.HangUpAtMicros;
}
