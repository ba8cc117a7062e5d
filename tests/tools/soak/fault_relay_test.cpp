// The soak's fault relay on its own: what it does to the bytes and when they come out, on a
// clock of whole microseconds. Every byte takes its character time, and the faults that find
// the old holes (bytes slipped in toward the Notepad while a block crosses, a doubled ACK, a
// silence behind a noise byte, CANs that the line made) do what their plan says.
#include <gtest/gtest.h>

#include "soak/fault_relay.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int64_t kByte = 2083;  // 4800 baud

// The relay, and what comes out toward one end up to a moment.
struct Wire {
  FaultRelay Relay;
  explicit Wire(const RelayFaults& f) : Relay(f, 1, kByte) {}
  Bytes TakeUntil(RelayDirection d, int64_t until) {
    Bytes out;
    for (int64_t t = 0; t <= until; t += 100) {
      uint8_t b = 0;
      while (Relay.Take(d, b, t)) out.push_back(b);
    }
    return out;
  }
};

TEST(FaultRelay, EveryByteTakesItsCharacterTimeTheFirstAfterAQuietMomentToo) {
  Wire w({});
  w.Relay.Put(RelayDirection::ToPc, 0x15, 0);
  EXPECT_EQ(w.Relay.NextDueMicros(RelayDirection::ToPc), kByte);
  EXPECT_TRUE(w.TakeUntil(RelayDirection::ToPc, kByte - 1).empty());
  w.Relay.Put(RelayDirection::ToNotepad, 0x01, 50000);
  w.Relay.Put(RelayDirection::ToNotepad, 0x02, 50000);
  EXPECT_EQ(w.Relay.NextDueMicros(RelayDirection::ToNotepad), 50000 + kByte);
  uint8_t b = 0;
  EXPECT_FALSE(w.Relay.Take(RelayDirection::ToNotepad, b, 50000 + kByte - 1));
  EXPECT_TRUE(w.Relay.Take(RelayDirection::ToNotepad, b, 50000 + kByte));
  EXPECT_FALSE(w.Relay.Take(RelayDirection::ToNotepad, b, 50000 + 2 * kByte - 1)) << "the second byte waits its own time";
  EXPECT_TRUE(w.Relay.Take(RelayDirection::ToNotepad, b, 50000 + 2 * kByte));
}

struct FaultCase {
  const char* Name;
  RelayFaults Faults;
  Bytes ToPc;              // what the Notepad says, all at 0
  Bytes ToNotepad;         // what the PC says, all at 0
  Bytes PcHears;           // what comes out toward the PC by 1 s
  Bytes NotepadHears;      // and toward the Notepad
  int CansToPc;
};

RelayFaults SlipAfterBytes(RelayDirection to, int64_t after, std::string bytes) {
  RelayFaults f;
  f.Slips = {RelaySlip{to, -1, after, std::move(bytes), 0}};
  return f;
}

RelayFaults Double(int64_t toNotepadAt) {
  RelayFaults f;
  f.DoubleToNotepadAt = toNotepadAt;
  return f;
}

RelayFaults InvertToPc(int64_t at) {
  RelayFaults f;
  f.CorruptToPcAt = at;
  return f;
}

RelayFaults DropToPc(int64_t at) {
  RelayFaults f;
  f.DropToPcAt = at;
  return f;
}

class RelayFaultCase : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RelayFaultCase, DoesWhatThePlanSays) {
  const FaultCase& c = GetParam();
  Wire w(c.Faults);
  for (uint8_t b : c.ToPc) w.Relay.Put(RelayDirection::ToPc, b, 0);
  for (uint8_t b : c.ToNotepad) w.Relay.Put(RelayDirection::ToNotepad, b, 0);
  Bytes pc, notepad;
  for (int64_t t = 0; t <= 1000000; t += 100) {
    uint8_t b = 0;
    while (w.Relay.Take(RelayDirection::ToPc, b, t)) pc.push_back(b);
    while (w.Relay.Take(RelayDirection::ToNotepad, b, t)) notepad.push_back(b);
  }
  EXPECT_EQ(pc, c.PcHears);
  EXPECT_EQ(notepad, c.NotepadHears);
  EXPECT_EQ(w.Relay.Done().CansToPc, c.CansToPc);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RelayFaultCase,
    ::testing::Values(
        // An ACK toward the Notepad once three bytes of its block have reached the PC.
        FaultCase{"StrayAckTowardTheNotepadWhileABlockCrosses",
                  SlipAfterBytes(RelayDirection::ToNotepad, 3, "\x06"), {1, 2, 3, 4, 5}, {}, {1, 2, 3, 4, 5}, {6}, 0},
        FaultCase{"TwoStrayNaksTowardThePc", SlipAfterBytes(RelayDirection::ToPc, 1, "\x15\x15"), {}, {1, 2, 3},
                  {0x15, 0x15}, {1, 2, 3}, 0},
        FaultCase{"DoubledAckTowardTheNotepad", Double(2), {}, {0x15, 0x06, 0x06}, {}, {0x15, 0x06, 0x06, 0x06}, 0},
        FaultCase{"DamagedSohInverted", InvertToPc(1), {0x01, 0x02, 0xFD}, {}, {0xFE, 0x02, 0xFD}, {}, 0},
        FaultCase{"DamagedSohLost", DropToPc(1), {0x01, 0x02, 0xFD}, {}, {0x02, 0xFD}, {}, 0},
        // A CAN made by the line counts; one the Notepad said does not.
        FaultCase{"CanThatTheLineSlippedIn", SlipAfterBytes(RelayDirection::ToPc, 1, "\x18"), {0x18}, {0x15},
                  {0x18, 0x18}, {0x15}, 1},
        FaultCase{"CanThatTheLineMadeOfACorruptedByte", InvertToPc(2), {0x01, 0xE7}, {}, {0x01, 0x18}, {}, 1}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.Name); });

// A noise EOT with a silence behind it: the EOT comes at its moment, ahead of the byte on its
// way, and the bytes that wait behind it only after the silence.
TEST(FaultRelay, ANoiseByteWithASilenceBehindItHoldsTheBytesThatWait) {
  RelayFaults f;
  f.Slips = {RelaySlip{RelayDirection::ToPc, 10000, -1, "\x04", 1500000}};
  Wire w(f);
  for (uint8_t b : Bytes{1, 2, 3}) w.Relay.Put(RelayDirection::ToPc, b, 9000);
  EXPECT_EQ(w.TakeUntil(RelayDirection::ToPc, 1505000), Bytes{0x04}) << "the EOT goes ahead of the byte on its way";
  EXPECT_EQ(w.TakeUntil(RelayDirection::ToPc, 1520000), (Bytes{1, 2, 3}));
}

}  // namespace
