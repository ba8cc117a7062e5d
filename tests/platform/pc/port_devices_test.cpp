// The device behind a COM port: the user's choice, kept per user, where VESKA_COMn is not set;
// the host's serial devices as /dev/serial/by-id names them (a folder of the test's own here).
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/line/line_setup.h"
#include "support.h"

namespace {

// A settings home of the test's own, without any VESKA_COMn, for the length of a test.
class PortDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
    for (const char* v : {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(v);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("VESKA_SERIAL_BY_ID");
  }
  std::string Kept() { return ReadFileBytes(home.File("veska/schnittstellen")); }
  TempDir home;
};

TEST_F(PortDevices, AChoiceIsKeptPerPortReplacedAndTakenBack) {
  std::string problem;
  ASSERT_TRUE(LineSetupChooseDevice(1, "/dev/serial/by-id/usb-A-if00", problem)) << problem;
  ASSERT_TRUE(LineSetupChooseDevice(3, "/dev/ttyS0", problem)) << problem;
  ASSERT_TRUE(LineSetupChooseDevice(1, "/dev/ttyUSB1", problem)) << problem;  // replaces COM2's
  EXPECT_EQ(LineSetupChosenDevice(0), "");
  EXPECT_EQ(LineSetupChosenDevice(1), "/dev/ttyUSB1");
  EXPECT_EQ(LineSetupChosenDevice(3), "/dev/ttyS0");
  EXPECT_EQ(Kept(), "# VESKA: das Ger\u00e4t je Schnittstelle, wie im Men\u00fc gew\u00e4hlt\nCOM4\t/dev/ttyS0\nCOM2\t/dev/ttyUSB1\n");
  ASSERT_TRUE(LineSetupChooseDevice(3, "", problem)) << problem;  // none again
  EXPECT_EQ(LineSetupChosenDevice(3), "");
}

// The order of the sources: the command line's device, then the variable, then the choice.
TEST_F(PortDevices, TheChoiceServesWhereTheVariableIsNotSet) {
  PtyPair pty;
  ASSERT_TRUE(PtyOpen(pty));
  std::string problem;
  ASSERT_TRUE(LineSetupChooseDevice(0, pty.SlavePath, problem)) << problem;
  LineSetup chosen = LineSetupOpen(0);
  EXPECT_TRUE(chosen.Line) << chosen.Reason;
  chosen.Line.reset();

  setenv("VESKA_COM1", "/nix/ttyVESKA", 1);
  const LineSetup overChoice = LineSetupOpen(0);
  EXPECT_FALSE(overChoice.Line);
  EXPECT_EQ(overChoice.Reason, "/nix/ttyVESKA: kein solches Ger\u00e4t vorhanden");

  LineSetupNameDevice(0, pty.SlavePath);
  LineSetup named = LineSetupOpen(0);
  EXPECT_TRUE(named.Line) << named.Reason;
  named.Line.reset();
  LineSetupNameDevice(0, "");
  unsetenv("VESKA_COM1");
}

TEST_F(PortDevices, TheHostsDevicesAreTheLinksWithTheirTargets) {
  PtyPair pty;
  ASSERT_TRUE(PtyOpen(pty));
  TempDir byId;
  ASSERT_EQ(symlink(pty.SlavePath.c_str(), byId.File("usb-Notepad_Kabel-if00-port0").c_str()), 0);
  ASSERT_EQ(symlink("/nix/ttyVESKA", byId.File("usb-Abgezogen-if00").c_str()), 0);
  setenv("VESKA_SERIAL_BY_ID", byId.Path().c_str(), 1);
  const std::vector<TSerialDevice> devices = LineSetupSerialDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Path, byId.File("usb-Abgezogen-if00"));
  EXPECT_EQ(devices[0].Target, "");  // leads nowhere
  EXPECT_EQ(devices[1].Path, byId.File("usb-Notepad_Kabel-if00-port0"));
  EXPECT_EQ(devices[1].Target, pty.SlavePath);

  setenv("VESKA_SERIAL_BY_ID", byId.File("fehlt").c_str(), 1);
  EXPECT_TRUE(LineSetupSerialDevices().empty());
}

}  // namespace
