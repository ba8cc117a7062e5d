// The built veska at the edges of the line and the disk, over real ptys: a block cut off on the
// way, a far end that closes its side in the middle of a transfer, and a disk that is full when
// the file is written out. The sender must never be told that a file arrived that is not on
// disk, and a line that has gone is reported within two seconds with what arrived kept.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "reliability_support.h"
#include "support.h"

namespace {

constexpr uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15;

std::string PeerLink() { return BuildDir() + "/peer-link"; }

double Seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool HaveLrzsz() {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (access((std::string(dir) + "sx").c_str(), X_OK) == 0) return true;
  return false;
}

std::string Report(const RunResult& r) {
  const size_t at = r.Out.find("Die Datei");
  return at == std::string::npos ? r.Out : r.Out.substr(at);
}

// ---- A sender that repeats a block only when asked ------------------------------------------

// On its own pty: block 1 on the first NAK, the next block (or EOT) on every ACK, the same
// block again on every later NAK, and nothing ever on its own. The first copy of block
// `cutBlock` stops after 60 of its 132 bytes. `stale` waits on the line, which an earlier program
// left raw, before veska opens it.
class AskedOnlySender {
 public:
  AskedOnlySender(std::string data, int cutBlock, const std::string& stale = "")
      : data_(std::move(data)), cutBlock_(cutBlock) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slavePath_ = ptsname(master_);
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (!stale.empty()) {
      termios t{};
      tcgetattr(slave_, &t);
      cfmakeraw(&t);
      tcsetattr(slave_, TCSANOW, &t);
      Say(stale);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~AskedOnlySender() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool Ready() const { return slave_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }
  int Copies(int block) const { return block == cutBlock_ ? cutCopies_.load() : -1; }

 private:
  int Blocks() const { return int((data_.size() + 127) / 128); }
  std::string Block(int number) const {
    std::string b = {char(SOH), char(number), char(255 - number)};
    uint8_t sum = 0;
    for (size_t i = 0; i < 128; ++i) {
      const size_t at = size_t(number - 1) * 128 + i;
      const char c = at < data_.size() ? data_[at] : '\x1A';
      b += c;
      sum = uint8_t(sum + uint8_t(c));
    }
    return b + char(sum);
  }
  void Say(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += size_t(n);
      else usleep(1000);
    }
  }
  void Answer(uint8_t b) {
    if (b == ACK) ++current_;
    else if (b != NAK) return;
    if (current_ == 0) current_ = 1;
    if (current_ > Blocks()) {
      Say(std::string(1, char(EOT)));
      return;
    }
    std::string block = Block(current_);
    if (current_ == cutBlock_ && cutCopies_++ == 0) block.resize(60);
    Say(block);
  }
  void Run() {
    while (!stop_) {
      termios t{};
      const bool portTaken = tcgetattr(slave_, &t) == 0 && !(t.c_lflag & ICANON);
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 5);
      if (!portTaken) continue;  // until veska has set its port raw, an echo would come back
      uint8_t buf[256];
      const ssize_t n = read(master_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) Answer(buf[i]);
    }
  }

  std::string data_;
  int cutBlock_;
  int master_ = -1, slave_ = -1;
  std::string slavePath_;
  int current_ = 0;
  std::atomic<int> cutCopies_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The cut-off block 2 is asked for with NAK at the end of its window; without the NAK this
// sender would wait for ever, and an ACK would make it move on without the block. The built
// program over a real pty keeps the real clock, so this waits one real window of ten seconds;
// the engine's own tests check the same on the simulated clock (CutOffBlock).
TEST(LineEdges, BlockCutOffOnTheWayIsAskedForAgainAndTheFileArrivesExactly) {
  TempDir dir;
  const std::string data = Payload(1000, 11);
  AskedOnlySender sender(data, 2);
  ASSERT_TRUE(sender.Ready());
  const double start = Seconds();
  const RunResult r = RunProgram(VeskaBinary(), {"COM1", "out.bin"}, InDir(dir, {"VESKA_COM1=" + sender.SlavePath()}));
  const double took = Seconds() - start;
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(Report(r), "Die Datei wurde komplett empfangen !\n") << r.Err;
  EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), Filled(data));
  EXPECT_EQ(sender.Copies(2), 2);
  EXPECT_LT(took, 15.0) << "one window of ten seconds for the cut-off block, no more";
}

// An EOT or CAN that an earlier run left waiting on the line: the bytes are dropped when the port
// opens, so they neither end the transfer at once (an EOT would empty the old file) nor cancel
// it, and the file arrives. They wait in front of everything the sender says, so veska would read
// them first; the sender answers the first NAK and no real window passes.
TEST(LineEdges, BytesLeftOnTheLineBeforeTheOpenAreDropped) {
  for (const std::string stale : {"\x04", "\x18\x18", "\x04\x04"}) {
    SCOPED_TRACE(int(stale[0]));
    TempDir dir;
    WriteFileBytes(dir.File("out.bin"), "OLD CONTENT");
    const std::string data = Payload(300, 12);
    AskedOnlySender sender(data, 0, stale);
    ASSERT_TRUE(sender.Ready());
    const RunResult r = RunProgram(VeskaBinary(), {"COM1", "out.bin"}, InDir(dir, {"VESKA_COM1=" + sender.SlavePath()}));
    EXPECT_EQ(Report(r), "Die Datei wurde komplett empfangen !\n") << r.Err;
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), Filled(data));
  }
}

// ---- The far end closes its side ------------------------------------------------------------

struct HangUpCase {
  const char* Name;
  bool PcReceives;
  const char* Port;
  const char* Fault;
  size_t Kept;  // bytes that arrived before the hang-up, on the receiving side
};
void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.Name; }

