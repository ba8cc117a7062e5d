// Progress of a transfer: the engine's figures, the command face's status line on standard
// error, and the menu face's window.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "control/veska.h"
#include "notepad-sim/notepad_core.h"
#include "platform/cp437/cp437.h"
#include "platform/core/host.h"
#include "platform/pc/pc.h"
#include "platform/screen/headless.h"
#include "serial/serial.h"
#include "menu_face_app.h"
#include "support.h"
#include "ui/progress.h"
#include "ui/menu_app.h"
#include "xmodem/xmodem.h"

namespace {

// Byte i is i * 7 + 1 modulo 256, so the values run 1, 8, 15 and repeat only after 256 bytes. Two
// neighbouring blocks of 128 therefore differ, and a lost or doubled block changes the data.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 1);
  return bytes;
}

// Filled by Record only, one entry in each vector per report, so the same index in both belongs to
// the same report. They are globals because the engine is given a plain function; SetUp empties
// them for each test.
std::vector<TXModemProgress> seen;
std::vector<int64_t> seenAt;  // the clock at each report
void Record(const TXModemProgress& p) {
  seen.push_back(p);
  seenAt.push_back(Time().NowMicros());
}

// Blocks, bytes and repeats of each report in order, without direction and times, so that a whole
// run compares with one list.
std::vector<std::array<uint32_t, 3>> Figures() {
  std::vector<std::array<uint32_t, 3>> out;
  for (const auto& p : seen) out.push_back({p.Blocks, uint32_t(p.Bytes), p.Repeats});
  return out;
}

// Runs the real engine against a NotepadCore on COM1 in simulated time. A test fills a config,
// calls Attach, then opens the transfer; the reports collect in `seen`.
class EngineProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHaltStateForTests();
    unsetenv("VESKA_COM1");
    PcReset();
    SetTime(&clock);
    SetKeySource(&noKeys);
    SerialInit();
    XModemInit();
    seen.clear();
    seenAt.clear();
    XModemSetProgress(Record);
  }
  void TearDown() override {
    // The callback goes first, so that closing reports nothing more. The close comes before the
    // peer is detached, since the engine may still talk to it, and the simulated clock is taken
    // away last. The sending tests have closed already; for them this is a second close.
    XModemSetProgress(nullptr);
    XModemClose();
    PcAttachPeer(0, nullptr);
    PcReset();
    SetKeySource(nullptr);
    SetTime(nullptr);
  }
  void Attach(const NotepadConfig& config) {
    // The fixture keeps ownership; the port gets only the raw pointer, which TearDown detaches
    // before the notepad is destroyed.
    notepad = std::make_unique<NotepadCore>(config);
    PcAttachPeer(0, notepad.get());
  }
  SimulatedTime clock;
  ScriptedKeys noKeys;
  std::unique_ptr<NotepadCore> notepad;  // outlives the close in TearDown
};

TEST_F(EngineProgress, ReceivingCountsBlocksBytesAndTheBlockAskedForAgain) {
  NotepadConfig config;
  config.Role = NotepadRole::Send;
  config.File = Pattern(300);
  config.Fault = NotepadFault{NotepadFaultKind::CorruptBlock, 2, 1, 0};
  Attach(config);
  XModemOpen(tdReceive, {0, false});
  uint8_t b = 0;
  // The bytes themselves don't matter here; reading to the end is what drives the transfer and its
  // reports.
  while (XModemReceiveByte(b)) {
  }
  EXPECT_EQ(XModemStatus(), tsEndOfFile);
  using F = std::array<uint32_t, 3>;
  // 300 bytes take three blocks, and the last counts in full: 3 * 128 = 384. The second entry is
  // the repeat of block 2: the repeats rise to 1 while blocks and bytes stay, and only the good
  // copy brings 2 and 256.
  EXPECT_EQ(Figures(), (std::vector<F>{{1, 128, 0}, {1, 128, 1}, {2, 256, 1}, {3, 384, 1}}));
  EXPECT_EQ(seen.back().Direction, tdReceive);
}

