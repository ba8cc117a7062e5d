// SERIAL over real pty pairs: the built driver and tty line in a program of their own
// (serial-line-tool), the test at the pty's master as the far end; and the tty line in this
// process, where the test looks at the emulated chip and the pty side by side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/host.h"
#include "platform/pc/pc.h"
#include "platform/pc/uart.h"
#include "serial/serial.h"
#include "support/veska_support.h"

namespace {

constexpr int64_t kPatienceMicros = 30 * 1000000;

// A pty pair held by the test, so that it can look at the slave's settings at any time.
struct HeldPty : PtyPair {
  HeldPty() { PtyOpen(*this, kPtyMasterNonBlocking | kPtySlaveNonBlocking); }
  termios SlaveSettings() const {
    termios t{};
    tcgetattr(Slave, &t);
    return t;
  }
};

// Settings a user might have left on the device: 1200 baud, 2 stop bits, canonical with echo.
// (A pty keeps CS8 and no parity whatever it is told.)
termios EarlierSettings(termios t) {
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  t.c_cflag |= CSTOPB | CREAD;
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_iflag |= ICRNL;
  t.c_oflag |= OPOST;
  return t;
}

void ExpectSameSettings(const termios& got, const termios& want) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want));
}

void ExpectRaw4800N81(const termios& t) {
  EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
  EXPECT_EQ(cfgetispeed(&t), speed_t(B4800));
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

// The tool in a session of its own, its standard output and error on one pipe.
struct Tool {
  pid_t Pid = -1;
  int Out = -1;
  std::string Said;

  Tool(const std::vector<std::string>& args, const std::string& comDevice) {
    std::vector<std::string> argv{SERIAL_LINE_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnOptions o;
    o.Err = kSpawnToOut;
    o.Env = {"VESKA_COM1=" + comDevice, "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
    const Child c = Spawn(argv, o);
    Pid = c.Pid;
    Out = c.Out;
  }
  ~Tool() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) close(Out);
  }

  // Reads the tool's output until `text` shows; false on its end or after the patience is gone.
  bool WaitFor(const std::string& text) {
    const int64_t deadline = NowMicros() + kPatienceMicros;
    while (Said.find(text) == std::string::npos) {
      const int left = int((deadline - NowMicros()) / 1000);
      if (left <= 0) return false;
      pollfd p{Out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buf[256];
      const ssize_t n = read(Out, buf, sizeof buf);
      if (n <= 0) return false;
      Said.append(buf, size_t(n));
    }
    return true;
  }

  // The exit code, or 128 + signal.
  int Wait() {
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    return ExitCodeOf(status);
  }
};

// The far end: writes `data` into the master and reads what comes back, both at once, as fast as
// the pty takes it; stops when as much came back as went out, or after the patience is gone.
std::vector<uint8_t> PushAndCollect(int master, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> back;
  size_t sent = 0;
  const int64_t deadline = NowMicros() + kPatienceMicros;
  while (back.size() < data.size() && NowMicros() < deadline) {
    pollfd p{master, short(POLLIN | (sent < data.size() ? POLLOUT : 0)), 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if ((p.revents & POLLOUT) && sent < data.size()) {
      const ssize_t n = write(master, data.data() + sent, data.size() - sent);
      if (n > 0) sent += size_t(n);
    }
    if (p.revents & POLLIN) {
      uint8_t buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) back.insert(back.end(), buf, buf + n);
    }
  }
  return back;
}

std::vector<uint8_t> TestPattern(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < 256 && i < size; ++i) data[i] = uint8_t(i);  // every value, 0xFF included
  std::mt19937 random(4800);
  for (size_t i = 256; i < size; ++i) data[i] = uint8_t(random());
  for (size_t i = 300; i + 3 < size; i += 997) {  // runs that look like the line discipline's marks
    data[i] = 0xFF;
    data[i + 1] = (i / 997) % 2 ? 0xFF : 0x00;
    data[i + 2] = 0x00;
  }
  return data;
}

struct ModeCase {
  const char* Mode;
};
const ModeCase kModes[] = {{"polled"}, {"irq"}};

TEST(SerialOverPty, SixtyFourKiBEachWayWithoutLoss) {
  const std::vector<uint8_t> data = TestPattern(64 * 1024);
  for (const ModeCase& m : kModes) {
    SCOPED_TRACE(m.Mode);
    HeldPty pty;
    ASSERT_GE(pty.Slave, 0);
    Tool tool({"1", m.Mode, "echo", std::to_string(data.size())}, pty.SlavePath);
    ASSERT_TRUE(tool.WaitFor("offen")) << tool.Said;
    const std::vector<uint8_t> back = PushAndCollect(pty.Master, data);
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data) << "the echo differs from what was sent";
    ASSERT_TRUE(tool.WaitFor("fertig")) << tool.Said;
    EXPECT_NE(tool.Said.find("fertig 0"), std::string::npos) << tool.Said;
    EXPECT_EQ(tool.Wait(), 0);
  }
}

