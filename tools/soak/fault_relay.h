// The fault relay: what a bad cable does to the bytes between the PC and the Notepad.
//
//   RelayFaults        the rates and moments of one run's faults
//   FaultRelay         bytes in from either end, bytes out when due, with the faults applied
//   FaultRelay::Counts what was done to the line, for the soak's table
//
// A pure state machine of bytes and time (microseconds from the run's start); the soak driver
// moves the bytes between the ptys. Each direction is paced at a set byte rate, every byte its
// character time (one that finds the line quiet too), so that faults timed "at a random moment"
// fall inside a transfer rather than after it and no answer crosses faster than a wire allows.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

enum class RelayDirection { ToPc, ToNotepad };

// Bytes the line makes up: slipped in toward one end ahead of what waits there, at a moment or
// once so many bytes have passed the other way (a stray ACK while a block crosses), and then,
// if asked, a silence on that lane (the bytes behind it wait).
struct RelaySlip {
  RelayDirection To = RelayDirection::ToPc;
  int64_t AtMicros = -1;     // at this moment ...
  int64_t AfterBytes = -1;   // ... or once this many bytes have passed toward the other end
  std::string Bytes;         // a CAN, a noise ACK or EOT, two NAKs, a burst of ten
  int64_t QuietMicros = 0;   // then nothing more on that lane for this long
};

struct RelayFaults {
  double CorruptRate = 0;  // per byte, either direction; never two within a frame (132 bytes)
  double DropRate = 0;     // per byte, either direction
  double RepeatRate = 0;   // per byte toward the PC: the byte arrives twice ...
  bool RepeatTowardNotepad = false;  // ... and toward the Notepad too (where it gets the PC's answers)
  double DelayRate = 0;    // per byte, either direction: the byte (and all after it) waits
  int64_t DelayMicros = 0;
  std::vector<RelaySlip> Slips;
  int64_t DoubleToPcAt = -1;        // this byte toward the PC (1 = the first) arrives twice
  int64_t DoubleToNotepadAt = -1;   // this byte toward the Notepad arrives twice
  int64_t CorruptToNotepadAt = -1;  // this byte toward the Notepad arrives with its bits inverted
  int64_t CorruptToPcAt = -1;       // this byte toward the PC arrives with its bits inverted
  int64_t DropToPcAt = -1;          // this byte toward the PC is lost
  int64_t HangUpAtMicros = -1;  // the line goes dead at this moment
  // The line goes dead once this many bytes have passed toward the PC (or the Notepad): a
  // hang-up inside a block.
  int64_t HangUpAfterBytesToPc = -1;
  int64_t HangUpAfterBytesToNotepad = -1;
};

class FaultRelay {
 public:
  struct Counts {
    int Corrupted = 0;
    int Dropped = 0;
    int Repeated = 0;
    int Delayed = 0;
    int Slipped = 0;
    int HangUps = 0;
    int CansToPc = 0;  // bytes 0x18 toward the PC that the line made (slipped, corrupted, doubled)
    int Total() const { return Corrupted + Dropped + Repeated + Delayed + Slipped + HangUps; }
  };

  FaultRelay(const RelayFaults& faults, uint32_t seed, int64_t byteMicros);

  void Put(RelayDirection d, uint8_t b, int64_t now);
  // The next byte due at `now` for the far end of direction `d`.
  bool Take(RelayDirection d, uint8_t& b, int64_t now);
  // True once the moment of the hang-up has come (it is counted once).
  bool HungUp(int64_t now);
  // The moment the next byte for the far end of `d` is due (a slip at its moment too); nullopt
  // while none waits or once the line is dead.
  std::optional<int64_t> NextDueMicros(RelayDirection d) const;
  // The moment the line is to go dead, until it has.
  std::optional<int64_t> HangUpDueMicros() const;
  const Counts& Done() const { return counts_; }

 private:
  static constexpr int kFrameBytes = 132;  // SOH, number, complement, 128 data, checksum
  struct Lane {
    std::deque<uint8_t> Queue;
    int64_t NextDeadline = 0;
    int SinceCorruption = kFrameBytes;
    int64_t Passed = 0;
    int64_t Put = 0;  // bytes put in from the sending end
    size_t SlippedAhead = 0;  // slipped-in bytes at the front of the queue
    int64_t QuietAfterSlip = 0;
  };
  Lane& LaneOf(RelayDirection d) { return d == RelayDirection::ToPc ? toPc_ : toNotepad_; }
  const Lane& LaneOf(RelayDirection d) const { return d == RelayDirection::ToPc ? toPc_ : toNotepad_; }
  bool Chance(double rate);
  void Enqueue(Lane& lane, uint8_t b, int64_t now);
  void SlipDue(int64_t now);
  void Slip(size_t which, int64_t now);
  bool SlipFallsDue(const RelaySlip& s) const;
  void GoDead();

  RelayFaults faults_;
  std::mt19937 random_;
  int64_t byteMicros_;
  Lane toPc_;
  Lane toNotepad_;
  std::vector<bool> slipDone_;
  bool hungUp_ = false;
  Counts counts_;
};
