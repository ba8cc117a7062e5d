// SERIAL at register level, on the emulated PC with a scripted peer on the line and the
// simulated clock: the order of every port access, what the chip holds afterwards, the ring.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "serial/serial.h"
#include "scripted_peer.h"
#include "support.h"

namespace {

using Log = std::vector<std::string>;

// `count` bytes counting up from `first`.
ScriptedPeer::Bytes CountingRun(int count, int first) {
  ScriptedPeer::Bytes bytes;
  // The cast wraps at 256, so a run may pass 255: CountingRun(3, 254) gives 254, 255, 0.
  for (int i = 0; i < count; ++i) bytes.push_back(uint8_t(first + i));
  return bytes;
}

// A wire that never takes a byte: the holding register stays full.
class StuckLine : public LineBackend {
 public:
  bool CanSend() override { return false; }
  void Send(uint8_t) override {}
  bool OutputDrained() override { return false; }
  bool Take(uint8_t&, uint8_t&) override { return false; }
  LineResult SetParameters(const LineParameters&) override { return LineResult::NotSupported; }
  LineResult SetModemControl(bool, bool) override { return LineResult::NotSupported; }
  LineResult GetModemStatus(uint8_t&) override { return LineResult::NotSupported; }
  bool HungUp() override { return false; }
};

// Never meant to run: its address stands for the handler that another program had installed, so
// that a comparison shows whether the vector came back.
void FoundHandler() {}

class SerialDriver : public ::testing::Test {
 protected:
  // Each test starts on a machine as after power-on, with the driver initialised and no port open.
  void SetUp() override {
    // A variable left in the caller's shell would bind a port to a real device, and the cases that
    // need an absent COM2 would find one.
    for (const char* v : {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(v);
    PcReset();
    SetTime(&clock_);
    SerialInit();
  }
  void TearDown() override {
    // The close comes first because it still needs the chip and the simulated clock for its 100 ms
    // pause. Tests that left no port open lose nothing, since such a close does nothing.
    SerialClose();
    PcReset();
    SetTime(nullptr);
  }

  // Runs `action` and returns the text of each port access, vector change and interrupt flag
  // change it made, in order. An empty log thus proves that the hardware was left alone. Set-up
  // done outside the action stays out of the log.
  Log Logged(const std::function<void()>& action) {
    PcClearAccessLog();
    PcLogAccesses(true);
    action();
    PcLogAccesses(false);
    Log texts;
    for (const PcAccess& a : PcAccessLog()) texts.push_back(PcAccessText(a));
    return texts;
  }

  // Lets the emulated machine run on, so that waiting bytes reach the chip and raise their
  // interrupts. The tests make more calls than there are bytes to deliver.
  static void Pump(int calls) {
    for (int i = 0; i < calls; ++i) PlatformCall();
  }

  // Looks at the chip's state directly instead of through PortIn, so it adds no access of its own.
  static uint8_t Mcr(uint8_t port) { return PcUart(port)->Mcr; }

  // Puts a chip into a state that no BIOS leaves, so that restoring it shows.
  static void ProgramFoundState(uint16_t base, uint8_t divisorLow, uint8_t divisorHigh, uint8_t lcr,
                                uint8_t scratch, uint8_t ier, uint8_t mcr) {
    // Bit 7 of the line control register turns base and base + 1 into the divisor latch. `lcr`
    // must have that bit clear: writing it switches back, and only then does the write to base + 1
    // below reach the interrupt enable register.
    PortOut(uint16_t(base + 3), 0x80);
    PortOut(base, divisorLow);
    PortOut(uint16_t(base + 1), divisorHigh);
    PortOut(uint16_t(base + 3), lcr);
    PortOut(uint16_t(base + 7), scratch);
    PortOut(uint16_t(base + 1), ier);
    PortOut(uint16_t(base + 4), mcr);
  }

  // Turns a Halt into a HaltCaught exception, so that a test can look at the machine after the
  // program's end.
  HaltCatcher halt_;
  SimulatedTime clock_;
  ScriptedPeer peer_;
};

// The logs are compared whole, so an added, missing or swapped access fails. Divisor 18 hex is 24,
// and 115200 / 24 = 4800 baud; the close puts back the 0C hex (12, or 9600 baud) that it found.
TEST_F(SerialDriver, OpenAndCloseTouchTheHardwareInTheirOrder) {
  struct Case {
    const char* Name;
    uint8_t Port;
    bool Irq;
    uint8_t FoundMask;
    Log Open;
    Log Close;
  };
  // IRQ3 is bit 3 of the interrupt mask: A0 becomes A8 while the vector is being changed, and A0
  // again once the handler is in place. The vector number is 8 + 3 = 0B hex. The last value
  // written to the modem control register, 0B hex, is DTR (1) + RTS (2) + OUT2 (8).
  const Case cases[] = {
      {"COM1 polled",
       0,
       false,
       kPicPowerOnMask,
       {"bios 00",
        "in 3FC 00", "in 3FB 03", "in 3F9 00", "in 3FF 00",                          // saved registers
        "out 3F9 00",                                                               // interrupts off
        "out 3FB 80", "in 3F8 0C", "in 3F9 00", "out 3F8 18", "out 3F9 00", "out 3FB 03",  // 4800 8N1
        "out 3FC 00",                                                               // DTR, RTS, OUT2 off
        "out 3F9 00",                                                               // enable: none
        "cli", "in 3F8 00", "sti",                                                  // flush
        "out 3FC 01"},                                                              // DTR on
       {"in 3FD 60",                                                                // nothing left
        "out 3FC 00",
        "out 3FB 80", "out 3F8 0C", "out 3F9 00", "out 3FB 03", "out 3FF 00",       // latch, LCR, scratch
        "out 3F9 00", "out 3FC 00",                                                 // after 100 ms
        "in 3F8 00"}},
      {"COM2 interrupt-driven",
       1,
       true,
       0xA0,
       {"bios 02",
        "in 2FC 00", "in 2FB 03", "in 2F9 00", "in 2FF 00",
        "out 2F9 00",
        "out 2FB 80", "in 2F8 0C", "in 2F9 00", "out 2F8 18", "out 2F9 00", "out 2FB 03",
        "cli", "in 021 A0", "in 021 A0", "out 021 A8", "sti", "getvec 0B",         // IRQ3 masked, vector saved
        "out 2FC 00",
        "out 2F9 01",                                                               // received data
        "cli", "in 2F8 00", "sti",                                                  // flush
        "in 2F8 00", "setvec 0B", "cli", "in 2F8 00", "sti",                        // install, flush again
        "in 021 A8", "out 021 A0",                                                  // IRQ3 unmasked
        "out 2FC 0B"},                                                              // DTR, RTS, OUT2: last
       {"in 2FD 60",
        "cli", "in 021 A0", "out 021 A8", "out 2F9 00", "setvec 0B", "in 021 A8", "out 021 A0", "sti",
        "out 2FC 00",
        "out 2FB 80", "out 2F8 0C", "out 2F9 00", "out 2FB 03", "out 2FF 00",
        "out 2F9 00", "out 2FC 00",
        "in 2F8 00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PcReset();
    PcAttachPeer(c.Port, &peer_);
    // Written before the logging starts, so this access is not part of the expected lists.
    PortOut(kPcPicMaskPort, c.FoundMask);
    bool opened = false;
    EXPECT_EQ(Logged([&] { opened = SerialOpen({c.Port, c.Irq}); }), c.Open);
    EXPECT_TRUE(opened);
    const int64_t before = clock_.NowMicros();
    EXPECT_EQ(Logged([] { SerialClose(); }), c.Close);
    // The close pauses before it restores the interrupt enable and modem control registers; on the
    // simulated clock those 100 ms cost no real time.
    EXPECT_GE(clock_.NowMicros() - before, 100000);
  }
}

// COM3 and COM4 are refused with interrupts before even the BIOS word is read; an absent port is
// refused after that one read.
TEST_F(SerialDriver, RefusalsTouchNoRegister) {
  struct Case {
    const char* Name;
    uint8_t Port;
    bool Irq;
    bool Attached;
    Log Expected;  // the BIOS word is read only where the port number may be used
  };
  const Case cases[] = {
      {"COM3 with interrupts", 2, true, true, {}},
      {"COM4 with interrupts", 3, true, true, {}},
      {"a port number past COM4 with interrupts", 4, true, true, {}},
      {"COM2 whose BIOS word is 0", 1, false, false, {"bios 02"}},
      {"COM1 with interrupts whose BIOS word is 0", 0, true, false, {"bios 00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PcReset();
    // Port 4 lies past the last chip, so there is nothing to attach a peer to.
    if (c.Attached && c.Port < 4) PcAttachPeer(c.Port, &peer_);
    bool opened = true;
    // A refusal may explain itself on standard error; the text is dropped here, as another test
    // checks the wording.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Logged([&] { opened = SerialOpen({c.Port, c.Irq}); }), c.Expected);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    // The same port opens without interrupts, which shows that the interrupt request was the
    // reason for the refusal and that the refusal did not leave the driver marked as open.
    if (c.Attached && c.Port < 4) {
      EXPECT_TRUE(SerialOpen({c.Port, false})) << "the same port polled";
      SerialClose();
    }
  }
}

TEST_F(SerialDriver, ASecondOpenAndACloseWithoutOpenChangeNothing) {
  PcAttachPeer(0, &peer_);
  PcAttachPeer(1, &peer_);
  EXPECT_EQ(Logged([] { SerialClose(); }), Log{});
  ASSERT_TRUE(SerialOpen({0, true}));
  // Neither the port already open nor a free one can be opened now: the driver serves one port at
  // a time, and the refused call must not disturb it.
  for (uint8_t port : {0, 1}) {
    bool opened = true;
    EXPECT_EQ(Logged([&] { opened = SerialOpen({port, false}); }), Log{});
    EXPECT_FALSE(opened);
  }
  // DTR, RTS and OUT2 are still on (1 + 2 + 8) and the handler is still installed, so reception
  // goes on.
  EXPECT_EQ(Mcr(0), 0x0B);
  EXPECT_EQ(GetIntVec(0x0C), SerialInterrupt);
  SerialClose();
  EXPECT_EQ(Logged([] { SerialClose(); }), Log{});
}

TEST_F(SerialDriver, CloseLeavesChipVectorAndMaskBitAsFound) {
  struct Case {
    const char* Name;
    uint8_t Port;
    bool Irq;
    uint8_t FoundMask;
    uint8_t OtherBitSetMeanwhile;  // another driver masks its line while the port is open
    uint8_t MaskAfter;
  };
  const Case cases[] = {
      {"COM1 interrupt-driven, line masked before", 0, true, 0xB8, 0x02, 0xBA},
      {"COM2 interrupt-driven, line enabled before", 1, true, 0x00, 0x40, 0x40},
      {"COM3 polled", 2, false, 0x21, 0x00, 0x21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PcReset();
    PcAttachPeer(c.Port, &peer_);
    // The BIOS data area starts with one word for each port, so COM2's base address is at offset
    // 2. The peer must be attached first, since an absent port has 0 there.
    const uint16_t base = BiosDataWord(uint16_t(2 * c.Port));
    // COM1 and COM3 use IRQ4, vector 8 + 4 = 0C hex; COM2 uses IRQ3, vector 0B hex. For the polled
    // COM3 the vector is only checked for staying untouched.
    const uint8_t vector = c.Port % 2 == 0 ? 0x0C : 0x0B;
    // Every value differs from what the driver programs: divisor 0180 hex is 384 against 24, and
    // line control 1A hex against 03. A register that was not restored therefore shows.
    ProgramFoundState(base, 0x80, 0x01, 0x1A, 0xA5, 0x05, 0x03);
    PortOut(kPcPicMaskPort, c.FoundMask);
    SetIntVec(vector, FoundHandler);

    ASSERT_TRUE(SerialOpen({c.Port, c.Irq}));
    EXPECT_EQ(UartDivisor(*PcUart(c.Port)), 24);
    EXPECT_EQ(PcUart(c.Port)->Lcr, 0x03);
    EXPECT_EQ(GetIntVec(vector), c.Irq ? SerialInterrupt : FoundHandler);
    // Close may put back its own bit only, not the whole mask it found. In the first case B8
    // becomes A8 on open, AA with the other driver's bit, and BA once bit 4 is set again; writing
    // back B8 would enable the other driver's line.
    PortOut(kPcPicMaskPort, uint8_t(PortIn(kPcPicMaskPort) | c.OtherBitSetMeanwhile));
    SerialClose();

    const Uart& chip = *PcUart(c.Port);
    EXPECT_EQ(UartDivisor(chip), 0x0180);
    EXPECT_EQ(chip.Lcr, 0x1A);
    EXPECT_EQ(chip.Scr, 0xA5);
    EXPECT_EQ(chip.Ier, 0x05);
    EXPECT_EQ(chip.Mcr, 0x03);
    EXPECT_EQ(GetIntVec(vector), FoundHandler);
    EXPECT_EQ(PcPic().Imr, c.MaskAfter);
  }
}

// Without interrupts a port number past COM4 ends the program, whereas the same number with
// interrupts is merely refused.
TEST_F(SerialDriver, PortNumberPastCom4EndsTheProgramWithCode99) {
  PcAttachPeer(0, &peer_);
  for (uint8_t port : {4, 255}) {
    // The previous round has already been through a Halt, so the halt state and the driver are set
    // up anew before the next one.
    ResetHaltStateForTests();
    SerialInit();
    try {
      SerialOpen({port, false});
      // Reached only if no exception came. The cast makes the port print as a number rather than
      // as a character.
      ADD_FAILURE() << "SerialOpen returned for port " << int(port);
    } catch (const HaltCaught& h) {
      EXPECT_EQ(h.Code, 99);
    }
  }
}

TEST_F(SerialDriver, ProgramEndClosesAnOpenPort) {
  PcAttachPeer(0, &peer_);
  PortOut(kPcPicMaskPort, 0xB8);
  ASSERT_TRUE(SerialOpen({0, true}));
  // Bit 4 (IRQ4) is cleared by the open: B8 becomes A8.
  ASSERT_EQ(PcPic().Imr, 0xA8);
  try {
    // Nothing here calls SerialClose, so whatever is restored below is the work of the program's
    // exit procedures.
    Halt(3);
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.Code, 3);
  }
  EXPECT_EQ(Mcr(0), 0x00);
  EXPECT_EQ(UartDivisor(*PcUart(0)), 12);
  EXPECT_NE(GetIntVec(0x0C), SerialInterrupt);
  EXPECT_EQ(PcPic().Imr, 0xB8);
  EXPECT_EQ(Logged([] { SerialClose(); }), Log{}) << "closed once only";
}

TEST_F(SerialDriver, PolledModeRaisesRtsOnlyWhileAsking) {
  PcAttachPeer(0, &peer_);
  ASSERT_TRUE(SerialOpen({0, false}));
  EXPECT_EQ(Mcr(0), 0x01);

  uint8_t b = 0;
  int statusReads = 0;
  // With nothing on the line the call gives up after ten reads of the status register instead of
  // waiting.
  const Log asked = Logged([&] { EXPECT_FALSE(SerialReceiveByte(b)); });
  // rfind with position 0 tests for a prefix, and a match adds 1.
  for (const std::string& a : asked) statusReads += a.rfind("in 3FD", 0) == 0;
  EXPECT_EQ(statusReads, 10);
  // RTS stays on after a fruitless call, so the peer may still answer before the next one. Only a
  // received byte turns it off, as the next steps show.
  EXPECT_EQ(Mcr(0), 0x03);

  peer_.Say({'x'});
  ASSERT_TRUE(SerialReceiveByte(b));
  EXPECT_EQ(b, 'x');
  EXPECT_EQ(Mcr(0), 0x01);
  EXPECT_EQ(peer_.RtsChanges.back().RtsOn, false);
}

TEST_F(SerialDriver, InterruptRingHolds200InOrderAndWorksRts) {
  PcAttachPeer(0, &peer_);
  ASSERT_TRUE(SerialOpen({0, true}));
  // One byte more than the ring holds, with the values 0 to 200.
  peer_.Say(CountingRun(201, 0));
  Pump(400);
  // The peer goes on sending after RTS has gone off, and the handler still takes the last byte
  // from the chip though it has no room for it.
  EXPECT_EQ(peer_.Given(), 201u);

  // RTS went off when the handler found 190 bytes held, that is while it took the 191st.
  ASSERT_GE(peer_.RtsChanges.size(), 2u);
  EXPECT_EQ(peer_.RtsChanges.back().RtsOn, false);
  EXPECT_EQ(peer_.RtsChanges.back().Given, 191u);

  for (int i = 0; i < 200; ++i) {
    uint8_t b = 0;
    ASSERT_TRUE(SerialReceiveByte(b)) << i;
    EXPECT_EQ(b, uint8_t(i));
    const bool rtsOn = (Mcr(0) & kMcrRts) != 0;
    // RTS comes back at 179 bytes held, well below the 190 that turned it off: after 20 reads 180
    // are held and it is still off, after 21 it is on. The gap keeps it from switching at every
    // byte.
    EXPECT_EQ(rtsOn, i + 1 >= 21) << "after " << i + 1 << " reads, " << 199 - i << " held";
  }
  uint8_t b = 0;
  Pump(10);
  EXPECT_FALSE(SerialReceiveByte(b)) << "the 201st byte found the ring full";

  // The indices wrap: the next bytes come in order, too.
  peer_.Say(CountingRun(30, 100));
  Pump(40);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(SerialReceiveByte(b)) << i;
    EXPECT_EQ(b, uint8_t(100 + i));
  }
  // A byte lost to a full ring does not count as a line error.
  EXPECT_FALSE(SerialLineError());
}

// When polled, the damaged byte costs one call that returns false, shown as '-'. The interrupt
// handler drops it before it gets into the ring, so the reader sees 'A' and 'C' with no gap and
// learns of the loss only from SerialLineError.
TEST_F(SerialDriver, ADamagedByteIsNeverDeliveredAndReportedOnce) {
  struct Case {
    const char* Name;
    bool Irq;
    uint8_t Errors;
    std::string Results;  // successive SerialReceiveByte calls: the byte, or '-' for false
  };
  const Case cases[] = {
      {"polled, framing error", false, kLineFraming, "A-C"},
      {"polled, parity error", false, kLineParity, "A-C"},
      {"polled, break", false, kLineBreak | kLineFraming, "A-C"},
      {"interrupt-driven, framing error", true, kLineFraming, "AC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedPeer peer;
    PcReset();
    PcAttachPeer(0, &peer);
    ASSERT_TRUE(SerialOpen({0, c.Irq}));
    peer.Say({'A'});
    peer.Say({'B'}, 0, c.Errors);
    peer.Say({'C'});
    if (c.Irq) Pump(10);
    std::string results;
    // Stops at 'C'; the limit of five calls keeps the loop finite if 'C' never comes.
    for (int call = 0; call < 5 && results.find('C') == std::string::npos; ++call) {
      uint8_t b = 0;
      results += SerialReceiveByte(b) ? char(b) : '-';
    }
    EXPECT_EQ(results, c.Results);
    EXPECT_TRUE(SerialLineError());
    // Asking clears the report, so the second call finds none.
    EXPECT_FALSE(SerialLineError());
    SerialClose();
  }
}

// Carrier detect plays no part: with it on, a byte still needs both CTS and DSR.
TEST_F(SerialDriver, SendsOnlyWithCtsDsrAndAnEmptyHoldingRegister) {
  struct Case {
    const char* Name;
    uint8_t Lines;
    bool Stuck;
    bool Sent;
  };
  const Case cases[] = {
      {"CTS and DSR", kLineCts | kLineDsr, false, true},
      {"CTS, DSR, DCD", kLineCts | kLineDsr | kLineDcd, false, true},
      {"DSR off", kLineCts | kLineDcd, false, false},
      {"CTS off", kLineDsr | kLineDcd, false, false},
      {"all off", 0, false, false},
      {"holding register busy", kLineCts | kLineDsr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptedPeer peer;
    peer.Lines = c.Lines;
    PcReset();
    if (c.Stuck) {
      // This byte is never taken, so the holding register is still full when the driver tries to
      // send, and only that can be the cause of the refusal.
      PcAttachLine(0, std::make_unique<StuckLine>());
      // A line without modem lines reads CTS and DSR on: fill the holding register by hand.
      PortOut(0x3F8, 0x00);
    } else {
      PcAttachPeer(0, &peer);
    }
    ASSERT_TRUE(SerialOpen({0, false}));
    if (!c.Stuck) {
      // The register is empty beforehand, so a refusal in these cases comes from the modem lines
      // alone.
      EXPECT_TRUE(PcUart(0)->Lsr & kLsrThrEmpty);
    }
    EXPECT_EQ(SerialSendByte(0x55), c.Sent);
    EXPECT_EQ(peer.PcBytes(), c.Sent ? std::vector<uint8_t>{0x55} : std::vector<uint8_t>{});
    SerialClose();
  }
}

TEST_F(SerialDriver, FlushEmptiesTheRingUntilANewByteComes) {
  PcAttachPeer(0, &peer_);
  ASSERT_TRUE(SerialOpen({0, true}));
  peer_.Say(CountingRun(5, 1));
  Pump(10);
  SerialFlush();
  uint8_t b = 0;
  // Gives a byte that had merely been delayed the chance to turn up; none may.
  Pump(10);
  EXPECT_FALSE(SerialReceiveByte(b));
  // The ring must still work after the flush, not just look empty.
  peer_.Say({'z'});
  Pump(3);
  ASSERT_TRUE(SerialReceiveByte(b));
  EXPECT_EQ(b, 'z');
}

TEST_F(SerialDriver, AnAbsentPortIsExplainedOnceOnStandardError) {
  TempDir dir;
  WriteFileBytes(dir.File("plain"), "no tty");
  const std::string prefix = "VESKA: COM2 ist nicht verwendbar: ";
  struct Case {
    const char* Name;
    std::string Device;  // empty: the variable is not set
    std::string Reason;
  };
  const Case cases[] = {
      {"variable not set", "",
       "die Umgebungsvariable VESKA_COM2 nennt kein Ger\u00e4t (zum Beispiel VESKA_COM2=/dev/ttyUSB0)"},
      {"no such device", "/nonexistent/ttyUSB9", "/nonexistent/ttyUSB9: kein solches Ger\u00e4t vorhanden"},
      {"not a terminal", "/dev/null", "/dev/null: kein serielles Ger\u00e4t (kein Terminal)"},
      {"a plain file", dir.File("plain"), dir.File("plain") + ": kein serielles Ger\u00e4t (kein Terminal)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty value and an unset variable are different things to the environment, so the
    // variable is removed here.
    if (c.Device.empty())
      unsetenv("VESKA_COM2");
    else
      setenv("VESKA_COM2", c.Device.c_str(), 1);
    // Follows the change of the variable, so that each round starts afresh and gives its own
    // explanation.
    PcReset();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SerialOpen({1, false}));
    // The second attempt fails in the same way but must stay silent: the captured text is compared
    // whole and holds one line.
    EXPECT_FALSE(SerialOpen({1, false}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), prefix + c.Reason + "\n");
    unsetenv("VESKA_COM2");
  }
}

}  // namespace