TEST_F(EngineProgress, SendingCountsAcknowledgedBlocksAndRepeatsAfterANak) {
  NotepadConfig config = NotepadReceivingConfig();  // on a 4800 baud wire, as a receiver is
  config.Fault = NotepadFault{NotepadFaultKind::NakStorm, 2, 1, 0};
  Attach(config);
  XModemOpen(tdSend, {0, false});
  ASSERT_EQ(XModemStatus(), tsSending);
  for (uint8_t byte : Pattern(300)) ASSERT_TRUE(XModemSendByte(byte));
  // 300 bytes fill two blocks and leave 44 over. The close sends that rest as the third block, so
  // the figures are complete only after it.
  XModemClose();
  using F = std::array<uint32_t, 3>;
  EXPECT_EQ(Figures(), (std::vector<F>{{1, 128, 0}, {1, 128, 1}, {2, 256, 1}, {3, 384, 1}}));
  EXPECT_EQ(seen.back().Direction, tdSend);
}

// The data start when the first block does: the Notepad's five seconds before its first NAK are no
// part of the rate, which at every block stays below what a 4800 baud wire can carry.
TEST_F(EngineProgress, DataStartWithTheFirstBlockNotWithTheWait) {
  NotepadConfig config = NotepadReceivingConfig();
  config.StartDelayMicros = 5000000;
  Attach(config);
  XModemOpen(tdSend, {0, false});
  ASSERT_EQ(XModemStatus(), tsSending);
  // Five full blocks, so no partly filled block is left for the close and exactly five reports are
  // expected.
  for (uint8_t byte : Pattern(5 * 128)) ASSERT_TRUE(XModemSendByte(byte));
  XModemClose();
  ASSERT_EQ(seen.size(), 5u);
  const uint64_t wireBytesPerSecond = 1000000 / kByteMicros4800;
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_GE(seen[i].DataStartMicros, config.StartDelayMicros);
    EXPECT_EQ(seen[i].DataStartMicros, seen[0].DataStartMicros);
    TProgressFigures f;
    f.Bytes = seen[i].Bytes;
    // Both values are readings of the simulated clock, so the difference is the time from the
    // start of the data to this report.
    f.DataMicros = seenAt[i] - seen[i].DataStartMicros;
    EXPECT_LE(ProgressRate(f), wireBytesPerSecond) << "block " << i + 1;
    // The lower bound is what catches a wait counted in: 128 bytes over more than five seconds
    // would give about 25 bytes/s for the first block.
    EXPECT_GE(ProgressRate(f), wireBytesPerSecond * 9 / 10) << "block " << i + 1;
  }
}

// Bytes over the microseconds since the first byte: no whole seconds, no rate before the data.
TEST(ProgressText, RateCountsFromTheFirstByteInFractionsOfASecond) {
  struct Case {
    uint64_t Bytes;
    int64_t DataMicros;
    uint64_t Rate;
  };
  // 128 bytes in 0.28 s are 457.1 bytes/s, cut to 457. Zero microseconds give rate 0 even with
  // bytes present, so nothing is divided by zero.
  for (const Case& c : {Case{0, 0, 0}, Case{128, 0, 0}, Case{128, 280000, 457}, Case{640, 1400000, 457},
                        Case{1280, 4000000, 320}}) {
    TProgressFigures f;
    f.Bytes = c.Bytes;
    f.DataMicros = c.DataMicros;
    // Cut to whole seconds on purpose of the check: 1400000 us become 1, and a rate taken from
    // this field would be 640 instead of 457.
    f.ElapsedSeconds = uint32_t(c.DataMicros / 1000000);
    EXPECT_EQ(ProgressRate(f), c.Rate) << c.Bytes << " bytes in " << c.DataMicros << " us";
  }
}

