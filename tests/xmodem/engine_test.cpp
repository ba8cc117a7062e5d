// The XMODEM engine in-process: the real SERIAL driver on the emulated UART, the far end a
// scripted peer or the simulated Notepad, the clock and the keyboard simulated. Every case looks
// at the bytes on the wire and at when they went, in simulated seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>

#include "notepad-sim/notepad_core.h"
#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "platform/line/line.h"
#include "platform/line/peer.h"
#include "platform/pc/pc.h"
#include "serial/serial.h"
#include "scripted_peer.h"
#include "support.h"
#include "xmodem/xmodem.h"

// Statuses print as their number and text in failures.
void PrintTo(TTransferStatus s, std::ostream* os) { *os << int(s) << " " << XModemStatusTextOf(s); }

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
constexpr int64_t kMs = 1000;
constexpr int64_t kSec = 1000000;

Bytes Pattern(size_t n, uint8_t seed = 3) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + seed + i / 251);
  return b;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHaltStateForTests();  // a fresh exit procedure chain for every case
    for (const char* name : {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(name);
    PcReset();
    clock_ = SimulatedTime(TimeOfDay{12, 0, 0, 0});
    SetTime(&clock_);
    SetKeySource(&keys_);
    SerialInit();
    XModemInit();
  }
  void TearDown() override {
    XModemClose();
    for (uint8_t port = 0; port < 4; ++port) PcAttachPeer(port, nullptr);
    PcReset();
    SetKeySource(nullptr);
    SetTime(nullptr);
  }
  // The peer behind a scripted peer of its own, which notes both directions of the wire.
  void Attach(LinePeer& peer, uint8_t port = 0) {
    recorder_ = std::make_unique<ScriptedPeer>(peer);
    PcAttachPeer(port, recorder_.get());
  }
  // The same with a 4800 baud wire between (PacedWire, below): the peer has each byte from the PC
  // a character time after the one before, as a receiver on a serial line does.
  void AttachOverAPacedWire(LinePeer& peer, bool tellsWhenAcross);
  ScriptedPeer& Wire() { return *recorder_; }
  // A peer that lives as long as the case, for cases that try several rows one after another.
  template <class Peer, class... Args>
  Peer& Keep(Args&&... args) {
    kept_.push_back(std::make_unique<Peer>(std::forward<Args>(args)...));
    return static_cast<Peer&>(*kept_.back());
  }
  int64_t Now() { return clock_.NowMicros(); }

  // Pushes the whole file while the engine takes it; true when every byte was taken.
  static bool SendAll(const Bytes& file) {
    for (uint8_t b : file)
      if (!XModemSendByte(b)) return false;
    return true;
  }
  static Bytes ReceiveAll() {
    Bytes got;
    uint8_t b = 0;
    while (XModemReceiveByte(b)) got.push_back(b);
    return got;
  }

  HaltCatcher halt_;
  SimulatedTime clock_{TimeOfDay{12, 0, 0, 0}};
  ScriptedKeys keys_;
  std::unique_ptr<ScriptedPeer> recorder_;
  std::vector<std::unique_ptr<LinePeer>> kept_;
};

// Block numbers of the blocks that the PC put on the wire, in order.
std::vector<int> BlockNumbersSent(const Bytes& wire) {
  std::vector<int> numbers;
  for (size_t i = 0; i + 132 <= wire.size();) {
    if (wire[i] == SOH) {
      numbers.push_back(wire[i + 1]);
      i += 132;
    } else {
      ++i;
    }
  }
  return numbers;
}

// ---- Status texts ---------------------------------------------------------------------------

TEST(StatusText, EveryValueHasItsGermanText) {
  const std::pair<int, const char*> rows[] = {
      {0, "Kein Fehler"},
      {1, "Kein Empf\x84nger"},
      {2, "Kein Sender"},
      {3, "Zeit abgelaufen..."},
      {4, "Leitungsfehler"},
      {5, "Problem beim Baustein"},
      {6, "Keine Verbindung"},
      {7, "laufender Empfang"},
      {8, "laufende Sendung"},
      {9, "Dateiende erhalten"},
      {10, "Abbruch durch Gegenseite"},
      {11, "Benutzerabbruch"},
      {12, "COM-Port nicht verwendbar"},
      {13, "Ung\x81ltiger Status !!!!"},
      {255, "Ung\x81ltiger Status !!!!"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(XModemStatusTextOf(uint8_t(value)), text) << value;
}

TEST_F(Engine, StartsWithoutConnection) {
  EXPECT_EQ(XModemStatus(), tsNoConnection);
  EXPECT_EQ(XModemStatusText(), "Keine Verbindung");
}

// ---- Sending --------------------------------------------------------------------------------

class EngineSends : public Engine, public ::testing::WithParamInterface<size_t> {};

// The blocks leave one push late: a full block goes when the next byte comes, the rest at close.
TEST_P(EngineSends, BlocksLeaveWithTheNextByteAndTheRestAtClose) {
  const Bytes file = Pattern(GetParam());
  NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig());
  Attach(notepad);
  XModemOpen(tdSend, {0, false});
  ASSERT_EQ(XModemStatus(), tsSending);
  for (size_t i = 0; i < file.size(); ++i) {
    ASSERT_TRUE(XModemSendByte(file[i]));
    EXPECT_EQ(BlockNumbersSent(Wire().PcBytes()).size(), i / 128) << "after byte " << i + 1;
  }
  EXPECT_EQ(XModemStatus(), tsSending);
  XModemClose();
  EXPECT_EQ(XModemStatus(), tsNoConnection);
  EXPECT_EQ(notepad.Outcome(), NotepadOutcome::Complete);
  EXPECT_EQ(notepad.Received(), Filled(file));
  Bytes expected;
  for (size_t b = 0; b * 128 < file.size(); ++b) {
    const Bytes block = XModemBlock(uint8_t(b + 1), file, b * 128);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  expected.push_back(EOT);
  EXPECT_EQ(Wire().PcBytes(), expected);
}

// 0: only EOT; 128: one block without fill; 129: a second block with 127 fill bytes;
// 300: three blocks, 84 fill bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, EngineSends, ::testing::Values(0, 1, 128, 129, 300));

TEST_F(Engine, SendPutsOneMillisecondBetweenThePartsOfABlock) {
  NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig());
  Attach(notepad);
  XModemOpen(tdSend, {0, false});
  SendAll(Pattern(10));
  XModemClose();
  const auto& w = Wire().FromPc;
  ASSERT_GE(w.size(), 132u);
  EXPECT_GE(w[1].At - w[0].At, 1 * kMs) << "SOH, number";
  EXPECT_GE(w[2].At - w[1].At, 1 * kMs) << "number, complement";
  EXPECT_GE(w[3].At - w[2].At, 1 * kMs) << "complement, data";
  EXPECT_LT(w[130].At - w[3].At, 1 * kMs) << "the data back to back";
  EXPECT_GE(w[131].At - w[130].At, 1 * kMs) << "data, checksum";
  EXPECT_LT(w[131].At - w[0].At, 10 * kMs);
}

TEST_F(Engine, BlockNumbersRunThrough255To0To1) {
  const Bytes file = Pattern(258 * 128 - 5);
  NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig());
  Attach(notepad);
  XModemOpen(tdSend, {0, false});
  ASSERT_TRUE(SendAll(file));
  XModemClose();
  const std::vector<int> numbers = BlockNumbersSent(Wire().PcBytes());
  ASSERT_EQ(numbers.size(), 258u);
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[254], 255);
  EXPECT_EQ(numbers[255], 0);
  EXPECT_EQ(numbers[256], 1);
  EXPECT_EQ(numbers[257], 2);
  EXPECT_EQ(notepad.Received(), Filled(file));
}

TEST_F(Engine, SendStartsOnANakInTheFifthWindowOnly) {
  struct Row {
    int64_t NakAt;
    bool CBefore;
    TTransferStatus After;
  };
  // The windows run out at 11, 22, 33, 44 and 55 s; a 'C' at 1 s takes the first one, and the
  // others run out at 12, 23, 34 and 45 s.
  const Row rows[] = {
      {50 * kSec, false, tsSending},
      {54900 * kMs, false, tsSending},
      {56 * kSec, false, tsNoConnection},
      {50 * kSec, true, tsNoConnection},
      {40 * kSec, true, tsSending},
  };
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    ScriptedPeer& peer = Keep<ScriptedPeer>();
    if (r.CBefore) peer.Say({'C'}, 1 * kSec);
    peer.Say({NAK}, r.NakAt);
    Attach(peer);
    XModemOpen(tdSend, {0, false});
    EXPECT_EQ(XModemStatus(), r.After) << r.NakAt << " " << r.CBefore;
    if (r.After == tsNoConnection) {
      EXPECT_EQ(XModemStatusText(), "Keine Verbindung");
      EXPECT_NEAR(double(Now()), double((r.CBefore ? 45 : 55) * kSec), double(5 * kMs));
    }
    EXPECT_TRUE(Wire().FromPc.empty()) << "nothing goes out before the NAK";
  }
}

// The keyboard is asked at every turn of a wait; what the status reads meanwhile.
class StatusWhileWaiting : public KeySource {
 public:
  bool KeyPressed() override {
    Seen.push_back(XModemStatus());
    return false;
  }
  uint16_t ReadKey() override { return 0; }
  std::vector<TTransferStatus> Seen;
};

