// The simulated Notepad's protocol core on its own: the bytes it says, when, and to what, with
// every fault it can inject. The PC's side here is a hand-written script of bytes and times.
#include <gtest/gtest.h>

#include "notepad-sim/notepad_core.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The one-byte XMODEM signals as both sides put them on the wire; each stands alone, outside a
// block.
constexpr uint8_t EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
// Times in this file are counted in microseconds, so a millisecond is 1000 and ten seconds are 10
// * kSec.
constexpr int64_t kMs = 1000;
constexpr int64_t kSec = 1000000;

// Test data in which neighbouring blocks differ, so a block sent from the wrong offset shows. The
// bytes repeat after 256: byte 0 is 3, byte 128 is 899 mod 256 = 131, byte 256 is 3 again.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
  return b;
}


Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The receiving Notepad's protocol without the wire's time: the bytes reach it as said.
NotepadConfig Unpaced(NotepadConfig config) {
  // With no character time a whole block arrives within one instant, so the receiver tests can use
  // short listening windows. The config is a copy; the caller's own stays paced.
  config.ByteMicros = 0;
  return config;
}

// The PC's end of the wire, with a clock that moves in millisecond steps.
struct Pc {
  NotepadCore& Core;
  // Moves only in Listen and carries on from one call to the next, so the windows of a test add up
  // to one timeline.
  int64_t Now = 0;

  // Everything the Notepad says from now until `micros` later.
  Bytes Listen(int64_t micros) {
    Bytes heard;
    // Both ends of the window are polled, and the clock moves in whole milliseconds. A window that
    // is no multiple of kMs therefore runs over its end by up to 999 microseconds.
    const int64_t until = Now + micros;
    for (;;) {
      // Takes all bytes due at this instant before the clock moves; an unpaced block of 132 bytes
      // comes out in a single step.
      uint8_t b = 0;
      while (Core.SendToPc(b, Now)) heard.push_back(b);
      if (Now >= until) break;
      Now += kMs;
    }
    return heard;
  }
  // Hands over all bytes at the same moment and leaves the clock alone. What the Notepad answers
  // is picked up by the next Listen.
  void Say(const Bytes& bytes) {
    for (uint8_t b : bytes) Core.ReceiveFromPc(b, Now);
  }
};

// ---- The Notepad sends ----------------------------------------------------------------------

TEST(NotepadSends, WaitsForNakThenBlocksThenEot) {
  // 300 bytes make three blocks: 128, 128 and 44 with 84 bytes of fill.
  const Bytes file = Pattern(300);
  NotepadCore core(NotepadSendingConfig(file));
  Pc pc{core};
  EXPECT_TRUE(pc.Listen(5 * kSec).empty()) << "a sender speaks only when asked";
  pc.Say({'C'});
  EXPECT_TRUE(pc.Listen(kSec).empty()) << "the Notepad knows no CRC";
  pc.Say({NAK});
  EXPECT_EQ(pc.Listen(10 * kMs), XModemBlock(1, file, 0));
  pc.Say({ACK});
  EXPECT_EQ(pc.Listen(10 * kMs), XModemBlock(2, file, 128));
  pc.Say({ACK});
  EXPECT_EQ(pc.Listen(10 * kMs), XModemBlock(3, file, 256)) << "the last block is filled with 0x1A";
  pc.Say({ACK});
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{EOT});
  // Sending EOT does not yet end the transfer; the outcome changes only when the PC acknowledges
  // it.
  EXPECT_EQ(core.Outcome(), NotepadOutcome::Running);
  pc.Say({ACK});
  EXPECT_EQ(core.Outcome(), NotepadOutcome::Complete);
  EXPECT_EQ(core.BlocksSent(), 3);
}

TEST(NotepadSends, EmptyFileIsOnlyEot) {
  NotepadCore core(NotepadSendingConfig({}));
  Pc pc{core};
  pc.Say({NAK});
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{EOT});
  pc.Say({ACK});
  EXPECT_EQ(core.Outcome(), NotepadOutcome::Complete);
}