TEST(ProgressText, StatusLineAndFiguresOfASend) {
  TProgressFigures f;
  f.Sending = true;
  // Ports count from 0 here, so 1 is shown as COM2.
  f.Port = 1;
  f.Blocks = 10;
  f.Bytes = 1280;
  f.Repeats = 2;
  f.ElapsedSeconds = 4;
  f.DataMicros = 4000000;
  f.FileSize = 6400;
  f.FilePosition = 1600;
  EXPECT_EQ(ProgressRate(f), 320u);
  // Percent comes from the place in the file, 1600 of 6400, not from the 1280 bytes on the line.
  // The time left is the remaining 4800 bytes at 320 bytes/s, 15 seconds.
  EXPECT_EQ(ProgressPercent(f), 25);
  EXPECT_EQ(ProgressSecondsLeft(f), 15);
  EXPECT_EQ(Cp437ToUtf8(ProgressStatusLine(f)),
            "Senden an COM2: 10 Blöcke, 1600 von 6400 Bytes (25 %), 2 Wdh., 320 Bytes/s, 0:04, noch 0:15");
  f.Sending = false;
  // A negative size means the size is unknown: the percentage becomes -1, and the line drops
  // total, percentage and time left and shows the transferred bytes instead.
  f.FileSize = -1;
  EXPECT_EQ(ProgressPercent(f), -1);
  EXPECT_EQ(Cp437ToUtf8(ProgressStatusLine(f)), "Empfang von COM2: 10 Blöcke, 1280 Bytes, 2 Wdh., 320 Bytes/s, 0:04");
}

// ---- The command face: standard output unchanged, the status line only on a terminal ----------

const std::string kBanner =
    "************************ VESKA.EXE 1.0 - für Notepad ************************\n"
    "****** (C) 2026 VESKA-Werkstatt, geschrieben von den VESKA-Entwicklern ******\n"
    "\n";

// ExitCode stays -1 when the pty or the program could not be started, and is -1 too when the
// program did not exit normally.
struct Captured {
  std::string Out;
  std::string Err;
  int ExitCode = -1;
};

// notepad-sim sends `file` and runs veska COM1 out.bin; veska's standard error is a pty.
Captured ReceiveWithStandardErrorOnAPty(const TempDir& dir, const std::string& file) {
  PtyPair pty;
  if (!PtyOpen(pty)) return {};
  winsize ws{};
  ws.ws_col = 120;
  ws.ws_row = 24;
  ioctl(pty.Slave, TIOCSWINSZ, &ws);
  SpawnOptions o;
  o.Cwd = dir.Path();
  o.Err = pty.Slave;
  Child c = Spawn({BuildDir() + "/notepad-sim", "--send", file, "--", VeskaBinary(), "COM1", "out.bin"}, o);
  // The parent's copy must be closed, or the read from the master would never end after the
  // children are gone.
  close(pty.Slave);
  pty.Slave = -1;
  if (c.Pid < 0) return {};
  Captured captured;
  char buf[4096];
  ssize_t n;
  while ((n = read(c.Out, buf, sizeof buf)) > 0) captured.Out.append(buf, size_t(n));
  while ((n = read(pty.Master, buf, sizeof buf)) > 0) captured.Err.append(buf, size_t(n));  // EIO once all closed
  int status = 0;
  waitpid(c.Pid, &status, 0);
  close(c.Out);
  captured.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return captured;
}

TEST(CommandFaceProgress, StatusLineOnATerminalErasedBeforeTheReport) {
  TempDir dir;
  // Whole blocks, so the received file has no padding at its end and can be compared byte for
  // byte.
  std::vector<uint8_t> data = Pattern(40 * 128);
  WriteFileBytes(dir.File("in.bin"), std::string(data.begin(), data.end()));
  Captured c = ReceiveWithStandardErrorOnAPty(dir, dir.File("in.bin"));
  EXPECT_EQ(c.Out, kBanner + "Die Datei wurde komplett empfangen !\n");
  EXPECT_EQ(c.ExitCode, 0);
  // The search starts from the last status line, so the erase sequence found after it has no later
  // status line behind it.
  const size_t line = c.Err.rfind("Empfang von COM1: ");
  ASSERT_NE(line, std::string::npos) << c.Err;
  EXPECT_NE(c.Err.find("\r\x1b[K", line), std::string::npos) << "the line is erased at the end";
  EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), std::string(data.begin(), data.end()));
}