TEST_F(Engine, StatusReadsNoReceiverWhileTheSendWaitsForTheNak) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  peer.Say({NAK}, 3 * kSec);
  Attach(peer);
  StatusWhileWaiting keys;
  SetKeySource(&keys);
  XModemOpen(tdSend, {0, false});
  SetKeySource(&keys_);
  ASSERT_FALSE(keys.Seen.empty());
  EXPECT_EQ(keys.Seen.front(), tsNoReceiver);
  EXPECT_EQ(keys.Seen.back(), tsNoReceiver);
  EXPECT_EQ(XModemStatus(), tsSending);
  EXPECT_EQ(XModemStatusTextOf(tsNoReceiver), "Kein Empf\x84nger");
}

TEST_F(Engine, BlockAcknowledgedOnItsFifthAttemptCountsAsSentASixthNeverComes) {
  struct Row {
    int Naks;
    TTransferStatus Status;
    std::vector<int> Blocks;
  };
  const Row rows[] = {
      {4, tsSending, {1, 1, 1, 1, 1, 2}},
      {5, tsLineError, {1, 1, 1, 1, 1}},
  };
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    const Bytes file = Pattern(200);
    NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig({NotepadFaultKind::NakStorm, 1, r.Naks}));
    Attach(notepad);
    XModemOpen(tdSend, {0, false});
    const bool taken = SendAll(file);
    EXPECT_EQ(taken, r.Naks < 5);
    EXPECT_EQ(XModemStatus(), r.Status);
    if (r.Status == tsLineError) {
      EXPECT_EQ(XModemStatusText(), "Leitungsfehler");
    }
    XModemClose();
    EXPECT_EQ(XModemStatus(), tsNoConnection);
    EXPECT_EQ(BlockNumbersSent(Wire().PcBytes()), r.Blocks);
    if (r.Status == tsSending) {
      EXPECT_EQ(notepad.Received(), Filled(file));
    }
  }
}

// After a block that never got through, the close must not say EOT: the Notepad would keep the
// blocks before it as the whole file. It cancels instead.
TEST_F(Engine, CloseAfterAFailedSendCancelsInsteadOfEndingTheFile) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  peer.Say({NAK}, 100 * kMs);
  Attach(peer);
  XModemOpen(tdSend, {0, false});
  ASSERT_EQ(XModemStatus(), tsSending);
  SendAll(Pattern(129));
  ASSERT_EQ(XModemStatus(), tsLineError);
  const size_t before = Wire().FromPc.size();
  XModemClose();
  const Bytes all = Wire().PcBytes();
  EXPECT_EQ(Bytes(all.begin() + long(before), all.end()), (Bytes{CAN, CAN})) << "two: lrzsz stops only on two";
  EXPECT_EQ(XModemStatus(), tsNoConnection);
}

TEST_F(Engine, SilentReceiverAfterTheNakEndsInLineErrorAfterFiveWindows) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  peer.Say({NAK}, 100 * kMs);  // after the open, which empties the receive register
  Attach(peer);
  XModemOpen(tdSend, {0, false});
  ASSERT_EQ(XModemStatus(), tsSending);
  SendAll(Pattern(129));
  EXPECT_EQ(XModemStatus(), tsLineError);
  EXPECT_EQ(BlockNumbersSent(Wire().PcBytes()), std::vector<int>(5, 1));
  EXPECT_NEAR(double(Now()), 55.0 * kSec, 20.0 * kMs);
}

TEST_F(Engine, StrayBytesBeforeTheAnswerAreIgnored) {
  const Bytes file = Pattern(300);
  NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig({NotepadFaultKind::StrayBytes, 2, 7}));
  Attach(notepad);
  XModemOpen(tdSend, {0, false});
  ASSERT_TRUE(SendAll(file));
  XModemClose();
  EXPECT_EQ(notepad.Outcome(), NotepadOutcome::Complete);
  EXPECT_EQ(notepad.Received(), Filled(file));
}

// Ten EOTs without an ACK: the receiver may not hold the file, so the send is no complete one
// and is cancelled at close.
TEST_F(Engine, EotIsRepeatedAtMostTenTimesOneSecondApart) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  peer.Say({NAK}, 100 * kMs);  // after the open, which empties the receive register
  Attach(peer);
  XModemOpen(tdSend, {0, false});
  ASSERT_EQ(XModemStatus(), tsSending);
  XModemFlush();
  EXPECT_EQ(XModemStatus(), tsLineError);
  XModemClose();
  EXPECT_EQ(XModemStatus(), tsNoConnection);
  const std::vector<int64_t> eots = Wire().PcTimesOf(EOT);
  ASSERT_EQ(eots.size(), 10u);
  const Bytes expected = {EOT, EOT, EOT, EOT, EOT, EOT, EOT, EOT, EOT, EOT, CAN, CAN};
  EXPECT_EQ(Wire().PcBytes(), expected);
  for (size_t i = 1; i < eots.size(); ++i) {
    EXPECT_GE(eots[i] - eots[i - 1], 1 * kSec) << i;
    EXPECT_LE(eots[i] - eots[i - 1], 2 * kSec + 10 * kMs) << i;
  }
}

TEST_F(Engine, EotAnsweredOnTheThirdTryEndsTheRepeats) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  peer.Say({NAK}, 100 * kMs);  // after the open, which empties the receive register
  peer.Expect(EOT, {NAK});
  peer.Expect(EOT, {NAK});
  peer.Expect(EOT, {ACK});
  Attach(peer);
  XModemOpen(tdSend, {0, false});
  XModemClose();
  EXPECT_EQ(Wire().PcBytes(), Bytes(3, EOT));
}

TEST_F(Engine, CanFromTheNotepadEndsASend) {
  const Bytes file = Pattern(400);
  NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig({NotepadFaultKind::Cancel, 2}));
  Attach(notepad);
  XModemOpen(tdSend, {0, false});
  EXPECT_FALSE(SendAll(file));
  EXPECT_EQ(XModemStatus(), tsRemoteAbort);
  EXPECT_EQ(XModemStatusText(), "Abbruch durch Gegenseite");
  EXPECT_EQ(BlockNumbersSent(Wire().PcBytes()), (std::vector<int>{1, 2})) << "no second try after CAN";
  XModemClose();
  EXPECT_EQ(XModemStatus(), tsNoConnection);
}

TEST_F(Engine, EscWhileWaitingForTheFirstNakSendsNothingMore) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  peer.Say({NAK}, 20 * kSec);
  Attach(peer);
  keys_.Add(kbEsc, 5 * kSec);
  XModemOpen(tdSend, {0, false});
  EXPECT_EQ(XModemStatus(), tsUserAbort);
  EXPECT_EQ(XModemStatusText(), "Benutzerabbruch");
  EXPECT_NEAR(double(Now()), 5.0 * kSec, 5.0 * kMs);
  EXPECT_FALSE(XModemSendByte('x'));
  XModemClose();
  EXPECT_TRUE(Wire().FromPc.empty()) << "neither a block nor an EOT after ESC";
  EXPECT_EQ(XModemStatus(), tsNoConnection);
}

TEST_F(Engine, AnotherKeyIsSwallowedAndTheWaitGoesOn) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  peer.Say({NAK}, 20 * kSec);
  Attach(peer);
  keys_.Add('a', 3 * kSec);
  keys_.Add(kbF10, 4 * kSec);
  XModemOpen(tdSend, {0, false});
  EXPECT_EQ(XModemStatus(), tsSending);
  EXPECT_EQ(keys_.Left(), 0u);
  EXPECT_NEAR(double(Now()), 20.0 * kSec, 5.0 * kMs);
}

TEST_F(Engine, EscDuringABlockEndsTheSendWithoutCan) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();  // takes the NAK and then never answers a block
  peer.Say({NAK}, 100 * kMs);  // after the open, which empties the receive register
  Attach(peer);
  XModemOpen(tdSend, {0, false});
  keys_.Add(kbEsc, 3 * kSec);
  EXPECT_FALSE(SendAll(Pattern(300)));
  EXPECT_EQ(XModemStatus(), tsUserAbort);
  XModemClose();
  EXPECT_EQ(BlockNumbersSent(Wire().PcBytes()), std::vector<int>{1});
  EXPECT_EQ(Wire().PcBytes().size(), 132u) << "no CAN, no EOT";
}

// A far end that has gone answers nothing: the send ends at once, not after five windows.
TEST_F(Engine, ReceiverThatHangsUpEndsTheSendWithNoConnectionAtOnce) {
  NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig({NotepadFaultKind::HangUp, 2}));
  Attach(notepad);
  XModemOpen(tdSend, {0, false});
  const int64_t begin = Now();
  EXPECT_FALSE(SendAll(Pattern(500)));
  EXPECT_EQ(XModemStatus(), tsNoConnection);
  EXPECT_EQ(XModemStatusText(), "Keine Verbindung");
  EXPECT_LT(Now() - begin, 2 * kSec);
  EXPECT_EQ(BlockNumbersSent(Wire().PcBytes()), (std::vector<int>{1, 2})) << "no attempt after the hang-up";
}

// ---- Receiving ------------------------------------------------------------------------------

struct ReceiveCase {
  const char* Name;
  size_t Size;
  NotepadFault Fault;
};
void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.Name; }

