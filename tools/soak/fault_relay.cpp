/*
 * Draws the faults for a byte as it enters a lane and releases queued bytes one per call once the
 * lane's deadline has come. Both directions share one random generator, so the order of Put calls
 * decides which bytes are hit. A hang-up in either direction empties both lanes for good.
 */
#include "fault_relay.h"

#include <algorithm>

FaultRelay::FaultRelay(const RelayFaults& faults, uint32_t seed, int64_t byteMicros)
    : faults_(faults), random_(seed), byteMicros_(byteMicros) {}

bool FaultRelay::Chance(double rate) {
  // A rate of zero draws no number, so unused faults leave the sequence for the others unchanged.
  if (rate <= 0) return false;
  return std::uniform_real_distribution<double>(0, 1)(random_) < rate;
}

void FaultRelay::Enqueue(Lane& lane, uint8_t b, int64_t now) {
  // Idle time earns no burst, while a deadline still ahead keeps its pacing or delay.
  if (lane.Queue.empty()) lane.NextDeadline = std::max(lane.NextDeadline, now);
  lane.Queue.push_back(b);
}

void FaultRelay::Put(RelayDirection d, uint8_t b, int64_t now) {
  if (hungUp_) return;
  Lane& lane = LaneOf(d);
  const bool toPc = d == RelayDirection::ToPc;
  ++lane.SinceCorruption;
  ++lane.Put;
  if (Chance(faults_.DropRate)) {
    ++counts_.Dropped;
    return;
  }
  if (!toPc && lane.Put == faults_.CorruptToNotepadAt) {
    b = uint8_t(~b);
    ++counts_.Corrupted;
  } else if (lane.SinceCorruption >= kFrameBytes && Chance(faults_.CorruptRate)) {
    b ^= uint8_t(std::uniform_int_distribution<int>(1, 255)(random_));
    lane.SinceCorruption = 0;
    ++counts_.Corrupted;
  }
  if (Chance(faults_.DelayRate)) {
    // Without this lift, Enqueue would swallow the delay: deadline 0, now 1000 and delay 500 must
    // give 1500, not 1000.
    if (lane.Queue.empty()) lane.NextDeadline = std::max(lane.NextDeadline, now);
    lane.NextDeadline += faults_.DelayMicros;
    ++counts_.Delayed;
  }
  Enqueue(lane, b, now);
  if (toPc && (lane.Put == faults_.DoubleToPcAt || Chance(faults_.RepeatRate))) {
    Enqueue(lane, b, now);
    ++counts_.Repeated;
  }
}

bool FaultRelay::Take(RelayDirection d, uint8_t& b, int64_t now) {
  if (HungUp(now)) return false;
  Lane& lane = LaneOf(d);
  if (d == RelayDirection::ToPc && !slipDone_ && faults_.SlipAtMicros >= 0 && now >= faults_.SlipAtMicros) {
    slipDone_ = true;
    ++counts_.Slipped;
    lane.Queue.push_front(faults_.SlipByte);
    lane.NextDeadline = std::min(lane.NextDeadline, now);
  }
  if (lane.Queue.empty() || now < lane.NextDeadline) return false;
  b = lane.Queue.front();
  lane.Queue.pop_front();
  // Counting from the old deadline lets a late caller catch up: at 100 micros per byte, deadline
  // 1000 and now 1250 release three bytes.
  lane.NextDeadline += byteMicros_;
  const int64_t limit = d == RelayDirection::ToPc ? faults_.HangUpAfterBytesToPc : faults_.HangUpAfterBytesToNotepad;
  // The byte that reaches the limit is still delivered; only what waits behind it is lost.
  if (limit >= 0 && ++lane.Passed >= limit) GoDead();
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
  const Lane& lane = d == RelayDirection::ToPc ? toPc_ : toNotepad_;
  std::optional<int64_t> due;
  if (!lane.Queue.empty()) due = lane.NextDeadline;
  if (d == RelayDirection::ToPc && !slipDone_ && faults_.SlipAtMicros >= 0)
    due = due ? std::min(*due, faults_.SlipAtMicros) : faults_.SlipAtMicros;
  return due;
}

std::optional<int64_t> FaultRelay::HangUpDueMicros() const {
  if (hungUp_ || faults_.HangUpAtMicros < 0) return std::nullopt;
  return faults_.HangUpAtMicros;
}
