// A transfer started from the menu face: the engine's key test reads the screen's keys, so ESC
// stops it, and the outcome comes as a box. The real engine and serial driver run on the emulated
// UART, with a silent device on the line (the Notepad's side never started) and simulated time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "control/veska.h"
#include "ui/progress.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "platform/pc/pc.h"
#include "serial/serial.h"
#include "scripted_peer.h"
#include "support.h"
#include "headless_app.h"
#include "xmodem/xmodem.h"

namespace {

// The transfer window and the outcome box, as the menu face hands them to the driver.
MenuFace ReportFace() {
  MenuFace face;
  ProgressFillMenuFace(face);
  return face;
}

class MenuTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    TransferSetMenuFace(ReportFace());
    ResetHaltStateForTests();
    for (const char* name : {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(name);
    PcReset();
    SetTime(&clock_);
    SerialInit();
    XModemInit();
    PcAttachPeer(0, &peer_);
  }
  void TearDown() override {
    PcAttachPeer(0, nullptr);
    PcReset();
    SetTime(nullptr);
  }

  HaltCatcher halt_;
  SimulatedTime clock_{TimeOfDay{12, 0, 0, 0}};
  ScriptedPeer peer_;  // takes the PC's bytes and never answers
};

constexpr int kBoxX = 20;
constexpr int kBoxY = 8;

// What the outcome box showed, and when (simulated time since the transfer started).
struct ShownBox {
  std::string Title, Line3, Line4;
  int64_t After = -1;
};

// A receive from the menu face into memory; the screen's script looks at the box when it gets
// there and closes it with Enter.
ShownBox ReceiveAndLookAtTheBox(HeadlessProgram<>& p, SimulatedTime& clock, std::vector<uint8_t>& received) {
  ShownBox box;
  const int64_t start = clock.NowMicros();
  p.screen.AddCheck([&] {
    box.After = clock.NowMicros() - start;
    box.Title = p.Row(kBoxY);
    box.Line3 = p.Row(kBoxY + 3, kBoxX + 3, 35);
    box.Line4 = p.Row(kBoxY + 4, kBoxX + 3, 35);
  });
  p.screen.AddKey(kbEnter);  // closes the box
  DosFile in, out;
  DosOpenMemoryOutput(out, &received);
  RunTransfer(true, {.InEndpoint = epCom1, .OutEndpoint = epFile, .Conversion = cvText}, in, out);
  return box;
}

TEST_F(MenuTransfer, EscFromTheScreenStopsAReceiveAndTheBoxSaysWhy) {
  HeadlessProgram<> p;
  p.screen.AddKey(kbEsc);  // read by the engine while it waits for the first block
  std::vector<uint8_t> received;
  const ShownBox box = ReceiveAndLookAtTheBox(p, clock_, received);
  EXPECT_LT(box.After, int64_t(10) * 1000000) << "stopped before the first time-out";
  EXPECT_NE(box.Title.find(" Warnung "), std::string::npos) << p.screen.Dump();
  EXPECT_NE(box.Line3.find("nicht komplett empfangen !"), std::string::npos) << box.Line3;
  EXPECT_NE(box.Line4.find("Grund: " + XModemStatusTextOf(tsUserAbort)), std::string::npos) << box.Line4;
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(p.screen.ScriptLeft(), 0u);
}

// A Notepad that never answers: the five windows of ten seconds pass (on the simulated clock;
// this check ran in a real terminal once and waited them out for real), then the warning.
TEST_F(MenuTransfer, ANotepadThatNeverAnswersGivesTheWarning) {
  HeadlessProgram<> p;
  ScriptedKeys noKeys;  // the engine's key test sees no key: the screen's script is the box's
  SetKeySource(&noKeys);
  std::vector<uint8_t> received;
  const ShownBox box = ReceiveAndLookAtTheBox(p, clock_, received);
  SetKeySource(nullptr);
  EXPECT_GE(box.After, int64_t(50) * 1000000) << "the box came before the five windows were over";
  EXPECT_LT(box.After, int64_t(60) * 1000000);
  EXPECT_NE(box.Title.find(" Warnung "), std::string::npos) << p.screen.Dump();
  EXPECT_NE(box.Line3.find("nicht komplett empfangen !"), std::string::npos) << box.Line3;
  EXPECT_NE(box.Line4.find("Grund: Kein Sender"), std::string::npos) << box.Line4;
  EXPECT_EQ(peer_.PcText(), std::string(5, '\x15')) << "one NAK at the start of each window";
  EXPECT_TRUE(received.empty());
}

// The box with the outcome names the port's trouble below the reason, as the host told it: the
// lines stand whole in a box that is wide and high enough for them.
struct PortTrouble {
  const char* Name;
  const char* Device;  // VESKA_COM1; nullptr: not set
  std::vector<std::string> Lines;  // UTF-8, each whole on one row of the box
};

void PrintTo(const PortTrouble& c, std::ostream* os) { *os << c.Name; }

class UnusablePort : public MenuTransfer, public ::testing::WithParamInterface<PortTrouble> {};

TEST_P(UnusablePort, TheBoxSaysWhyBelowTheReason) {
  const PortTrouble& c = GetParam();
  PcAttachPeer(0, nullptr);
  PcReset();  // COM1 is what the environment names
  if (c.Device != nullptr) setenv("VESKA_COM1", c.Device, 1);
  HeadlessProgram<> p;
  std::vector<int> rows;
  std::string screen;
  p.screen.AddCheck([&] {
    screen = p.screen.Dump();
    for (const std::string& line : c.Lines) {
      int row = -1;
      for (int y = 0; y < p.screen.Height(); ++y)
        if (p.screen.RowUtf8(y).find(line) != std::string::npos) row = y;
      rows.push_back(row);
    }
  });
  p.screen.AddKey(kbEnter);
  std::vector<uint8_t> received;
  DosFile in, out;
  DosOpenMemoryOutput(out, &received);
  ::testing::internal::CaptureStderr();
  RunTransfer(true, {.InEndpoint = epCom1, .OutEndpoint = epFile, .Conversion = cvText}, in, out);
  ::testing::internal::GetCapturedStderr();
  unsetenv("VESKA_COM1");
  ASSERT_EQ(rows.size(), c.Lines.size()) << "the box was never shown";
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_GE(rows[i], 0) << c.Lines[i] << "\n" << screen;
    if (i > 0) {
      EXPECT_EQ(rows[i], rows[i - 1] + 1) << c.Lines[i] << "\n" << screen;
    }
  }
  EXPECT_TRUE(received.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, UnusablePort,
    ::testing::Values(
        PortTrouble{"NoDevice", "", {"Grund: COM-Port nicht verwendbar", "die Umgebungsvariable VESKA_COM1"}},
        PortTrouble{"NoTerminal", "/dev/null",
                    {"Grund: COM-Port nicht verwendbar", "/dev/null: kein serielles Gerät (kein Terminal)"}},
        PortTrouble{"Missing", "/nirgends/ttyUSB9",
                    {"Grund: COM-Port nicht verwendbar", "/nirgends/ttyUSB9: "}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