class EngineReceives : public Engine, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(EngineReceives, DeliversEveryBlockWholeWithItsFillOnce) {
  const ReceiveCase& c = GetParam();
  const Bytes file = Pattern(c.Size);
  NotepadCore& notepad = Keep<NotepadCore>(NotepadSendingConfig(file, c.Fault));
  Attach(notepad);
  XModemOpen(tdReceive, {0, false});
  ASSERT_EQ(XModemStatus(), c.Size == 0 ? tsEndOfFile : tsReceiving);
  EXPECT_EQ(ReceiveAll(), Filled(file));
  EXPECT_EQ(XModemStatus(), tsEndOfFile);
  EXPECT_EQ(XModemStatusText(), "Dateiende erhalten");
  XModemClose();
  EXPECT_EQ(XModemStatus(), tsNoConnection);
  EXPECT_EQ(notepad.Outcome(), NotepadOutcome::Complete) << "the close answered the EOT";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EngineReceives,
    ::testing::Values(ReceiveCase{"Empty", 0, {}}, ReceiveCase{"OneByte", 1, {}},
                      ReceiveCase{"OneBlock", 128, {}}, ReceiveCase{"ThreeHundredAs384", 300, {}},
                      ReceiveCase{"BlockNumbersWrap", 258 * 128, {}},
                      ReceiveCase{"RepeatedBlockNotDeliveredTwice", 400, {NotepadFaultKind::RepeatBlock, 2}},
                      ReceiveCase{"CorruptBlockAskedForAgain", 400, {NotepadFaultKind::CorruptBlock, 3}},
                      ReceiveCase{"CorruptFirstBlock", 200, {NotepadFaultKind::CorruptBlock, 1}},
                      ReceiveCase{"StrayBytesBeforeABlock", 400, {NotepadFaultKind::StrayBytes, 2, 9}},
                      ReceiveCase{"LateBlocks", 300, {NotepadFaultKind::LateAnswer, 1, 1, 7 * kSec}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Engine, BlockIsAcknowledgedOnlyWhenItsNextByteIsAskedFor) {
  const Bytes file = Pattern(300);
  NotepadCore& notepad = Keep<NotepadCore>(NotepadSendingConfig(file, {NotepadFaultKind::RepeatBlock, 2}));
  Attach(notepad);
  XModemOpen(tdReceive, {0, false});
  uint8_t b = 0;
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(XModemReceiveByte(b));
  EXPECT_EQ(Wire().PcBytes(), Bytes{NAK});
  clock_.Advance(5 * kSec);  // the caller is busy: nothing happens meanwhile
  EXPECT_EQ(Wire().PcBytes(), Bytes{NAK});
  ASSERT_TRUE(XModemReceiveByte(b));
  EXPECT_EQ(b, file[128]);
  EXPECT_EQ(Wire().PcBytes(), (Bytes{NAK, ACK}));
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(XModemReceiveByte(b));
  ASSERT_TRUE(XModemReceiveByte(b));
  EXPECT_EQ(b, file[256]) << "block 2 came twice and is delivered once";
  EXPECT_EQ(Wire().PcBytes(), (Bytes{NAK, ACK, ACK, ACK})) << "the repeat is acknowledged as well";
}

TEST_F(Engine, GoodFirstBlockOnTheFifthNakIsTakenNoneIsNoSender) {
  for (const int answerOn : {5, 6}) {
    TearDown();
    SetUp();
    const Bytes file = Pattern(100);
    ScriptedPeer& peer = Keep<ScriptedPeer>();
    for (int nak = 1; nak < answerOn; ++nak) peer.Expect(NAK, {});
    peer.Expect(NAK, XModemBlock(1, file));
    Attach(peer);
    XModemOpen(tdReceive, {0, false});
    const std::vector<int64_t> nakTimes = Wire().PcTimesOf(NAK);
    ASSERT_EQ(nakTimes.size(), 5u);
    for (size_t i = 1; i < nakTimes.size(); ++i)
      EXPECT_NEAR(double(nakTimes[i] - nakTimes[i - 1]), 11.0 * kSec, 10.0 * kMs) << i;
    if (answerOn == 5) {
      EXPECT_EQ(XModemStatus(), tsReceiving);
      uint8_t b = 0;
      ASSERT_TRUE(XModemReceiveByte(b));
      EXPECT_EQ(b, file[0]);
    } else {
      EXPECT_EQ(XModemStatus(), tsNoSender);
      EXPECT_EQ(XModemStatusText(), "Kein Sender");
      EXPECT_NEAR(double(Now()), 55.0 * kSec, 20.0 * kMs);
      XModemClose();
      EXPECT_EQ(XModemStatus(), tsNoSender) << "a failed start-up keeps its status at close";
    }
  }
}

// A block that stops after its header would be all zeros with a zero checksum: it must not pass.
TEST_F(Engine, CutOffFirstBlockIsNeverTakenForAGoodOne) {
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  int naks = 0;
  peer.OnByte = [&](uint8_t b, int64_t now) {
    if (b == NAK && ++naks == 5) peer.Say({SOH, 1, 0xFE}, now);
  };
  Attach(peer);
  XModemOpen(tdReceive, {0, false});
  EXPECT_EQ(XModemStatus(), tsNoSender);
  uint8_t b = 0;
  EXPECT_FALSE(XModemReceiveByte(b));
}

TEST_F(Engine, BadFirstBlockIsAnsweredWithNakAtOnce) {
  const Bytes file = Pattern(50);
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  int naks = 0;
  peer.OnByte = [&](uint8_t b, int64_t now) {
    if (b == ACK) peer.Say({EOT}, now);
    if (b != NAK) return;
    ++naks;
    Bytes block = XModemBlock(1, file);
    if (naks == 1) block[131] ^= 0xFF;  // checksum
    if (naks == 2) block[2] = 0x00;     // complement
    if (naks == 3) block = XModemBlock(2, file);
    peer.Say(block, now + 2 * kSec);
  };
  Attach(peer);
  XModemOpen(tdReceive, {0, false});
  EXPECT_EQ(XModemStatus(), tsReceiving);
  const std::vector<int64_t> nakTimes = Wire().PcTimesOf(NAK);
  ASSERT_EQ(nakTimes.size(), 4u);
  for (size_t i = 1; i < nakTimes.size(); ++i)
    EXPECT_NEAR(double(nakTimes[i] - nakTimes[i - 1]), 2.0 * kSec, 10.0 * kMs) << i;
  EXPECT_EQ(ReceiveAll(), Filled(file));
}

TEST_F(Engine, LineErrorEndsTheWindowAndTheBlockIsAskedForAgain) {
  const Bytes file = Pattern(50);
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  int naks = 0;
  peer.OnByte = [&](uint8_t b, int64_t now) {
    if (b == ACK) peer.Say({EOT}, now);
    if (b != NAK) return;
    if (++naks == 1) {
      const Bytes block = XModemBlock(1, file);
      peer.Say(Bytes(block.begin(), block.begin() + 40), now);
      peer.Say(Bytes(block.begin() + 40, block.end()), now, kLineFraming);
    } else {
      peer.Say(XModemBlock(1, file), now);
    }
  };
  Attach(peer);
  XModemOpen(tdReceive, {0, false});
  EXPECT_EQ(XModemStatus(), tsReceiving);
  EXPECT_EQ(naks, 2);
  EXPECT_EQ(ReceiveAll(), Filled(file));
}

TEST_F(Engine, SenderThatFallsSilentEndsInTimeoutAfterFiveTimesTenWindows) {
  const Bytes file = Pattern(256);
  ScriptedPeer& peer = Keep<ScriptedPeer>();
  bool started = false;
  peer.OnByte = [&](uint8_t b, int64_t now) {
    if (b == NAK && !started) {
      started = true;
      peer.Say(XModemBlock(1, file), now);
    }
  };
  Attach(peer);
  XModemOpen(tdReceive, {0, false});
  const int64_t begin = Now();
  const Bytes got = ReceiveAll();
  EXPECT_EQ(got, Bytes(file.begin(), file.begin() + 128));
  EXPECT_EQ(XModemStatus(), tsTimeout);
  EXPECT_EQ(XModemStatusText(), "Zeit abgelaufen...");
  EXPECT_EQ(Wire().PcBytes(), (Bytes{NAK, ACK, NAK, NAK, NAK, NAK})) << "silence is asked about with NAK";
  EXPECT_NEAR(double(Now() - begin), 5.0 * 10 * 11 * kSec, 2.0 * kSec);
  XModemClose();
  const Bytes wire = Wire().PcBytes();
  EXPECT_EQ(Bytes(wire.end() - 2, wire.end()), (Bytes{CAN, CAN})) << "a broken receive is cancelled at close";
}

TEST_F(Engine, CanFromTheNotepadEndsAReceive) {
  for (const int at : {1, 3}) {
    TearDown();
    SetUp();
    NotepadCore& notepad = Keep<NotepadCore>(NotepadSendingConfig(Pattern(500), {NotepadFaultKind::Cancel, at}));
    Attach(notepad);
    XModemOpen(tdReceive, {0, false});
    ReceiveAll();
    EXPECT_EQ(XModemStatus(), tsRemoteAbort) << at;
    EXPECT_EQ(XModemStatusText(), "Abbruch durch Gegenseite");
  }
}

TEST_F(Engine, EscWhileReceivingSendsNoCan) {
  for (const int64_t escAt : {2 * kSec, int64_t(0)}) {
    TearDown();
    SetUp();
    NotepadCore& notepad = Keep<NotepadCore>(NotepadSendingConfig(Pattern(500), {NotepadFaultKind::NoAnswer}));
    Attach(notepad);
    keys_.Add(kbEsc, escAt);
    XModemOpen(tdReceive, {0, false});
    EXPECT_EQ(XModemStatus(), tsUserAbort);
    XModemClose();
    EXPECT_EQ(XModemStatus(), tsUserAbort) << "the transfer was not active any more";
    const Bytes wire = Wire().PcBytes();
    EXPECT_EQ(std::count(wire.begin(), wire.end(), CAN), 0);
  }
}

TEST_F(Engine, ArrowKeyWhileReceivingIsSwallowed) {
  const Bytes file = Pattern(200);
  NotepadCore& notepad = Keep<NotepadCore>(NotepadSendingConfig(file, {NotepadFaultKind::LateAnswer, 1, 1, 5 * kSec}));
  Attach(notepad);
  keys_.Add(kbUp, 1 * kSec);
  XModemOpen(tdReceive, {0, false});
  EXPECT_EQ(ReceiveAll(), Filled(file));
  EXPECT_EQ(keys_.Left(), 0u);
}

// ---- Ports ----------------------------------------------------------------------------------

TEST_F(Engine, UnusablePortIsReportedAndKeptAfterClose) {
  struct Row {
    uint8_t Direction;
    uint8_t Port;
    bool Irq;
  };
  const Row rows[] = {
      {tdReceive, 0, false},  // no line on COM1
      {tdSend, 1, false},     // nor on COM2
      {tdReceive, 2, true},   // COM3 has no interrupt mode
      {tdSend, 3, true},
  };
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig());
    if (r.Port >= 2) Attach(notepad, r.Port);
    XModemOpen(r.Direction, {r.Port, r.Irq});
    EXPECT_EQ(XModemStatus(), tsPortUnusable);
    EXPECT_EQ(XModemStatusText(), "COM-Port nicht verwendbar");
    uint8_t b = 0;
    EXPECT_FALSE(XModemReceiveByte(b));
    EXPECT_FALSE(XModemSendByte(1));
    XModemClose();
    EXPECT_EQ(XModemStatus(), tsPortUnusable);
  }
}