TEST(SerialOverPty, LineIsRaw4800N81WhileOpenAndAsFoundAtEveryEnd) {
  struct EndCase {
    const char* Name;
    std::vector<std::string> Args;
    int Signal;     // 0: the tool ends by itself after echoing one byte
    int ExitCode;
  };
  const EndCase cases[] = {
      {"normal end, polled", {"1", "polled", "echo", "1"}, 0, 0},
      {"normal end, interrupt mode", {"1", "irq", "echo", "1"}, 0, 0},
      {"SIGTERM, polled", {"1", "polled", "hold"}, SIGTERM, 128 + SIGTERM},
      {"SIGTERM, interrupt mode", {"1", "irq", "hold"}, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", {"1", "irq", "hold"}, SIGHUP, 128 + SIGHUP},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HeldPty pty;
    ASSERT_GE(pty.Slave, 0);
    const termios earlier = EarlierSettings(pty.SlaveSettings());
    ASSERT_EQ(tcsetattr(pty.Slave, TCSANOW, &earlier), 0);

    Tool tool(c.Args, pty.SlavePath);
    ASSERT_TRUE(tool.WaitFor("offen")) << tool.Said;
    ExpectRaw4800N81(pty.SlaveSettings());
    if (c.Signal != 0) {
      kill(tool.Pid, c.Signal);
    } else {
      EXPECT_EQ(PushAndCollect(pty.Master, {0x42}), (std::vector<uint8_t>{0x42}));
    }
    EXPECT_EQ(tool.Wait(), c.ExitCode);
    ExpectSameSettings(pty.SlaveSettings(), earlier);
  }
}

TEST(SerialOverPty, ADeviceHeldByAnotherProgramIsRefusedWithAReason) {
  enum class Holder { AnotherVeska, ExclusiveTerminal };
  for (Holder holder : {Holder::AnotherVeska, Holder::ExclusiveTerminal}) {
    SCOPED_TRACE(holder == Holder::AnotherVeska ? "held by another VESKA (flock)" : "held with TIOCEXCL");
    HeldPty pty;
    ASSERT_GE(pty.Slave, 0);
    std::unique_ptr<Tool> first;
    if (holder == Holder::AnotherVeska) {
      first = std::make_unique<Tool>(std::vector<std::string>{"1", "polled", "hold"}, pty.SlavePath);
      ASSERT_TRUE(first->WaitFor("offen")) << first->Said;
    } else {
      ASSERT_EQ(ioctl(pty.Slave, TIOCEXCL), 0);
    }

    Tool second({"1", "polled", "echo", "1"}, pty.SlavePath);
    ASSERT_TRUE(second.WaitFor("nicht offen")) << second.Said;
    EXPECT_NE(second.Said.find("COM1 ist nicht verwendbar: " + pty.SlavePath +
                               ": wird schon von einem anderen Programm benutzt"),
              std::string::npos)
        << second.Said;
    EXPECT_EQ(second.Wait(), 2);
    if (first) {
      kill(first->Pid, SIGTERM);
      EXPECT_EQ(first->Wait(), 128 + SIGTERM);
    }
  }
}

// ---- The tty line in this process --------------------------------------------------------

class TtyLineInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty_.Slave, 0);
    for (const char* v : {"VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(v);
    setenv("VESKA_COM1", pty_.SlavePath.c_str(), 1);
    PcReset();
    SerialInit();
  }
  void TearDown() override {
    SerialClose();
    PcReset();
    unsetenv("VESKA_COM1");
  }
  // Platform calls until `done` holds or the patience is gone (real time: this is a real pty).
  // What `done` looks at (the pty's master, bytes held back while RTS is off) wakes no wait of
  // the program's, so each wait is asked to end after a millisecond.
  template <typename Done>
  static bool Within(Done done) {
    const int64_t deadline = NowMicros() + 5 * 1000000;
    while (!done()) {
      if (NowMicros() > deadline) return false;
      PlatformWakeBy(Time().NowMicros() + 1000);
      PlatformIdle();
    }
    return true;
  }
  HeldPty pty_;
};