TEST(CommandFaceProgress, NothingOnStandardErrorThatIsNoTerminal) {
  TempDir dir;
  std::vector<uint8_t> data = Pattern(20 * 128);
  WriteFileBytes(dir.File("in.bin"), std::string(data.begin(), data.end()));
  RunOptions o;
  o.Cwd = dir.Path();
  RunResult r = RunProgram(BuildDir() + "/notepad-sim",
                           {"--send", dir.File("in.bin"), "--", VeskaBinary(), "COM1", "out.bin"}, o);
  EXPECT_EQ(r.Out, kBanner + "Die Datei wurde komplett empfangen !\n");
  EXPECT_EQ(r.Err.find("Empfang von"), std::string::npos) << r.Err;
  // Not even a lone erase sequence may appear.
  EXPECT_EQ(r.Err.find("\x1b["), std::string::npos) << r.Err;
}

// ---- The menu face: the window while the transfer runs, gone before the outcome box -----------

// The Notepad, looking at the screen once while it is sending its file.
class WatchedNotepad : public NotepadCore {
 public:
  using NotepadCore::NotepadCore;
  // Only bytes really sent are counted. A block is 132 bytes on the line, 128 of them data, so
  // byte 406 is the tenth of the fourth block. The equality makes it one look; the redraw brings
  // the screen up to date before the dump.
  bool SendToPc(uint8_t& b, int64_t now) override {
    bool sent = NotepadCore::SendToPc(b, now);
    if (sent && ++bytes_ == 3 * 132 + 10 && Screen != nullptr) {  // inside the fourth block
      TvRedraw(true);
      During = Screen->Dump();
    }
    return sent;
  }
  // Not owned, and null until the test has built the face; without it bytes are counted but
  // nothing is dumped.
  THeadlessScreen* Screen = nullptr;
  std::string During;

 private:
  int bytes_ = 0;
};

// The whole input is queued first and Run plays it. The transfer happens inside Run, where the
// notepad fills During; the queued check then sees the outcome box before the last Enter closes
// it. The inner block ends the face before peer, keys and clock are taken away.
TEST(MenuFaceProgress, WindowShowsTheFiguresDuringTheTransferAndGoesBeforeTheBox) {
  SimulatedTime clock;
  SetTime(&clock);
  ScriptedKeys noKeys;  // the transfer's key test sees no key (the screen's script is the menu's)
  NotepadConfig config;
  config.Role = NotepadRole::Send;
  config.File = Pattern(6 * 128);
  WatchedNotepad notepad(config);
  TempDir dir;
  std::string after;
  {
    HeadlessMenuFace face;
    // Otherwise the engine's key test could take the Enter meant for the outcome box out of the
    // screen's script.
    SetKeySource(&noKeys);
    notepad.Screen = &face.screen;
    PcAttachPeer(0, &notepad);
    face.Command(cmReceiveText);
    face.screen.AddText(dir.File("fenster.bin"));
    face.screen.AddKey(kbEnter);
    face.screen.AddKey(kbEnter);
    face.screen.AddCheck([&] { after = face.screen.Dump(); });
    face.screen.AddKey(kbEnter);
    face.Run();
  }
  PcAttachPeer(0, nullptr);
  PcReset();
  SetKeySource(nullptr);
  SetTime(nullptr);

  EXPECT_NE(notepad.During.find("═ Übertragung ═"), std::string::npos) << notepad.During;
  EXPECT_NE(notepad.During.find("Empfang von COM1"), std::string::npos);
  // The fourth block is still under way at the dump, so three blocks and 3 * 128 = 384 bytes are
  // shown.
  EXPECT_NE(notepad.During.find("Blöcke: 3"), std::string::npos) << notepad.During;
  EXPECT_NE(notepad.During.find("Bytes: 384"), std::string::npos);
  EXPECT_NE(notepad.During.find("ABBRECHEN mit ESC !"), std::string::npos);
  EXPECT_EQ(after.find("Übertragung"), std::string::npos) << after;
  EXPECT_NE(after.find("komplett empfangen !"), std::string::npos) << after;
}

}  // namespace