TEST_F(Engine, TransfersOnEveryPortAndWithInterrupts) {
  struct Row {
    uint8_t Port;
    bool Irq;
  };
  for (const Row& r : {Row{0, true}, Row{1, true}, Row{1, false}, Row{2, false}, Row{3, false}}) {
    TearDown();
    SetUp();
    const Bytes file = Pattern(700, r.Port);
    NotepadCore& sender = Keep<NotepadCore>(NotepadSendingConfig(file));
    Attach(sender, r.Port);
    XModemOpen(tdReceive, {r.Port, r.Irq});
    EXPECT_EQ(ReceiveAll(), Filled(file)) << int(r.Port) << r.Irq;
    XModemClose();
    NotepadCore& receiver = Keep<NotepadCore>(NotepadReceivingConfig());
    Attach(receiver, r.Port);
    XModemOpen(tdSend, {r.Port, r.Irq});
    EXPECT_TRUE(SendAll(file));
    XModemClose();
    EXPECT_EQ(receiver.Received(), Filled(file)) << int(r.Port) << r.Irq;
  }
}

// ---- Program ends ---------------------------------------------------------------------------

TEST_F(Engine, OpenWithAnotherDirectionStopsWith80) {
  try {
    XModemOpen(3, {0, false});
    FAIL() << "no stop";
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.Code, 80);
  }
  EXPECT_EQ(XModemStatus(), tsNoConnection);
}

TEST_F(Engine, ProgramEndDuringAReceiveCancelsIt) {
  NotepadCore& notepad = Keep<NotepadCore>(NotepadSendingConfig(Pattern(1000)));
  Attach(notepad);
  XModemOpen(tdReceive, {0, false});
  uint8_t b = 0;
  for (int i = 0; i < 200; ++i) XModemReceiveByte(b);
  try {
    Halt(5);
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.Code, 5);
  }
  const Bytes wire = Wire().PcBytes();
  EXPECT_EQ(Bytes(wire.end() - 2, wire.end()), (Bytes{CAN, CAN}));
  EXPECT_EQ(notepad.Outcome(), NotepadOutcome::Cancelled);
  EXPECT_EQ(XModemStatus(), tsNoConnection);
}

// A send cut short by the program's end must not look complete to the Notepad.
TEST_F(Engine, ProgramEndDuringASendCancelsItInsteadOfEndingTheFile) {
  NotepadCore& notepad = Keep<NotepadCore>(NotepadReceivingConfig());
  Attach(notepad);
  XModemOpen(tdSend, {0, false});
  SendAll(Pattern(200));
  try {
    Halt(101);
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.Code, 101);
  }
  const Bytes wire = Wire().PcBytes();
  EXPECT_EQ(BlockNumbersSent(wire), std::vector<int>{1});
  EXPECT_EQ(wire.back(), CAN);
  EXPECT_EQ(std::count(wire.begin(), wire.end(), EOT), 0);
  EXPECT_EQ(notepad.Outcome(), NotepadOutcome::Cancelled);
}

// ---- Cut-off blocks, a line that has gone, a disk that is full -------------------------------

// A sender that says nothing unless asked: block 1 on a NAK before the first ACK, the next
// block (or EOT) on every ACK, the same block again on every later NAK. Its first copy of block
// `CutBlock` is cut off after `KeepBytes` bytes, or carries a framing error at byte `ErrorAt`.
class AskedSender : public ScriptedPeer {
 public:
  AskedSender(Bytes file, int cutBlock, size_t keepBytes, size_t errorAt, bool silentAfterCut)
      : file_(std::move(file)), cutBlock_(cutBlock), keep_(keepBytes), errorAt_(errorAt), silent_(silentAfterCut) {
    OnByte = [this](uint8_t b, int64_t now) { Answer(b, now); };
  }
  int Copies(int block) const { return int(std::count(sent_.begin(), sent_.end(), block)); }
  size_t CutAnsweredFrom = SIZE_MAX;  // the PC's first byte after the cut-off copy was said
  int64_t CutSaidAt = -1;

 private:
  int Blocks() const { return int((file_.size() + 127) / 128); }
  void Answer(uint8_t b, int64_t now) {
    if (done_ || (cutDone_ && silent_)) return;
    if (b == ACK) ++current_;
    else if (b != NAK) return;
    if (current_ == 0) current_ = 1;
    if (current_ > Blocks()) {
      Say({EOT}, now);
      if (b == ACK && eotSent_) done_ = true;
      eotSent_ = true;
      return;
    }
    sent_.push_back(current_);
    const Bytes block = XModemBlock(uint8_t(current_), file_, size_t(current_ - 1) * 128);
    if (current_ != cutBlock_ || cutDone_) {
      Say(block, now);
      return;
    }
    cutDone_ = true;
    CutAnsweredFrom = FromPc.size();
    CutSaidAt = now;
    if (errorAt_ < block.size()) {
      Say(Bytes(block.begin(), block.begin() + long(errorAt_)), now);
      Say(Bytes(block.begin() + long(errorAt_), block.end()), now, kLineFraming);
    } else {
      Say(Bytes(block.begin(), block.begin() + long(keep_)), now);
    }
  }
  Bytes file_;
  int cutBlock_;
  size_t keep_, errorAt_;
  bool silent_;
  int current_ = 0;
  bool cutDone_ = false, eotSent_ = false, done_ = false;
  std::vector<int> sent_;
};

struct CutCase {
  const char* Name;
  int CutBlock;
  size_t KeepBytes;    // the first copy stops after this many bytes ...
  size_t ErrorAt;      // ... or has a framing error at this byte (132: none)
  int64_t NakWithin;   // the NAK comes this long after the cut-off block began
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.Name; }

class CutOffBlock : public Engine, public ::testing::WithParamInterface<CutCase> {};

// The sender repeats only when asked: the NAK at the end of the window is what saves the file.
TEST_P(CutOffBlock, IsAskedForAgainWithNakAndTheFileArrivesWhole) {
  const CutCase& c = GetParam();
  const Bytes file = Pattern(600);
  AskedSender& sender = Keep<AskedSender>(file, c.CutBlock, c.KeepBytes, c.ErrorAt, false);
  Attach(sender);
  XModemOpen(tdReceive, {0, false});
  EXPECT_EQ(ReceiveAll(), Filled(file));
  EXPECT_EQ(XModemStatus(), tsEndOfFile);
  XModemClose();
  EXPECT_EQ(sender.Copies(c.CutBlock), 2);
  // After the cut-off block the PC says NAK, and no ACK comes before the block's second copy.
  ASSERT_LT(sender.CutAnsweredFrom, sender.FromPc.size());
  const ScriptedPeer::Timed* answer = &sender.FromPc[sender.CutAnsweredFrom];
  const int64_t cutStart = sender.CutSaidAt;
  EXPECT_EQ(answer->Byte, NAK) << "the cut-off block was answered with " << int(answer->Byte);
  EXPECT_LE(answer->At - cutStart, c.NakWithin);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, CutOffBlock,
    ::testing::Values(CutCase{"SecondBlockCutShortByTheWindowsEnd", 2, 60, 132, 11 * kSec + 10 * kMs},
                      CutCase{"SecondBlockWithALineError", 2, 132, 40, 100 * kMs},
                      CutCase{"FifthBlockWithALineErrorInItsChecksum", 5, 132, 131, 100 * kMs},
                      CutCase{"FirstBlockCutShort", 1, 3, 132, 11 * kSec + 10 * kMs},
                      CutCase{"FirstBlockWithALineError", 1, 132, 7, 100 * kMs}),
    [](const auto& info) { return std::string(info.param.Name); });