TEST_F(TtyLineInProcess, FrameFollowsDivisorAndLineControl) {
  struct Case {
    const char* Name;
    uint16_t Divisor;
    uint8_t Lcr;
    speed_t Speed;
    tcflag_t Frame;  // CSTOPB, PARODD, CMSPAR (a pty itself forces CS8 and clears PARENB)
  };
  const Case cases[] = {
      {"4800 8N1", 24, 0x03, B4800, 0},
      {"9600 8N2", 12, 0x07, B9600, CSTOPB},
      {"1200 7E1", 96, 0x1A, B1200, 0},
      {"38400 8O1", 3, 0x0B, B38400, PARODD},
      {"115200 8 mark", 1, 0x2B, B115200, PARODD | CMSPAR},
      {"300 8 space 2 stop bits", 384, 0x3F, B300, CSTOPB | CMSPAR},
      {"an odd divisor: the nearest speed", 25, 0x03, B4800, 0},
  };
  ASSERT_EQ(BiosDataWord(0), 0x3F8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PortOut(0x3FB, 0x80);
    PortOut(0x3F8, uint8_t(c.Divisor & 0xFF));
    PortOut(0x3F9, uint8_t(c.Divisor >> 8));
    PortOut(0x3FB, c.Lcr);
    const termios t = pty_.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), c.Speed);
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARODD | CMSPAR), c.Frame);
  }
}

TEST_F(TtyLineInProcess, BytesWaitOnThePtyWhileRtsIsOff) {
  ASSERT_TRUE(SerialOpen({0, false}));  // polled: DTR on, RTS off
  ASSERT_EQ(write(pty_.Master, "ab", 2), 2);
  for (int i = 0; i < 2000; ++i) PlatformCall();
  EXPECT_FALSE(PcUart(0)->Lsr & kLsrDataReady) << "RTS is off: the far end keeps the byte";
  std::string got;
  EXPECT_TRUE(Within([&] {
    uint8_t b = 0;
    if (SerialReceiveByte(b)) got += char(b);
    return got.size() == 2;
  }));
  EXPECT_EQ(got, "ab");
}

TEST_F(TtyLineInProcess, AFarEndThatHangsUpIsSeen) {
  for (bool irq : {false, true}) {
    SCOPED_TRACE(irq ? "interrupt-driven" : "polled");
    HeldPty pty;
    ASSERT_GE(pty.Slave, 0);
    setenv("VESKA_COM1", pty.SlavePath.c_str(), 1);
    PcReset();
    ASSERT_TRUE(SerialOpen({0, irq}));
    EXPECT_TRUE(SerialCanSend());
    EXPECT_TRUE(SerialSendByte('x'));
    char b = 0;
    ASSERT_TRUE(Within([&] { return read(pty.Master, &b, 1) == 1; }));
    EXPECT_EQ(b, 'x');

    close(pty.Master);
    pty.Master = -1;
    EXPECT_TRUE(Within([] { return !SerialCanSend(); }));
    EXPECT_EQ(PcUart(0)->Msr & (kLineCts | kLineDsr | kLineDcd), 0);
    uint8_t got = 0;
    EXPECT_FALSE(SerialReceiveByte(got));
    SerialClose();
  }
}

// What was said before the port opened waits in the pty's queue. The open drops it all; the open
// for a send keeps a NAK among it, as the first byte.
TEST_F(TtyLineInProcess, OpenDropsWhatWaitsAndKeepsANakWhenAsked) {
  struct Case {
    const char* Name;
    bool Keep;
    bool NakWaits;
    bool Irq;
    std::string First;  // received after the open, up to the marker said after it
  };
  const Case cases[] = {
      {"plain open, polled", false, true, false, "M"},
      {"plain open, interrupt-driven", false, true, true, "M"},
      {"keeping, polled", true, true, false, "\x15M"},
      {"keeping, interrupt-driven", true, true, true, "\x15M"},
      {"keeping, no NAK waits", true, false, false, "M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HeldPty pty;
    ASSERT_GE(pty.Slave, 0);
    setenv("VESKA_COM1", pty.SlavePath.c_str(), 1);
    PcReset();
    termios raw = pty.SlaveSettings();  // as an earlier transfer left the device
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.Slave, TCSANOW, &raw), 0);
    std::string stale(3000, 'a');
    if (c.NakWaits) stale[2500] = '\x15';
    ASSERT_EQ(write(pty.Master, stale.data(), stale.size()), ssize_t(stale.size()));
    EXPECT_TRUE(Within([&] {  // the pty moves the bytes to the slave's side in the background
      int queued = 0;
      return ioctl(pty.Slave, FIONREAD, &queued) == 0 && queued == int(stale.size());
    }));
    ASSERT_TRUE(c.Keep ? SerialOpenKeeping({0, c.Irq}, 0x15) : SerialOpen({0, c.Irq}));
    ASSERT_EQ(write(pty.Master, "M", 1), 1);
    std::string got;
    EXPECT_TRUE(Within([&] {
      uint8_t b = 0;
      if (SerialReceiveByte(b)) got += char(b);
      return !got.empty() && got.back() == 'M';
    }));
    EXPECT_EQ(got, c.First);
    SerialClose();
  }
}

}  // namespace