TEST(NotepadSends, RepeatsOnNakAndOnSilenceAndStopsOnCan) {
  const Bytes file = Pattern(200);
  NotepadCore core(NotepadSendingConfig(file));
  Pc pc{core};
  pc.Say({NAK});
  const Bytes first = pc.Listen(10 * kMs);
  pc.Say({NAK});
  EXPECT_EQ(pc.Listen(10 * kMs), first) << "NAK: the same block again";
  // The repeated block went out at 10 ms, so its time runs out at 10.01 s. This window ends at
  // 9.02 s and the next at 11.02 s, which leaves room for exactly one repeat.
  EXPECT_TRUE(pc.Listen(9 * kSec).empty());
  EXPECT_EQ(pc.Listen(2 * kSec), first) << "ten seconds without an answer: again";
  pc.Say({CAN});
  EXPECT_EQ(core.Outcome(), NotepadOutcome::Cancelled);
  // Three times the answer timeout, to show that the cancelled sender's timer no longer repeats
  // the block.
  EXPECT_TRUE(pc.Listen(30 * kSec).empty());
}

TEST(NotepadSends, GivesUpAfterItsRetries) {
  NotepadConfig config = NotepadSendingConfig(Pattern(10));
  config.Retries = 3;
  NotepadCore core(config);
  Pc pc{core};
  pc.Say({NAK});
  // The opening NAK only asks for the block; the three NAKs here refuse it, one for each retry
  // allowed. Listen lets the block go out before it is refused again.
  for (int i = 0; i < 3; ++i) {
    pc.Listen(10 * kMs);
    pc.Say({NAK});
  }
  EXPECT_EQ(core.Outcome(), NotepadOutcome::GaveUp);
}

struct SenderFaultCase {
  // Also becomes the end of the test's name, where gtest takes only letters, digits and
  // underscores, and each name once.
  const char* Name;
  NotepadFault Fault;
  // What the PC hears after each of its answers (NAK to start, then ACK ... ) for a 3-block file.
  std::vector<Bytes> Heard;
  NotepadOutcome Outcome;
  bool HungUp;
};
// gtest finds this by argument type and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const SenderFaultCase& c, std::ostream* os) { *os << c.Name; }

class NotepadSenderFaults : public ::testing::TestWithParam<SenderFaultCase> {};

TEST_P(NotepadSenderFaults, PutOnTheWire) {
  const Bytes file = Pattern(300);
  const SenderFaultCase& c = GetParam();
  NotepadCore core(NotepadSendingConfig(file, c.Fault));
  Pc pc{core};
  pc.Say({NAK});
  for (size_t i = 0; i < c.Heard.size(); ++i) {
    EXPECT_EQ(pc.Listen(20 * kMs), c.Heard[i]) << "after answer " << i;
    // The PC plays along with the script instead of checking blocks: it refuses only the corrupted
    // second block and acknowledges the rest, even a repeated one. The last entry of Heard is
    // answered too, and that ACK after EOT is what makes a transfer Complete.
    pc.Say({c.Fault.Kind == NotepadFaultKind::CorruptBlock && i == 1 ? NAK : ACK});
  }
  EXPECT_EQ(core.Outcome(), c.Outcome);
  EXPECT_EQ(core.HungUp(), c.HungUp);
}

// Objects at namespace scope are initialised in the order they are written, so the file must stand
// above the blocks cut from it.
const Bytes kFile300 = Pattern(300);
const Bytes kB1 = XModemBlock(1, kFile300, 0), kB2 = XModemBlock(2, kFile300, 128), kB3 = XModemBlock(3, kFile300, 256);

Bytes Corrupted(Bytes block) {
  // Changes only the checksum, the last byte, so header and data stay right. The expected bytes
  // are compared exactly, so this must be the same change the core makes.
  block.back() ^= 0x5A;
  return block;
}