// A cut-off block that is never sent again: from then on the PC asks with NAK, and never sends
// the ACK of the block before it, which would tell the sender that the cut block arrived.
TEST_F(Engine, CutOffBlockFollowedBySilenceIsNeverAcknowledged) {
  const Bytes file = Pattern(600);
  AskedSender& sender = Keep<AskedSender>(file, 2, 60, 132, true);
  Attach(sender);
  XModemOpen(tdReceive, {0, false});
  const Bytes got = ReceiveAll();
  EXPECT_EQ(got, Bytes(file.begin(), file.begin() + 128));
  EXPECT_EQ(XModemStatus(), tsTimeout);
  const Bytes wire = Wire().PcBytes();
  ASSERT_GE(wire.size(), 3u);
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 2), (Bytes{NAK, ACK}));
  EXPECT_EQ(std::count(wire.begin(), wire.end(), ACK), 1) << "only block 1 was acknowledged";
  EXPECT_EQ(size_t(std::count(wire.begin() + 2, wire.end(), NAK)), wire.size() - 2);
}

// Silence after an ACK is asked about with NAK after ten windows. A sender whose block was lost
// on the way sends it again; one that missed the ACK sends the block before, which is taken as
// the duplicate it is. The ACK again would tell the first that its lost block had arrived.
TEST_F(Engine, SilenceAfterAnAckIsAskedAboutWithNakAfterTenWindows) {
  struct Row {
    const char* Name;
    bool AckLost;  // else block 2's first copy is lost
    Bytes Answers;
  };
  const Row rows[] = {
      {"block 2 lost on the way", false, {NAK, ACK, NAK, ACK, NAK}},
      {"the ACK of block 1 lost", true, {NAK, ACK, NAK, ACK, ACK, NAK}},
  };
  const Bytes file = Pattern(200);
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    ScriptedPeer& peer = Keep<ScriptedPeer>();
    // The close in TearDown still talks to this peer, after the row and the test are gone.
    peer.OnByte = [&peer, ackLost = r.AckLost, file, current = 0, lost = false](uint8_t b, int64_t now) mutable {
      if (b == ACK && current == 0) return;
      if (b == ACK && ackLost && !lost) {
        lost = true;
        return;
      }
      if (b == ACK) ++current;
      if (b == NAK && current == 0) current = 1;
      if (b == ACK && !ackLost && current == 2 && !lost) {
        lost = true;
        return;
      }
      if (current > 2) peer.Say({EOT}, now);
      else peer.Say(XModemBlock(uint8_t(current), file, size_t(current - 1) * 128), now);
    };
    Attach(peer);
    XModemOpen(tdReceive, {0, false});
    EXPECT_EQ(ReceiveAll(), Filled(file)) << r.Name;
    EXPECT_EQ(XModemStatus(), tsEndOfFile) << r.Name;
    EXPECT_EQ(Wire().PcBytes(), r.Answers) << r.Name;
    const std::vector<int64_t> naks = Wire().PcTimesOf(NAK);
    EXPECT_NEAR(double(naks[1] - Wire().PcTimesOf(ACK)[0]), 10.0 * 11 * kSec, 2.0 * kSec) << r.Name;
  }
}

// The far end closes the line: the transfer ends within two seconds either way, and what
// arrived before stays.
TEST_F(Engine, FarEndThatHangsUpEndsAReceiveAtOnceAndKeepsWhatArrived) {
  const Bytes file = Pattern(1000);
  NotepadCore& notepad = Keep<NotepadCore>(NotepadSendingConfig(file, {NotepadFaultKind::HangUp, 4}));
  Attach(notepad);
  XModemOpen(tdReceive, {0, false});
  const Bytes got = ReceiveAll();
  EXPECT_EQ(got, Bytes(file.begin(), file.begin() + 3 * 128));
  EXPECT_EQ(XModemStatus(), tsNoConnection);
  EXPECT_EQ(XModemStatusText(), "Keine Verbindung");
  EXPECT_LT(Now() - Wire().ToPc.back().At, 2 * kSec);
}

// ---- Stale answers, doubled bytes, noise ------------------------------------------------------

// A receiver that answers each block the PC sends as soon as its checksum is in: ACK for the
// block it expects (or the one before), NAK otherwise. Its first copy of block `NakBlock` is
// answered with `Naks` NAKs at once, as if it had arrived damaged and the NAKs had piled up;
// after its ACK of block `ExtraAfter` it says `Extra`, `ExtraAfterMicros` later.
class AnsweringReceiver : public ScriptedPeer {
 public:
  struct Script {
    int NakBlock = 0;
    int Naks = 1;
    int ExtraAfter = 0;
    Bytes Extra;
    int64_t ExtraAfterMicros = 0;
    bool HangUpAtEot = false;
    bool AnswerEot = true;
    int StrayAckAtByte = 0;  // an ACK when this many bytes of the first copy of NakBlock are in
    int64_t NakSpacing = 0;  // between the NAKs for NakBlock
    Bytes EotAnswer = {ACK};  // to the first EOT; a later one is answered with ACK alone
  };
  explicit AnsweringReceiver(Script script) : script_(std::move(script)) {
    Say({NAK}, 100 * kMs);  // after the open, which empties the receive register
    OnByte = [this](uint8_t b, int64_t now) { Take(b, now); };
  }
  Bytes Received;
  bool HungUp() const override { return hungUp_; }
  uint8_t ModemLines() const override { return hungUp_ ? 0 : kLineInputsPresent; }

 private:
  void Take(uint8_t b, int64_t now) {
    if (block_.empty() && b == EOT) {
      if (script_.HangUpAtEot) hungUp_ = true;
      else if (script_.AnswerEot) Say(eotsSeen_++ == 0 ? script_.EotAnswer : Bytes{ACK}, now);
      return;
    }
    if (block_.empty() && b != SOH) return;
    block_.push_back(b);
    if (!nakDone_ && block_.size() == size_t(script_.StrayAckAtByte) && block_[1] == script_.NakBlock)
      Say({ACK}, now);
    if (block_.size() < 132) return;
    const int number = block_[1];
    uint8_t sum = 0;
    for (size_t i = 3; i < 131; ++i) sum = uint8_t(sum + block_[i]);
    const bool good = block_[2] == 255 - number && sum == block_[131];
    if (number == script_.NakBlock && !nakDone_) {
      nakDone_ = true;
      for (int nak = 0; nak < script_.Naks; ++nak) Say({NAK}, now + nak * script_.NakSpacing);
    } else if (good && number == expected_) {
      Received.insert(Received.end(), block_.begin() + 3, block_.begin() + 131);
      Say({ACK}, now);
      if (number == script_.ExtraAfter) Say(script_.Extra, now + script_.ExtraAfterMicros);
      ++expected_;
    } else if (good && number == expected_ - 1) {
      Say({ACK}, now);
    } else {
      Say({NAK}, now);
    }
    block_.clear();
  }
  Script script_;
  Bytes block_;
  int expected_ = 1;
  bool nakDone_ = false;
  bool hungUp_ = false;
  int eotsSeen_ = 0;
};

// Block `nakBlock` is answered with `naks` NAKs; after the ACK of block `extraAfter` come `extra`.
AnsweringReceiver::Script Answers(int nakBlock, int naks, int extraAfter = 0, Bytes extra = {}, int64_t after = 0) {
  AnsweringReceiver::Script s;
  s.NakBlock = nakBlock;
  s.Naks = naks;
  s.ExtraAfter = extraAfter;
  s.Extra = std::move(extra);
  s.ExtraAfterMicros = after;
  return s;
}

AnsweringReceiver::Script AckAmidNaks() {
  AnsweringReceiver::Script s;
  s.EotAnswer = {NAK, NAK, ACK, NAK, NAK};
  return s;
}

AnsweringReceiver::Script AtTheEot(bool answer, bool hangUp) {
  AnsweringReceiver::Script s;
  s.AnswerEot = answer;
  s.HangUpAtEot = hangUp;
  return s;
}

// A 4800 baud wire in front of a peer, as a host tty makes it: each byte from the PC reaches the
// peer a character time after the one before it, up to 16 are on their way at once, and the
// chip's transmitter is empty only when the last has arrived; or, as a pty does, the host takes
// every byte at once and says it has gone. The peer's answers come at once.
class PacedWire : public LineBackend {
 public:
  PacedWire(LinePeer& peer, bool tellsWhenAcross) : peer_(peer), tellsWhenAcross_(tellsWhenAcross) {}
  bool CanSend() override {
    Deliver();
    return onTheWay_.size() < kQueued || !tellsWhenAcross_;
  }
  void Send(uint8_t b) override {
    Deliver();
    arrives_ = std::max(arrives_, Time().NowMicros()) + kCharacterTime;
    onTheWay_.push_back({b, arrives_});
  }
  bool OutputDrained() override {
    Deliver();
    return onTheWay_.empty() || !tellsWhenAcross_;
  }
  bool Take(uint8_t& b, uint8_t& errors) override {
    Deliver();
    return peer_.SendToPcWithErrors(b, errors, Time().NowMicros());
  }
  void DropInput() override {
    uint8_t b = 0, errors = 0;
    while (peer_.SendToPcWithErrors(b, errors, Time().NowMicros() - 1)) {
    }
  }
  void Service() override { Deliver(); }
  LineResult SetParameters(const LineParameters&) override { return LineResult::NotSupported; }
  LineResult SetModemControl(bool dtr, bool rts) override {
    peer_.PcModemControl(dtr, rts, Time().NowMicros());
    return LineResult::Ok;
  }
  LineResult GetModemStatus(uint8_t& lines) override {
    lines = peer_.ModemLines();
    return LineResult::Ok;
  }
  bool HungUp() override { return peer_.HungUp(); }