class FarEndCloses : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(FarEndCloses, ReportedWithinTwoSecondsAndWhatArrivedIsKept) {
  const HangUpCase& c = GetParam();
  TempDir dir;
  const std::string data = Payload(3000, 5);
  WriteFileBytes(dir.File("in.bin"), data);
  std::vector<std::string> args = {c.PcReceives ? "--send" : "--receive",
                                   dir.File(c.PcReceives ? "in.bin" : "got.bin"), "--fault", c.Fault, "--",
                                   VeskaBinary()};
  if (c.PcReceives)
    args.insert(args.end(), {c.Port, "out.bin"});
  else
    args.insert(args.end(), {"in.bin", c.Port});
  const double start = Seconds();
  const RunResult r = RunProgram(NotepadSimBinary(), args, InDir(dir));
  const double took = Seconds() - start;
  EXPECT_EQ(r.ExitCode, 10) << r.Err;  // no connection
  EXPECT_EQ(Report(r), std::string("Die Datei wurde nicht komplett ") + (c.PcReceives ? "empfangen" : "gesendet") +
                           " !\nGrund: Keine Verbindung\n")
      << r.Err;
  // The Notepad's start-up pause, a few blocks, then at most two seconds.
  EXPECT_LT(took, 3.0);
  EXPECT_NE(r.Err.find("VESKA: COM1: die Verbindung ist abgebrochen: "), std::string::npos) << r.Err;
  const std::string arrived = ReadFileBytes(dir.File(c.PcReceives ? "out.bin" : "got.bin"));
  EXPECT_EQ(arrived, data.substr(0, c.Kept));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, FarEndCloses,
    ::testing::Values(HangUpCase{"MidReceivePolled", true, "COM1", "hang-up:3", 256},
                      HangUpCase{"MidReceiveIrq", true, "COM1IRQ", "hang-up:5", 512},
                      HangUpCase{"MidSendPolled", false, "COM1", "hang-up:3", 256},
                      HangUpCase{"MidSendIrq", false, "COM1IRQ", "hang-up:2", 128}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- A full disk ----------------------------------------------------------------------------

struct FullDiskCase {
  const char* Name;
  size_t Size;  // 5 KB: written out only after the EOT; 90 KB: the write fails mid-file
};
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.Name; }

class FullDiskAgainstSx : public ::testing::TestWithParam<FullDiskCase> {};

// sx must end by itself with a failure: an ACK of its EOT would tell it the file arrived.
TEST_P(FullDiskAgainstSx, SxEndsWithAFailureWithinFifteenSeconds) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sx) is not installed: apt-get install lrzsz";
  const FullDiskCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("in.bin"), Payload(c.Size, 9));
  const RunResult r = RunProgram(PeerLink(), {"--timeout", "60", "--linger", "30", "--log", dir.File("sx.log"), "pty",
                                              "sx", "-X", "in.bin", "++", "com1", VeskaBinary(), "COM1", "/dev/full"},
                                 InDir(dir));
  const std::string log = ReadFileBytes(dir.File("sx.log"));
  EXPECT_NE(r.Err.find("peer-link: b exit=101 "), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("Runtime error 101 at "), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("peer-link: a exit=128 "), std::string::npos) << "sx did not end with its own failure\n"
                                                                       << r.Err << log;
  EXPECT_EQ(log.find("Transfer complete"), std::string::npos) << log;
  double wall = 99;
  const size_t at = r.Err.find("peer-link: a exit=");
  if (at != std::string::npos) std::sscanf(r.Err.c_str() + r.Err.find("wall=", at), "wall=%lf", &wall);
  EXPECT_LT(wall, 15.0) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Sizes, FullDiskAgainstSx,
                         ::testing::Values(FullDiskCase{"FiveKilobytes", 5 * 1024},
                                           FullDiskCase{"NinetyKilobytes", 90 * 1024}),
                         [](const auto& info) { return std::string(info.param.Name); });

// At the line's pace the first block already meets the full disk: it is written through before
// its ACK, so veska acknowledges nothing and stops with 101 within that block's time, instead of
// taking 64 KiB first.
TEST(FullDiskPaced, StopsAtTheFirstBlockWithoutAcknowledgingIt) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sx) is not installed: apt-get install lrzsz";
  TempDir dir;
  WriteFileBytes(dir.File("in.bin"), Payload(90 * 1024, 4));
  const RunResult r = RunProgram(PeerLink(), {"--pace", "480", "--timeout", "60", "--linger", "30", "--trace",
                                              dir.File("line.trace"), "--log", dir.File("sx.log"), "pty", "sx", "-X",
                                              "in.bin", "++", "com1", VeskaBinary(), "COM1", "/dev/full"},
                                 InDir(dir));
  EXPECT_NE(r.Err.find("peer-link: b exit=101 "), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("Runtime error 101 at "), std::string::npos) << r.Out;
  const std::string trace = ReadFileBytes(dir.File("line.trace"));
  size_t fromVeska = 0, acks = 0, blockBytes = 0;
  for (size_t at = 0; at < trace.size();) {
    const size_t end = trace.find('\n', at);
    const std::string line = trace.substr(at, end - at);
    at = end == std::string::npos ? trace.size() : end + 1;
    if (line.rfind("b ", 0) == 0) {
      ++fromVeska;
      acks += line.rfind("b 06 ", 0) == 0;
    } else if (line.rfind("a ", 0) == 0) {
      ++blockBytes;
    }
  }
  EXPECT_GT(fromVeska, 0u) << "veska said nothing on the line";
  EXPECT_EQ(acks, 0u) << trace.substr(0, 2000);
  EXPECT_LT(blockBytes, 3 * 132u) << "sx went on sending blocks";
}

}  // namespace