// A fault's numbers are the block it strikes and then its count: StrayBytes 2, 3 puts three bytes
// before block 2. Faults by which the Notepad itself breaks off end as Aborted, while a CAN from
// the PC gives Cancelled. NoAnswer stays Running, since nothing ends it within these short
// windows.
INSTANTIATE_TEST_SUITE_P(
    Faults, NotepadSenderFaults,
    ::testing::Values(
        SenderFaultCase{"CorruptSecondBlockOnce", {NotepadFaultKind::CorruptBlock, 2},
                        {kB1, Corrupted(kB2), kB2, kB3, {EOT}}, NotepadOutcome::Complete, false},
        SenderFaultCase{"RepeatSecondBlock", {NotepadFaultKind::RepeatBlock, 2},
                        {kB1, kB2, kB2, kB3, {EOT}}, NotepadOutcome::Complete, false},
        SenderFaultCase{"CancelInPlaceOfThirdBlock", {NotepadFaultKind::Cancel, 3},
                        {kB1, kB2, {CAN}}, NotepadOutcome::Aborted, false},
        SenderFaultCase{"StrayBytesBeforeSecondBlock", {NotepadFaultKind::StrayBytes, 2, 3},
                        {kB1, Cat({{0x55, 0xAA, 0x33}, kB2}), kB3, {EOT}}, NotepadOutcome::Complete, false},
        SenderFaultCase{"HangUpInPlaceOfSecondBlock", {NotepadFaultKind::HangUp, 2},
                        {kB1, {}}, NotepadOutcome::Aborted, true},
        SenderFaultCase{"NoAnswer", {NotepadFaultKind::NoAnswer}, {{}, {}}, NotepadOutcome::Running, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(NotepadSends, LateAnswersComeTheirDelayLate) {
  const Bytes file = Pattern(100);
  NotepadCore core(NotepadSendingConfig(file, {NotepadFaultKind::LateAnswer, 1, 1, 3 * kSec}));
  Pc pc{core};
  pc.Say({NAK});
  // The answer is due at 3 s: this window closes at 2.9 s, the next at 3.1 s.
  EXPECT_TRUE(pc.Listen(2900 * kMs).empty());
  EXPECT_EQ(pc.Listen(200 * kMs), XModemBlock(1, file));
}

// Paced, every byte takes its character time on the wire, both ways, the first one after a
// quiet moment too: the NAK reaches the Notepad 2 ms after it was said, the block's first byte
// the PC 2 ms after that, its last (the 132nd) at 266 ms; the ACK, said late, again takes
// its 2 ms before the next block can start.
TEST(NotepadSends, PacedBytesTakeTheirTimeOnTheWireBothWays) {
  NotepadConfig config = NotepadSendingConfig(Pattern(256));
  config.ByteMicros = 2 * kMs;
  NotepadCore core(config);
  Pc pc{core};
  pc.Say({NAK});
  EXPECT_TRUE(pc.Listen(3 * kMs).empty()) << "the NAK and the block's first byte each take 2 ms";
  EXPECT_EQ(pc.Listen(1 * kMs).size(), 1u);
  // Ends at 265 ms. Bytes 2 to 131 arrive at 6, 8, ... 264 ms, which makes 130, and the checksum
  // is still on its way.
  EXPECT_EQ(pc.Listen(131 * 2 * kMs - kMs).size(), 130u);
  EXPECT_EQ(pc.Listen(kMs).size(), 1u) << "the checksum at 266 ms";
  EXPECT_TRUE(pc.Listen(50 * kMs).empty());
  pc.Say({ACK});
  // The ACK is said at 316 ms and arrives at 318, so the next block's first byte is due at 320.
  // This window ends at 319.
  EXPECT_TRUE(pc.Listen(3 * kMs).empty()) << "after a quiet moment no byte crosses for free";
  EXPECT_EQ(pc.Listen(kMs), Bytes{0x01});
}

// ---- The Notepad receives -------------------------------------------------------------------

// As it starts, the receiving Notepad sits on a 4800 baud wire: a block handed over at once has
// reached it only after its 132 character times, and its ACK takes one more, so no answer comes
// before the block could have crossed.
TEST(NotepadReceives, AnswersABlockOnlyOnceItCouldHaveCrossed) {
  const Bytes file = Pattern(128);
  NotepadConfig config = NotepadReceivingConfig();
  ASSERT_EQ(config.ByteMicros, kByteMicros4800);
  NotepadCore core(config);
  Pc pc{core};
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{NAK});
  pc.Say(XModemBlock(1, file, 0));
  const int64_t crossed = 133 * kByteMicros4800;  // the block, then the ACK back
  // Listen may run over by 999 microseconds, so stopping 1001 early keeps its last poll before the
  // ACK is due. The next 2 ms then surely reach past that moment.
  EXPECT_TRUE(pc.Listen(crossed - kMs - 1).empty()) << "an answer before the block could have arrived";
  EXPECT_EQ(pc.Listen(2 * kMs), Bytes{ACK});
}

TEST(NotepadReceives, NaksToStartTakesBlocksAndAcksEot) {
  const Bytes file = Pattern(200);
  NotepadCore core(Unpaced(NotepadReceivingConfig()));
  Pc pc{core};
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{NAK});
  pc.Say(XModemBlock(1, file, 0));
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{ACK});
  pc.Say(XModemBlock(1, file, 0));
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{ACK}) << "a repeated block is acknowledged";
  Bytes bad = XModemBlock(2, file, 128);
  // A data byte, behind the three header bytes, so the sum no longer fits.
  bad[10] ^= 1;
  pc.Say(bad);
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{NAK}) << "a wrong checksum";
  Bytes wrongComplement = XModemBlock(2, file, 128);
  // The third byte should be the complement of the block number, 0xFD for block 2. Data and
  // checksum stay right, so only the header check can refuse this block.
  wrongComplement[2] = 0;
  pc.Say(wrongComplement);
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{NAK});
  pc.Say(XModemBlock(3, file, 0));
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{NAK}) << "a block out of order";
  pc.Say(XModemBlock(2, file, 128));
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{ACK});
  pc.Say({EOT});
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{ACK});
  EXPECT_EQ(core.Outcome(), NotepadOutcome::Complete);
  Bytes expected = file;
  // 200 bytes arrive as two full blocks, so 56 fill bytes remain; the protocol does not tell the
  // receiver the file's real length.
  expected.resize(256, 0x1A);
  EXPECT_EQ(core.Received(), expected) << "each block once, the fill kept";
}