 private:
  static constexpr int64_t kCharacterTime = 2083;
  static constexpr size_t kQueued = 16;
  struct OnTheWay {
    uint8_t Byte;
    int64_t At;
  };
  void Deliver() {
    while (!onTheWay_.empty() && onTheWay_.front().At <= Time().NowMicros()) {
      peer_.ReceiveFromPc(onTheWay_.front().Byte, onTheWay_.front().At);
      onTheWay_.pop_front();
    }
  }
  LinePeer& peer_;
  bool tellsWhenAcross_;
  std::deque<OnTheWay> onTheWay_;
  int64_t arrives_ = 0;
};

void Engine::AttachOverAPacedWire(LinePeer& peer, bool tellsWhenAcross) {
  recorder_ = std::make_unique<ScriptedPeer>(peer);
  PcAttachLine(0, std::make_unique<PacedWire>(*recorder_, tellsWhenAcross));
}

// Block `nakBlock`'s first copy is answered with `naks` NAKs, `spacing` apart.
AnsweringReceiver::Script NakBurst(int nakBlock, int naks, int64_t spacing) {
  AnsweringReceiver::Script s = Answers(nakBlock, naks);
  s.NakSpacing = spacing;
  return s;
}

// Block `nakBlock`'s first copy is damaged on the way, and noise reads as an ACK when `byte` of
// its bytes have reached the receiver.
AnsweringReceiver::Script StrayAckInsideTheBlock(int nakBlock, int byte) {
  AnsweringReceiver::Script s = Answers(nakBlock, 1);
  s.StrayAckAtByte = byte;
  return s;
}

struct StaleAnswerCase {
  const char* Name;
  AnsweringReceiver::Script Script;
  std::vector<int> Blocks;  // as the PC sent them
  bool TellsWhenAcross = true;  // a serial port; false: a pty, or an adapter with a buffer of its own
};
void PrintTo(const StaleAnswerCase& c, std::ostream* os) { *os << c.Name; }

class StaleAnswer : public Engine, public ::testing::WithParamInterface<StaleAnswerCase> {};

