// The emulated PC below the driver: the 8250's registers and interrupt sources, the 8259, the
// delivery of interrupts at platform calls, and the BIOS data area.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/core/host.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "scripted_peer.h"

namespace {

// Drives an emulated serial chip and interrupt controller through the same port reads and writes a
// driver would use, with a scripted peer at the far end of the wire. Platform calls move the
// emulation on: a waiting byte enters the chip, its interrupt reaches the controller, and a
// handler runs. The emulated machine is shared state behind free functions, so the fixture resets
// it around each test. The controller tests work on a Pic of their own instead, where single input
// edges and commands can be set without the chip.
constexpr uint16_t kCom1 = 0x3F8;

class EmulatedPc : public ::testing::Test {
 protected:
  // Variables set in the shell that runs the tests must not choose the ports, so they go before
  // the reset. The peer sits on port 0, the one at kCom1.
  void SetUp() override {
    for (const char* v : {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(v);
    PcReset();
    SetTime(&clock_);
    PcAttachPeer(0, &peer_);
  }
  // Runs while clock_ and peer_ still exist, so the shared emulation can be reset before the
  // objects whose addresses it was given are destroyed.
  void TearDown() override {
    PcReset();
    SetTime(nullptr);
  }
  // The read is a platform call too and can let the next byte in before the register is looked at,
  // so the order and number of reads matter in these tests.
  static uint8_t In(uint8_t reg) { return PortIn(uint16_t(kCom1 + reg)); }
  static void Out(uint8_t reg, uint8_t v) { PortOut(uint16_t(kCom1 + reg), v); }

  SimulatedTime clock_;
  ScriptedPeer peer_;
};

// Interrupt handlers that note what they saw.
std::vector<std::string> handlerNotes;
void NotingHandler() {
  // Tests compare with the plain "entered", so a handler run with the interrupt flag still set
  // shows up as a different note.
  handlerNotes.push_back(PcInterruptsEnabled() ? "entered with the flag set" : "entered");
  PlatformCall();  // a platform call inside a handler must not deliver again
  while (!(PortIn(kCom1 + kUartIir) & kIirNonePending)) PortIn(kCom1 + kUartRbrThr);
  PortOut(kPcPicCommandPort, kPicNonSpecificEoi);
}

TEST_F(EmulatedPc, PowerOnValuesAreWhatABiosLeaves) {
  EXPECT_EQ(In(kUartLcr), 0x03);
  EXPECT_EQ(In(kUartMcr), 0x00);
  EXPECT_EQ(In(kUartIer), 0x00);
  EXPECT_EQ(In(kUartIir), kIirNonePending);
  EXPECT_EQ(In(kUartLsr), kLsrThrEmpty | kLsrTxEmpty);
  // 0x83 is the 0x03 from before plus the divisor access bit, which turns registers 0 and 1 into
  // the divisor's low and high byte. 12 gives 115200 / 12 = 9600 baud.
  Out(kUartLcr, 0x83);
  EXPECT_EQ(In(kUartRbrThr), 12);
  EXPECT_EQ(In(kUartIer), 0);
  EXPECT_EQ(PortIn(kPcPicMaskPort), kPicPowerOnMask);
  EXPECT_TRUE(PcInterruptsEnabled());
}

TEST_F(EmulatedPc, InterruptSourcesInPriorityOrderEachClearedByItsOwnRead) {
  peer_.Say({'q'}, 0, kLineFraming);
  PlatformCall();  // the byte arrives
  peer_.Lines = kLineDsr | kLineDcd;  // CTS drops
  PlatformCall();
  // Enabled after the events, so four sources are pending at once and the identification has to
  // choose; the reads below then take away one cause at a time and uncover the next.
  Out(kUartIer, kIerReceivedData | kIerThrEmpty | kIerLineStatus | kIerModemStatus);

  EXPECT_EQ(In(kUartIir), kIirLineStatus);
  EXPECT_EQ(In(kUartLsr) & (kLsrFraming | kLsrDataReady), kLsrFraming | kLsrDataReady);
  EXPECT_EQ(In(kUartIir), kIirReceivedData);
  EXPECT_EQ(In(kUartRbrThr), 'q');
  EXPECT_EQ(In(kUartIir), kIirThrEmpty);
  EXPECT_EQ(In(kUartIir), kIirModemStatus) << "reading the identification cleared THRE";
  // The delta bit records the change of CTS, while the plain bits show the lines as they are now,
  // with CTS off.
  EXPECT_EQ(In(kUartMsr), kMsrDeltaCts | kLineDsr | kLineDcd);
  EXPECT_EQ(In(kUartIir), kIirNonePending);
  EXPECT_EQ(In(kUartMsr), kLineDsr | kLineDcd) << "deltas clear on read";
}

TEST_F(EmulatedPc, ByteTakenOnlyIntoAnEmptyReceiveRegisterOnePerPlatformCall) {
  for (uint8_t b : {1, 2, 3}) peer_.Say({b});
  // More calls than bytes, with no read in between: the first byte fills the register and the
  // other two stay with the peer.
  for (int i = 0; i < 5; ++i) PlatformCall();
  EXPECT_EQ(In(kUartLsr) & (kLsrDataReady | kLsrOverrun), kLsrDataReady) << "no overrun, the rest waits";
  EXPECT_EQ(In(kUartRbrThr), 1);
  EXPECT_EQ(In(kUartLsr) & kLsrDataReady, kLsrDataReady) << "the next came with the LSR read's platform call";
  EXPECT_EQ(In(kUartRbrThr), 2);
  // No line status read comes before this one, so byte 3 enters with the platform call of this
  // very read, after the read above emptied the register.
  EXPECT_EQ(In(kUartRbrThr), 3);
}

TEST_F(EmulatedPc, LoopbackTurnsTheChipOnItself) {
  Out(kUartMcr, kMcrLoop | kMcrRts | kMcrOut1);
  // Loopback feeds RTS back as CTS and OUT1 as RI. The mask drops the delta bits, which the change
  // may have set.
  EXPECT_EQ(In(kUartMsr) & kLineModemInputs, kLineCts | kLineRi);
  Out(kUartRbrThr, 0x5A);
  EXPECT_EQ(In(kUartLsr) & kLsrDataReady, kLsrDataReady);
  EXPECT_EQ(In(kUartRbrThr), 0x5A);
  Out(kUartRbrThr, 1);
  Out(kUartRbrThr, 2);
  EXPECT_EQ(In(kUartLsr) & kLsrOverrun, kLsrOverrun);
  EXPECT_TRUE(peer_.FromPc.empty()) << "nothing reaches the wire in loopback";
}

// A byte that finds the receive register still full overruns it: the newer byte is the one
// kept, the overrun is a line status interrupt ahead of the data, and reading the line status
// clears it while the byte stays ready.
TEST_F(EmulatedPc, AnOverrunKeepsTheNewerByteAndShowsUntilTheLineStatusIsRead) {
  Out(kUartMcr, kMcrLoop);
  // The transmitter's own source stays disabled, otherwise its empty register could show in the
  // identification once the data is read.
  Out(kUartIer, kIerReceivedData | kIerLineStatus);
  Out(kUartRbrThr, 1);
  EXPECT_EQ(In(kUartIir), kIirReceivedData) << "the first byte alone is no overrun";
  Out(kUartRbrThr, 2);
  EXPECT_EQ(In(kUartIir), kIirLineStatus);
  EXPECT_EQ(In(kUartLsr) & (kLsrOverrun | kLsrDataReady), kLsrOverrun | kLsrDataReady);
  EXPECT_EQ(In(kUartLsr) & (kLsrOverrun | kLsrDataReady), kLsrDataReady) << "read once, the overrun is gone";
  EXPECT_EQ(In(kUartIir), kIirReceivedData);
  EXPECT_EQ(In(kUartRbrThr), 2) << "the newer byte took the register";
  Out(kUartRbrThr, 3);
  EXPECT_EQ(In(kUartLsr) & (kLsrOverrun | kLsrDataReady), kLsrDataReady) << "a byte into an emptied register";
  EXPECT_EQ(In(kUartRbrThr), 3);
}

TEST_F(EmulatedPc, ControllerEndsInterruptsSpecificallyAndNonSpecifically) {
  struct Case {
    const char* Name;
    uint8_t InService;
    uint8_t Command;
    uint8_t After;
  };
  const Case cases[] = {
      {"non-specific ends the highest priority", 0x18, kPicNonSpecificEoi, 0x10},
      {"specific for line 4", 0x18, kPicSpecificEoi | 4, 0x08},
      {"specific for line 3", 0x18, kPicSpecificEoi | 3, 0x10},
      {"specific for a line not in service", 0x10, kPicSpecificEoi | 3, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Pic pic;
    PicPowerOn(pic);
    PicWrite(pic, 1, 0x00);
    for (int line = 7; line >= 0; --line) {  // lowest priority first, so each nests
      if (!(c.InService & (1 << line))) continue;
      PicSetInput(pic, line, true);
      ASSERT_EQ(PicPendingLine(pic), line);
      PicAcknowledge(pic);
    }
    ASSERT_EQ(pic.Isr, c.InService);
    PicWrite(pic, 0, c.Command);
    EXPECT_EQ(pic.Isr, c.After);
    // Selects the in-service register for reads at address 0; after power-on such a read gives the
    // request register.
    PicWrite(pic, 0, kPicOcw3 | kPicReadIsr);
    EXPECT_EQ(PicRead(pic, 0), c.After);
  }
}

TEST_F(EmulatedPc, ControllerHoldsMaskedAndLowerPriorityRequests) {
  Pic pic;
  PicPowerOn(pic);
  PicSetInput(pic, 4, true);
  EXPECT_EQ(PicPendingLine(pic), -1) << "IRQ4 is masked at power-on";
  PicWrite(pic, 1, 0x00);
  EXPECT_EQ(PicPendingLine(pic), 4) << "the request was latched while masked";
  // The vector is the PC's base 8 plus the line: 8 + 4 = 0x0C.
  EXPECT_EQ(PicAcknowledge(pic), 0x0C);
  PicSetInput(pic, 4, false);
  PicSetInput(pic, 4, true);
  PicSetInput(pic, 5, true);
  EXPECT_EQ(PicPendingLine(pic), -1) << "line 4 in service holds 4 and 5";
  PicSetInput(pic, 3, true);
  EXPECT_EQ(PicPendingLine(pic), 3) << "but not the higher-priority line 3";
}

// A controller with every line unmasked whose line 4 rose, was taken, and fell again.
Pic PicWithLine4Taken() {
  Pic pic;
  PicPowerOn(pic);
  PicWrite(pic, 1, 0x00);
  PicSetInput(pic, 4, true);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns a Pic.
  EXPECT_EQ(PicAcknowledge(pic), 0x0C);
  PicSetInput(pic, 4, false);
  return pic;
}

// A line in service holds a new request of its own until its end of interrupt, which then
// gives that request, not one of a lower priority that came meanwhile.
TEST_F(EmulatedPc, ControllerNeverNestsALineInItself) {
  Pic pic = PicWithLine4Taken();
  PicSetInput(pic, 4, true);
  PicSetInput(pic, 6, true);
  EXPECT_EQ(PicPendingLine(pic), -1) << "line 4 again while it is in service";
  EXPECT_EQ(PicRead(pic, 0), 0x50) << "both requests are latched";
  PicWrite(pic, 0, kPicNonSpecificEoi);
  EXPECT_EQ(PicPendingLine(pic), 4) << "the held request of line 4 comes first";
  EXPECT_EQ(PicAcknowledge(pic), 0x0C);
  EXPECT_EQ(PicPendingLine(pic), -1) << "and holds line 6 in its turn";
  PicWrite(pic, 0, kPicSpecificEoi | 4);
  EXPECT_EQ(PicPendingLine(pic), 6);
}

// An input that falls before its request is taken withdraws the request, masked or not; one
// already taken stays in service until its end of interrupt.
TEST_F(EmulatedPc, AFallingInputWithdrawsARequestNotYetTaken) {
  for (const bool masked : {true, false}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    Pic pic;
    PicPowerOn(pic);
    if (!masked) PicWrite(pic, 1, 0x00);
    PicSetInput(pic, 4, true);
    EXPECT_EQ(PicRead(pic, 0), 0x10) << "the rising edge latched a request";
    EXPECT_EQ(PicPendingLine(pic), masked ? -1 : 4);
    PicSetInput(pic, 4, false);
    // Unmasking in the masked case shows that the request is really gone and was not just hidden
    // by the mask.
    PicWrite(pic, 1, 0x00);
    EXPECT_EQ(PicRead(pic, 0), 0x00) << "the request register is empty again";
    EXPECT_EQ(PicPendingLine(pic), -1);
  }
  Pic pic = PicWithLine4Taken();
  PicWrite(pic, 0, kPicOcw3 | kPicReadIsr);
  EXPECT_EQ(PicRead(pic, 0), 0x10) << "taken: in service whatever the input does";
}

TEST_F(EmulatedPc, InterruptsComeAtPlatformCallsOnlyWhileAllowedAndNeverNested) {
  // The notes are a global that outlives a test, so the counts below need an empty start.
  handlerNotes.clear();
  SetIntVec(0x0C, NotingHandler);
  PortOut(kPcPicMaskPort, 0xA8);
  Out(kUartIer, kIerReceivedData);
  peer_.Say({'a'});
  PlatformCall();
  EXPECT_TRUE(handlerNotes.empty()) << "OUT2 is off: the chip's output does not reach the bus";

  // No PlatformCall follows: the port write itself delivers the interrupt for the byte that was
  // already waiting in the chip.
  Out(kUartMcr, kMcrOut2);
  EXPECT_EQ(handlerNotes, std::vector<std::string>{"entered"});

  DisableInterrupts();
  peer_.Say({'b'});
  for (int i = 0; i < 3; ++i) PlatformCall();
  EXPECT_EQ(handlerNotes.size(), 1u) << "nothing while the flag is clear";
  EnableInterrupts();
  EXPECT_EQ(handlerNotes.size(), 2u) << "delivered as the flag comes back";
  // The flag was clear inside the handler and must be set again once it has returned.
  EXPECT_TRUE(PcInterruptsEnabled());

  PortOut(kPcPicMaskPort, 0xB8);
  peer_.Say({'c'});
  for (int i = 0; i < 3; ++i) PlatformCall();
  EXPECT_EQ(handlerNotes.size(), 2u) << "nothing while the controller masks the line";
}

// No vector is installed here, so the handler in place after the reset has to read both bytes and
// send the end of interrupt.
TEST_F(EmulatedPc, DefaultVectorServesTheChipAndEndsTheInterrupt) {
  PortOut(kPcPicMaskPort, 0xA8);
  Out(kUartIer, kIerReceivedData);
  Out(kUartMcr, kMcrOut2);
  peer_.Say({'a'});
  peer_.Say({'b'});
  for (int i = 0; i < 4; ++i) PlatformCall();
  EXPECT_EQ(PcPic().Isr, 0);
  EXPECT_EQ(In(kUartIir), kIirNonePending);
}

TEST_F(EmulatedPc, BiosDataAreaListsPresentPortsAndKeyboardFlags) {
  ScriptedPeer other;
  // Port 2 is the third of the four words, at offset 4, since each word takes two bytes. Absent
  // ports read 0 there.
  PcAttachPeer(2, &other);
  testing::internal::CaptureStderr();
  EXPECT_EQ(BiosDataWord(0), 0x3F8);
  EXPECT_EQ(BiosDataWord(2), 0);
  EXPECT_EQ(BiosDataWord(4), 0x3E8);
  EXPECT_EQ(BiosDataWord(6), 0);
  // The high byte of 0x3F8, as the words are stored low byte first.
  EXPECT_EQ(BiosDataByte(1), 0x03);
  testing::internal::GetCapturedStderr();
  // The peer is a local variable, so it is detached before it goes out of scope.
  PcAttachPeer(2, nullptr);
  EXPECT_EQ(BiosDataWord(4), 0) << "detached again";
  EXPECT_EQ(PortIn(0x3E8 + kUartLcr), 0xFF) << "an absent port reads the floating bus";

  // An upper-case letter implies a held shift key, shown as bit 1 (left shift); the lower-case one
  // clears it again.
  NoteKeyRead('A');
  EXPECT_EQ(BiosDataByte(kBiosKeyboardFlags), 0x02);
  NoteKeyRead('a');
  EXPECT_EQ(BiosDataByte(kBiosKeyboardFlags), 0x00);
}

TEST_F(EmulatedPc, LineLearnsFrameAndModemLinesFromTheChip) {
  // A line that accepts whatever it is told and delivers no input, keeping the settings in the
  // order they came.
  struct Recorder : LineBackend {
    bool CanSend() override { return true; }
    void Send(uint8_t) override {}
    bool OutputDrained() override { return true; }
    bool Take(uint8_t&, uint8_t&) override { return false; }
    LineResult SetParameters(const LineParameters& p) override {
      Frames.push_back(p);
      return LineResult::Ok;
    }
    LineResult SetModemControl(bool dtr, bool rts) override {
      Controls.push_back({dtr, rts});
      return LineResult::Ok;
    }
    LineResult GetModemStatus(uint8_t&) override { return LineResult::NotSupported; }
    bool HungUp() override { return false; }
    std::vector<LineParameters> Frames;
    std::vector<std::pair<bool, bool>> Controls;
  };
  auto owned = std::make_unique<Recorder>();
  // Ownership moves to the port on the next line; this pointer stays good for looking at the
  // records as long as the port keeps the line.
  Recorder* line = owned.get();
  PcAttachLine(0, std::move(owned));
  // Attaching reports the chip's current frame at once, so later counts start from 1.
  ASSERT_EQ(line->Frames.size(), 1u);
  EXPECT_EQ(line->Frames[0].Baud, 9600u);

  // Programming the divisor tells the line nothing until the access bit is cleared.
  Out(kUartLcr, kLcrDlab);
  Out(kUartRbrThr, 0x60);
  // With the access bit set this is the divisor's high byte, not the interrupt enables. 0x0060 is
  // 96, and 115200 / 96 = 1200 baud.
  Out(kUartIer, 0x00);
  EXPECT_EQ(line->Frames.size(), 1u);
  // 0x1A has the access bit clear, so the new divisor and the new frame reach the line together in
  // one report.
  Out(kUartLcr, 0x1A);  // 7 data bits, even parity, 1 stop bit
  ASSERT_EQ(line->Frames.size(), 2u);
  EXPECT_EQ(line->Frames[1].Baud, 1200u);
  EXPECT_EQ(line->Frames[1].DataBits, 7);
  EXPECT_EQ(line->Frames[1].Parity, LineParity::Even);
  EXPECT_EQ(line->Frames[1].StopBits, 1);
  Out(kUartLcr, 0x1A | kLcrBreak);
  ASSERT_EQ(line->Frames.size(), 3u);
  EXPECT_TRUE(line->Frames[2].Break);

  // Drops whatever attaching may have recorded, so the list holds just the four writes below, of
  // which the OUT2 one adds no entry.
  line->Controls.clear();
  Out(kUartMcr, kMcrDtr);
  Out(kUartMcr, kMcrDtr | kMcrOut2);  // OUT2 is no modem line
  Out(kUartMcr, kMcrDtr | kMcrRts);
  Out(kUartMcr, kMcrDtr | kMcrRts | kMcrLoop);  // loopback holds the outputs off
  EXPECT_EQ(line->Controls, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, false}}));
  // DTR comes back as DSR and RTS as CTS, although the line itself was just told that both are
  // off.
  EXPECT_EQ(In(kUartMsr) & kLineModemInputs, kLineCts | kLineDsr) << "looped back";
}

}  // namespace