TEST(NotepadReceives, NaksIntoSilenceAndAfterACutBlockThenGivesUp) {
  NotepadConfig config = Unpaced(NotepadReceivingConfig());
  config.NakTries = 3;
  NotepadCore core(config);
  Pc pc{core};
  // The first NAK comes at once and the second at 10 s; this window stops 10 ms short of it and
  // the next ends 10 ms after.
  EXPECT_EQ(pc.Listen(9990 * kMs), Bytes{NAK});
  EXPECT_EQ(pc.Listen(20 * kMs), Bytes{NAK}) << "ten seconds of silence";
  Bytes cut = XModemBlock(1, Pattern(128));
  cut.resize(60);
  pc.Say(cut);
  EXPECT_TRUE(pc.Listen(990 * kMs).empty());
  EXPECT_EQ(pc.Listen(20 * kMs), Bytes{NAK}) << "a block that stops for a second is bad";
  // The core's timeouts pass only while Listen moves the clock, so the call is needed although its
  // bytes are not looked at.
  pc.Listen(30 * kSec);
  EXPECT_EQ(core.Outcome(), NotepadOutcome::GaveUp);
}

TEST(NotepadReceives, PcCancels) {
  NotepadCore core(Unpaced(NotepadReceivingConfig()));
  Pc pc{core};
  pc.Listen(10 * kMs);
  pc.Say({CAN});
  EXPECT_EQ(core.Outcome(), NotepadOutcome::Cancelled);
}

struct ReceiverFaultCase {
  const char* Name;
  NotepadFault Fault;
  Bytes Start;                 // what the PC hears in the first five seconds
  std::vector<Bytes> Answers;  // the answer to each block the PC sends, in turn
  NotepadOutcome Outcome;      // after an EOT that follows the answers
  bool HungUp;
};
void PrintTo(const ReceiverFaultCase& c, std::ostream* os) { *os << c.Name; }

class NotepadReceiverFaults : public ::testing::TestWithParam<ReceiverFaultCase> {};

TEST_P(NotepadReceiverFaults, PutOnTheWire) {
  const ReceiverFaultCase& c = GetParam();
  const Bytes file = Pattern(300);
  NotepadCore core(Unpaced(NotepadReceivingConfig(c.Fault)));
  Pc pc{core};
  // Shorter than the ten seconds after which the NAK is repeated, so a starting NAK is heard once.
  EXPECT_EQ(pc.Listen(5 * kSec), c.Start);
  uint8_t number = 1;
  for (size_t i = 0; i < c.Answers.size(); ++i) {
    pc.Say(XModemBlock(number, file, size_t(number - 1) * 128));
    const Bytes heard = pc.Listen(20 * kMs);
    EXPECT_EQ(heard, c.Answers[i]) << "answer " << i;
    // The same block is sent again until it is acknowledged. The last byte decides, because stray
    // bytes may come before the ACK.
    if (!heard.empty() && heard.back() == ACK) ++number;
  }
  if (!core.HungUp()) pc.Say({EOT});
  EXPECT_EQ(core.Outcome(), c.Outcome);
  EXPECT_EQ(core.HungUp(), c.HungUp);
}