// Block 8 is the last of 1000 bytes. An ACK taken for its answer although it came before the
// block went out would let the PC end the file while the receiver still waits for block 8.
TEST_P(StaleAnswer, NeverPassesForTheAnswerToTheBlockJustSent) {
  const StaleAnswerCase& c = GetParam();
  const Bytes file = Pattern(1000);
  AnsweringReceiver& receiver = Keep<AnsweringReceiver>(c.Script);
  AttachOverAPacedWire(receiver, c.TellsWhenAcross);
  XModemOpen(tdSend, {0, false});
  ASSERT_EQ(XModemStatus(), tsSending);
  ASSERT_TRUE(SendAll(file));
  XModemFlush();
  EXPECT_EQ(XModemStatus(), tsSending);
  XModemClose();
  EXPECT_EQ(receiver.Received, Filled(file));
  EXPECT_EQ(BlockNumbersSent(Wire().PcBytes()), c.Blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, StaleAnswer,
    ::testing::Values(
        StaleAnswerCase{"DoubledAckBeforeACorruptedBlock", Answers(8, 1, 7, {ACK}), {1, 2, 3, 4, 5, 6, 7, 8, 8}},
        StaleAnswerCase{"StrayAckWhileTheCorruptedBlockGoesOut", Answers(8, 1, 7, {ACK}, 2 * kMs),
                        {1, 2, 3, 4, 5, 6, 7, 8, 8}},
        StaleAnswerCase{"StrayAckAndNakBeforeTheBlock", Answers(8, 1, 7, {ACK, NAK, ACK}), {1, 2, 3, 4, 5, 6, 7, 8, 8}},
        // The PC has handed the whole block to the host's queue; its end is still on the wire.
        StaleAnswerCase{"StrayAckWhileTheBlocksEndIsOnTheWire", StrayAckInsideTheBlock(8, 120),
                        {1, 2, 3, 4, 5, 6, 7, 8, 8}},
        // A pty says at once that everything has gone: only the clock tells the ACK is too early.
        StaleAnswerCase{"StrayAckWhileTheBlocksEndIsOnAPtysWire", StrayAckInsideTheBlock(8, 120),
                        {1, 2, 3, 4, 5, 6, 7, 8, 8}, false},
        StaleAnswerCase{"StrayAckRightAfterTheHandOverOnAPty", StrayAckInsideTheBlock(8, 3),
                        {1, 2, 3, 4, 5, 6, 7, 8, 8}, false},
        StaleAnswerCase{"PiledUpNaksCauseOneResend", Answers(3, 4), {1, 2, 3, 3, 4, 5, 6, 7, 8}},
        // Ten NAKs 20 ms apart: all but the first come while the repeat goes out.
        StaleAnswerCase{"NakBurstWhileTheRepeatGoesOutCausesOneResend", NakBurst(3, 10, 20 * kMs),
                        {1, 2, 3, 3, 4, 5, 6, 7, 8}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The end of a send is known only from the ACK of its EOT.
TEST_F(Engine, SendWithoutAnAcknowledgedEotIsNoCompleteSend) {
  struct Row {
    const char* Name;
    AnsweringReceiver::Script Script;
    TTransferStatus Status;
  };
  const Row rows[] = {
      {"EOT acknowledged", AtTheEot(true, false), tsSending},
      {"EOT never answered", AtTheEot(false, false), tsLineError},
      {"line closed at the EOT", AtTheEot(false, true), tsNoConnection},
      // Noise NAKs with the ACK amid them: the ACK is the answer, the EOT is not said again.
      {"ACK amid a burst of NAKs", AckAmidNaks(), tsSending},
  };
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    AnsweringReceiver& receiver = Keep<AnsweringReceiver>(r.Script);
    AttachOverAPacedWire(receiver, true);
    XModemOpen(tdSend, {0, false});
    ASSERT_TRUE(SendAll(Bytes(300, 'x'))) << r.Name;
    XModemFlush();
    EXPECT_EQ(XModemStatus(), r.Status) << r.Name;
    XModemClose();
    const std::vector<int64_t> eots = Wire().PcTimesOf(EOT);
    EXPECT_EQ(eots.size(), r.Status == tsLineError ? 10u : 1u) << r.Name;
  }
}

// A sender that sends each block (or the EOT) when asked, its bytes a character time apart
// (0: all at once). The first copy of block `Block` is changed by `Damage`; after its ACK of
// block `NoiseAfter` a noise byte `Noise` comes, and the next block `NoiseLead` later.
class PacedSender : public ScriptedPeer {
 public:
  struct Script {
    int Block = 0;
    std::function<Bytes(const Bytes&)> Damage;
    int64_t RepeatAfter = -1;  // the whole block follows its damaged copy this much later, unasked
    int NoiseAfter = 0;
    uint8_t Noise = EOT;
    int64_t NoiseLead = 0;
  };
  PacedSender(Bytes file, int64_t byteMicros, Script script)
      : file_(std::move(file)), byteMicros_(byteMicros), script_(std::move(script)) {
    OnByte = [this](uint8_t b, int64_t now) { Answer(b, now); };
  }
  int Copies(int block) const { return int(std::count(sent_.begin(), sent_.end(), block)); }

 private:
  int Blocks() const { return int((file_.size() + 127) / 128); }
  void SayPaced(const Bytes& bytes, int64_t at) {
    for (size_t i = 0; i < bytes.size(); ++i) Say({bytes[i]}, at + int64_t(i) * byteMicros_);
  }
  void Answer(uint8_t b, int64_t now) {
    if (b == ACK && current_ > 0) ++current_;
    else if (b != NAK) return;
    if (current_ == 0) current_ = 1;
    int64_t at = now + byteMicros_;
    if (b == ACK && current_ - 1 == script_.NoiseAfter && !noiseDone_) {
      noiseDone_ = true;
      Say({script_.Noise}, at);
      at += script_.NoiseLead;
    }
    if (current_ > Blocks()) {
      Say({EOT}, at);
      return;
    }
    sent_.push_back(current_);
    const Bytes block = XModemBlock(uint8_t(current_), file_, size_t(current_ - 1) * 128);
    if (current_ != script_.Block || damageDone_) {
      SayPaced(block, at);
      return;
    }
    damageDone_ = true;
    const Bytes damaged = script_.Damage(block);
    SayPaced(damaged, at);
    if (script_.RepeatAfter >= 0) SayPaced(block, at + int64_t(damaged.size()) * byteMicros_ + script_.RepeatAfter);
  }
  Bytes file_;
  int64_t byteMicros_;
  Script script_;
  int current_ = 0;
  bool damageDone_ = false, noiseDone_ = false;
  std::vector<int> sent_;
};

// The first copy of block 2 damaged, perhaps followed by the whole block `repeatAfter` later.
PacedSender::Script Damaged(std::function<Bytes(const Bytes&)> damage, int64_t repeatAfter = -1) {
  PacedSender::Script s;
  s.Block = 2;
  s.Damage = std::move(damage);
  s.RepeatAfter = repeatAfter;
  return s;
}

// A noise EOT after the ACK of block 4, the next block `lead` after it.
PacedSender::Script NoiseEot(int64_t lead) {
  PacedSender::Script s;
  s.NoiseAfter = 4;
  s.NoiseLead = lead;
  return s;
}

// 127 'A' and 0x80: one 'A' more keeps the checksum right, as 0x80 takes its place.
Bytes BlockOfAs() {
  Bytes data(127, 'A');
  data.push_back(0x80);
  return data;
}

Bytes DoubleOneA(const Bytes& block) {
  Bytes b = block;
  b.insert(b.begin() + 40, 'A');
  return b;
}

// As a sender sends a block that two stray NAKs asked for again: three copies back to back.
Bytes ThreeTimes(const Bytes& block) {
  Bytes b = block;
  for (int copy = 0; copy < 2; ++copy) b.insert(b.end(), block.begin(), block.end());
  return b;
}

Bytes CutAfter60(const Bytes& block) { return Bytes(block.begin(), block.begin() + 60); }

// 69 zero bytes first: the first 60 bytes of the block read together with the first 72 of its
// repeat then make a block with the right number and checksum.
Bytes ZerosThenAs() {
  Bytes data(69, 0);
  data.resize(128, 'A');
  return data;
}

struct FramingCase {
  const char* Name;
  int64_t ByteMicros;
  PacedSender::Script Script;
  int Copies;  // of block 2, or of the block after the noise
  Bytes (*SecondBlock)();
};
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.Name; }

class BytesBehindABlock : public Engine, public ::testing::WithParamInterface<FramingCase> {};

// The file's second block is made so that the damage keeps its checksum right (127 'A' and 0x80:
// a doubled 'A' pushes the 0x80 into the checksum's place); the file arrives exactly, and never
// ends early at a noise EOT. A noise EOT that stands alone is asked about with NAK, so the sender
// sends its next block twice, back to back: both copies are taken as one.
TEST_P(BytesBehindABlock, AreNeverTakenForAGoodBlockOrTheEnd) {
  const FramingCase& c = GetParam();
  Bytes file = Pattern(128);
  for (uint8_t b : c.SecondBlock()) file.push_back(b);
  const Bytes rest = Pattern(4 * 128 + 20, 9);
  file.insert(file.end(), rest.begin(), rest.end());
  for (const bool irq : {false, true}) {
    TearDown();
    SetUp();
    PacedSender& sender = Keep<PacedSender>(file, c.ByteMicros, c.Script);
    Attach(sender);
    XModemOpen(tdReceive, {0, irq});
    EXPECT_EQ(ReceiveAll(), Filled(file)) << irq;
    EXPECT_EQ(XModemStatus(), tsEndOfFile) << irq;
    XModemClose();
    const int block = c.Script.NoiseAfter > 0 ? c.Script.NoiseAfter + 1 : 2;
    EXPECT_EQ(sender.Copies(block), c.Copies) << irq;
    EXPECT_LT(Now(), 10 * kSec) << "no window ran out" << irq;
  }
}

constexpr int64_t kCharacter = 2083;  // at 4800 baud

INSTANTIATE_TEST_SUITE_P(
    Receives, BytesBehindABlock,
    ::testing::Values(
        FramingCase{"DoubledByteAtOnce", 0, Damaged(DoubleOneA), 2, BlockOfAs},
        FramingCase{"DoubledByteAtTheLinesPace", kCharacter, Damaged(DoubleOneA), 2, BlockOfAs},
        FramingCase{"CutBlockAndItsRepeatHalfASecondLater", kCharacter, Damaged(CutAfter60, 500 * kMs), 2, ZerosThenAs},
        FramingCase{"NoiseEotNextBlockAfter10ms", kCharacter, NoiseEot(10 * kMs), 2, BlockOfAs},
        FramingCase{"NoiseEotNextBlockAfter30ms", kCharacter, NoiseEot(30 * kMs), 2, BlockOfAs},
        FramingCase{"NoiseEotNextBlockAfterHalfASecond", kCharacter, NoiseEot(500 * kMs), 2, BlockOfAs},
        FramingCase{"NoiseEotAndBlockAtOnce", 0, NoiseEot(0), 1, BlockOfAs},
        // One ACK for the three: a second would answer the block after them before it came.
        FramingCase{"ThreeCopiesBackToBack", kCharacter, Damaged(ThreeTimes), 1, BlockOfAs}),
    [](const auto& info) { return std::string(info.param.Name); });

// A sender as sx and the Notepad are: block 1 on the first NAK, the next block (or the EOT) on
// every ACK, the same block (or the EOT) again on every later NAK; its bytes a character time
// apart. What goes wrong on the way is in the script.
class ConfirmingSender : public ScriptedPeer {
 public:
  struct Script {
    bool RepeatsEot = true;   // false: says its EOT once and then waits, silent
    int LostSoh = 0;          // the first copy of this block loses its SOH on the way
    int EotRightBehind = 0;   // the first copy of this (the last) block has EOT at once behind it,
                              // as when a stray ACK took the place of its answer
    bool DamagedToo = false;  // ... and that copy was damaged on the way
    int NoiseEotAfter = 0;    // after the ACK of this block a noise EOT, the next block NoiseLead later
    int64_t NoiseLead = 0;
    int64_t DeafUntil = 0;    // started late: what the PC says before this goes unheard
    bool StaleEotAtOpen = false;  // an EOT from an earlier transfer, 20 ms after the open
  };
  ConfirmingSender(Bytes file, Script script) : file_(std::move(file)), script_(script) {
    if (script_.StaleEotAtOpen) Say({EOT}, 20 * kMs);
    OnByte = [this](uint8_t b, int64_t now) { Answer(b, now); };
  }
  int Copies(int block) const { return int(std::count(sent_.begin(), sent_.end(), block)); }
  bool Complete() const { return complete_; }
  int Eots() const { return eots_; }

 private:
  static constexpr int64_t kByte = 2083;
  int Blocks() const { return int((file_.size() + 127) / 128); }
  void SayPaced(const Bytes& bytes, int64_t at) {
    for (size_t i = 0; i < bytes.size(); ++i) Say({bytes[i]}, at + int64_t(i) * kByte);
  }
  void Answer(uint8_t b, int64_t now) {
    if (now < script_.DeafUntil || complete_ || (b != ACK && b != NAK)) return;
    if (b == ACK && atEot_) {
      complete_ = true;
      return;
    }
    if (b == ACK && current_ == 0) return;
    if (b == ACK) ++current_;
    if (current_ == 0) current_ = 1;
    int64_t at = now + kByte;
    if (b == ACK && current_ - 1 == script_.NoiseEotAfter && !noiseDone_) {
      noiseDone_ = true;
      Say({0x04}, at);
      at += script_.NoiseLead;
    }
    if (atEot_ || current_ > Blocks()) {
      if (atEot_ && !script_.RepeatsEot) return;
      atEot_ = true;
      ++eots_;
      Say({EOT}, at);
      return;
    }
    sent_.push_back(current_);
    Bytes block = XModemBlock(uint8_t(current_), file_, size_t(current_ - 1) * 128);
    if (current_ == script_.LostSoh && !lostDone_) {
      lostDone_ = true;
      block.erase(block.begin());
    }
    if (current_ == script_.EotRightBehind && !behindDone_) {
      behindDone_ = true;
      if (script_.DamagedToo) block[60] ^= 0x10;
      block.push_back(EOT);
      atEot_ = true;
      ++eots_;
    }
    SayPaced(block, at);
  }
  Bytes file_;
  Script script_;
  int current_ = 0;
  bool atEot_ = false, complete_ = false, noiseDone_ = false, lostDone_ = false, behindDone_ = false;
  int eots_ = 0;
  std::vector<int> sent_;
};

// Three full blocks; the last one's checksum is 0x04, and block 1 holds a 0x18 and a 0x04.
Bytes ThreeBlocksEndingInChecksumEot() {
  Bytes file = Pattern(384);
  uint8_t sum = 0;
  for (size_t i = 256; i < 383; ++i) sum = uint8_t(sum + file[i]);
  file[383] = uint8_t(0x04 - sum);
  return file;
}

ConfirmingSender::Script Confirms(void (*change)(ConfirmingSender::Script&)) {
  ConfirmingSender::Script s;
  change(s);
  return s;
}

// An EOT is the end only when the sender says it again after the NAK that answered it: then at
// once, without a second of waiting. Noise, a checksum 0x04 read while looking for a lost block
// start, an EOT left from an earlier transfer or one behind a damaged block never end the file.
TEST_F(Engine, EotIsTheEndOnlyWhenTheSenderSaysItAgainAfterANak) {
  struct Row {
    const char* Name;
    ConfirmingSender::Script Script;
    bool Complete;
    int LastBlockCopies;
    bool DataWhole = true;  // what the caller got, even where the end was never confirmed
  };
  const Row rows[] = {
      {"said again", {}, true, 1},
      {"said only once", Confirms([](auto& s) { s.RepeatsEot = false; }), false, 1},
      {"checksum 0x04 of a block whose SOH was lost", Confirms([](auto& s) { s.LostSoh = 3; }), true, 2},
      {"0x18 and 0x04 in a block whose SOH was lost", Confirms([](auto& s) { s.LostSoh = 1; }), true, 1},
      {"EOT right behind the intact last block", Confirms([](auto& s) { s.EotRightBehind = 3; }), true, 1},
      {"EOT right behind the damaged last block", Confirms([](auto& s) {
         s.EotRightBehind = 3;
         s.DamagedToo = true;
       }),
       false, 1, false},
      {"noise EOT, the next block 1.5 s later", Confirms([](auto& s) {
         s.NoiseEotAfter = 1;
         s.NoiseLead = 1500 * kMs;
       }),
       true, 1},
      {"an earlier transfer's EOT after the open, the sender started 3 s later", Confirms([](auto& s) {
         s.StaleEotAtOpen = true;
         s.DeafUntil = 3 * kSec;
       }),
       true, 1},
  };
  const Bytes file = ThreeBlocksEndingInChecksumEot();
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    ConfirmingSender& sender = Keep<ConfirmingSender>(file, r.Script);
    Attach(sender);
    XModemOpen(tdReceive, {0, false});
    const Bytes got = ReceiveAll();
    EXPECT_EQ(XModemStatus(), r.Complete ? tsEndOfFile : tsTimeout) << r.Name;
    EXPECT_EQ(got == file, r.DataWhole) << r.Name;
    if (r.Complete) {
      EXPECT_EQ(sender.Eots(), 2) << r.Name;
      const auto& toPc = Wire().ToPc;
      const auto lastEot = std::find_if(toPc.rbegin(), toPc.rend(), [](const auto& t) { return t.Byte == EOT; });
      EXPECT_LT(Now() - lastEot->At, 50 * kMs) << r.Name << ": the end is known at the second EOT";
    }
    XModemClose();
    EXPECT_EQ(sender.Complete(), r.Complete) << r.Name;
    EXPECT_EQ(sender.Copies(3), r.LastBlockCopies) << r.Name;
  }
}

// While a block start is awaited, a CAN ends the transfer when it comes twice, or alone in place
// of the block; one amid other bytes (noise, a block whose start was missed) is data.
TEST_F(Engine, CanWhileWaitingForABlockEndsTheTransferOnlyTwiceOrAlone) {
  struct Row {
    const char* Name;
    Bytes InPlaceOfBlock2;  // at the line's pace; block 2 follows a second later
    TTransferStatus Status;
  };
  const Row rows[] = {
      {"one CAN alone", {CAN}, tsRemoteAbort},
      {"two CANs after noise", {'x', 'y', CAN, CAN}, tsRemoteAbort},
      {"one CAN after noise", {'x', CAN}, tsEndOfFile},
      {"one CAN before noise", {CAN, 'x'}, tsEndOfFile},
  };
  const Bytes file = Pattern(256);
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    ScriptedPeer& peer = Keep<ScriptedPeer>();
    peer.OnByte = [&peer, bytes = r.InPlaceOfBlock2, file, acks = 0](uint8_t b, int64_t now) mutable {
      if (b == NAK && acks >= 2) peer.Say({EOT}, now);
      if (b == NAK && acks == 0) peer.Say(XModemBlock(1, file), now);
      if (b != ACK) return;
      if (++acks == 1) {
        for (size_t i = 0; i < bytes.size(); ++i) peer.Say({bytes[i]}, now + int64_t(i) * kCharacter);
        peer.Say(XModemBlock(2, file, 128), now + 1 * kSec);
      } else if (acks == 2) {
        peer.Say({EOT}, now);
      }
    };
    Attach(peer);
    XModemOpen(tdReceive, {0, false});
    const Bytes got = ReceiveAll();
    EXPECT_EQ(XModemStatus(), r.Status) << r.Name;
    if (r.Status == tsEndOfFile) {
      EXPECT_EQ(got, file) << r.Name;
    }
  }
}