// NakStorm 2, 3 refuses block 2 three times, so six sends carry three blocks: block 1, block 2
// four times, block 3. The case with a single answer is Complete as well, because EOT may follow
// after any block.
INSTANTIATE_TEST_SUITE_P(
    Faults, NotepadReceiverFaults,
    ::testing::Values(
        ReceiverFaultCase{"NakStormOnSecondBlock", {NotepadFaultKind::NakStorm, 2, 3}, {NAK},
                          {{ACK}, {NAK}, {NAK}, {NAK}, {ACK}, {ACK}}, NotepadOutcome::Complete, false},
        ReceiverFaultCase{"CancelInPlaceOfSecondAnswer", {NotepadFaultKind::Cancel, 2}, {NAK},
                          {{ACK}, {CAN}}, NotepadOutcome::Aborted, false},
        ReceiverFaultCase{"StrayBytesBeforeFirstAck", {NotepadFaultKind::StrayBytes, 1, 2}, {NAK},
                          {{0x55, 0xAA, ACK}, {ACK}}, NotepadOutcome::Complete, false},
        ReceiverFaultCase{"CrcRequestBeforeTheNak", {NotepadFaultKind::CrcRequest}, {'C', NAK},
                          {{ACK}}, NotepadOutcome::Complete, false},
        ReceiverFaultCase{"HangUpInPlaceOfSecondAnswer", {NotepadFaultKind::HangUp, 2}, {NAK},
                          {{ACK}, {}}, NotepadOutcome::Aborted, true},
        ReceiverFaultCase{"NoAnswer", {NotepadFaultKind::NoAnswer}, {}, {{}, {}},
                          NotepadOutcome::Running, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(NotepadReceives, LateAnswersComeTheirDelayLate) {
  NotepadCore core(Unpaced(NotepadReceivingConfig({NotepadFaultKind::LateAnswer, 1, 1, 4 * kSec})));
  Pc pc{core};
  EXPECT_EQ(pc.Listen(10 * kMs), Bytes{NAK}) << "the start is not an answer";
  pc.Say(XModemBlock(1, Pattern(10)));
  // The block is said at 10 ms, so its ACK is due at 4010 ms; this window ends at 4000 and the
  // next at 4020.
  EXPECT_TRUE(pc.Listen(3990 * kMs).empty());
  EXPECT_EQ(pc.Listen(20 * kMs), Bytes{ACK});
}

// ---- Text forms -----------------------------------------------------------------------------

TEST(NotepadFaultText, ParsesEveryFormAndRefusesTheRest) {
  struct Row {
    const char* Text;
    bool Ok;
    NotepadFaultKind Kind;
    int Block, Count;
    int64_t Delay;
  };
  using K = NotepadFaultKind;
  // Numbers left out of a text count as block 1, count 1 and no delay; the delay is written in
  // milliseconds and kept in microseconds. In refused rows the values after Ok are not compared.
  const Row rows[] = {
      {"none", true, K::None, 1, 1, 0},          {"no-answer", true, K::NoAnswer, 1, 1, 0},
      {"late:1500", true, K::LateAnswer, 1, 1, 1500 * kMs},
      {"corrupt", true, K::CorruptBlock, 1, 1, 0}, {"repeat:4", true, K::RepeatBlock, 4, 1, 0},
      {"nak-storm:2:6", true, K::NakStorm, 2, 6, 0}, {"cancel:3", true, K::Cancel, 3, 1, 0},
      {"stray:1:9", true, K::StrayBytes, 1, 9, 0}, {"crc", true, K::CrcRequest, 1, 1, 0},
      {"hang-up:5", true, K::HangUp, 5, 1, 0},
      {"late", false, K::None, 0, 0, 0},           {"late:x", false, K::None, 0, 0, 0},
      {"cancel:-1", false, K::None, 0, 0, 0},      {"stray:1:2:3", false, K::None, 0, 0, 0},
      {"hangup", false, K::None, 0, 0, 0},         {"", false, K::None, 0, 0, 0},
  };
  for (const Row& r : rows) {
    const auto f = NotepadParseFault(r.Text);
    ASSERT_EQ(f.has_value(), r.Ok) << r.Text;
    if (!f) continue;
    EXPECT_EQ(f->Kind, r.Kind) << r.Text;
    EXPECT_EQ(f->Block, r.Block) << r.Text;
    EXPECT_EQ(f->Count, r.Count) << r.Text;
    EXPECT_EQ(f->DelayMicros, r.Delay) << r.Text;
  }
}

}  // namespace