// The bytes of a block whose start was lost, and then silence: the sender waits for an answer,
// and gets NAK when the window ends, not after all ten.
TEST_F(Engine, BlockWhoseStartWasMissedIsAskedForAtTheEndOfItsWindow) {
  const Bytes file = ThreeBlocksEndingInChecksumEot();
  ConfirmingSender& sender = Keep<ConfirmingSender>(file, Confirms([](auto& s) { s.LostSoh = 2; }));
  Attach(sender);
  XModemOpen(tdReceive, {0, false});
  EXPECT_EQ(ReceiveAll(), file);
  EXPECT_EQ(XModemStatus(), tsEndOfFile);
  EXPECT_EQ(sender.Copies(2), 2);
  const std::vector<int64_t> acks = Wire().PcTimesOf(ACK), naks = Wire().PcTimesOf(NAK);
  ASSERT_GE(naks.size(), 2u);
  EXPECT_LT(naks[1] - acks[0], 12 * kSec);
}

// Bytes left in the line's queue by an earlier run are dropped when the port opens: they neither
// end a receive nor cancel a send. A NAK among them stays for a send: a receiver started first
// has said it, and the send starts on it at once.
TEST_F(Engine, StaleBytesAtOpenAreDroppedButASendKeepsItsNak) {
  struct Row {
    const char* Name;
    uint8_t Direction;
    Bytes Stale;  // the first in the chip's register, the rest in the queue behind it
    bool Irq;
    TTransferStatus Status;
  };
  const Row rows[] = {
      {"EOT, receiving", tdReceive, {EOT, EOT}, false, tsNoSender},
      {"CAN, receiving", tdReceive, {CAN, CAN}, false, tsNoSender},
      {"NAK, receiving", tdReceive, {NAK, SOH}, false, tsNoSender},
      {"CAN, sending", tdSend, {CAN, CAN}, false, tsNoConnection},
      {"NAK in the register, sending", tdSend, {NAK, 'x'}, false, tsSending},
      {"NAK in the queue, sending", tdSend, {CAN, 'C', NAK, 'x'}, false, tsSending},
      {"NAK in the queue, sending with interrupts", tdSend, {CAN, NAK}, true, tsSending},
  };
  for (const Row& r : rows) {
    TearDown();
    SetUp();
    ScriptedPeer& peer = Keep<ScriptedPeer>();
    peer.Say(r.Stale);
    Attach(peer);
    clock_.Advance(10 * kMs);
    PortIn(0x3F8 + 5);  // the chip has looked at the line: the bytes have arrived
    XModemOpen(r.Direction, {0, r.Irq});
    EXPECT_EQ(XModemStatus(), r.Status) << r.Name;
    EXPECT_EQ(Wire().Given(), r.Stale.size()) << r.Name << ": the bytes were on the line";
    if (r.Status == tsSending) {
      EXPECT_LT(Now(), 20 * kMs) << r.Name << ": the send starts on the NAK that waited";
      uint8_t b = 0;
      EXPECT_FALSE(SerialReceiveByte(b)) << r.Name << ": nothing else is kept";
    }
    XModemClose();
  }
}

// A far end that only holds CTS off (DSR and DCD still on) has not gone: the send runs its
// windows out as before and ends with a line error.
TEST_F(Engine, CtsHeldOffIsNoHangUp) {
  struct HoldsCts : public ScriptedPeer {
    uint8_t ModemLines() const override { return Hold ? uint8_t(kLineDsr | kLineDcd) : kLineInputsPresent; }
    bool Hold = false;
  };
  HoldsCts& peer = Keep<HoldsCts>();
  peer.Say({NAK}, 100 * kMs);
  Attach(peer);
  XModemOpen(tdSend, {0, false});
  ASSERT_EQ(XModemStatus(), tsSending);
  peer.Hold = true;
  const int64_t begin = Now();
  SendAll(Pattern(129));
  EXPECT_EQ(XModemStatus(), tsLineError);
  EXPECT_NEAR(double(Now() - begin), 55.0 * kSec, 1.0 * kSec);
}

// The file is written out only after the EOT (it fits the buffer); the disk is full. The EOT
// is never acknowledged: the sender learns with two CANs that the file did not arrive.
TEST_F(Engine, WriteErrorAtTheEndIsAnsweredWithTwoCansNeverAnAck) {
  const Bytes file = Pattern(300);
  NotepadCore& notepad = Keep<NotepadCore>(NotepadSendingConfig(file));
  Attach(notepad);
  DosFile out;
  ASSERT_EQ(DosCreate(out, "/dev/full"), 0);
  XModemOpen(tdReceive, {0, false});
  uint8_t b = 0;
  while (XModemReceiveByte(b)) FileWrite(out, b);
  ASSERT_EQ(XModemStatus(), tsEndOfFile);
  const size_t before = Wire().FromPc.size();
  try {
    FileFlush(out);
    FAIL() << "no stop";
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.Code, 101);
  }
  const Bytes wire = Wire().PcBytes();
  EXPECT_EQ(Bytes(wire.begin() + long(before), wire.end()), (Bytes{CAN, CAN}));
  EXPECT_EQ(notepad.Outcome(), NotepadOutcome::Cancelled);
  EXPECT_EQ(XModemStatus(), tsNoConnection);
}

}  // namespace
