// The host layer's core: exit procedure chain, DOS error numbers, files, key decoding, code page.
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "support.h"

namespace {

std::vector<std::string> calls;
ExitProcedure savedA, savedB, savedC;
void ExitA() { ExitProc = savedA; calls.push_back("A"); }
void ExitB() { ExitProc = savedB; calls.push_back("B"); Halt(42); }  // a stop inside a procedure
void ExitC() { ExitProc = savedC; calls.push_back("C"); }

TEST(ExitChain, RunsLastInstalledFirstAndAStopInsideStillEnds) {
  HaltCatcher catcher;
  calls.clear();
  bool undoRan = false;
  HostPushUndo([&] { undoRan = true; calls.push_back("undo"); });
  savedA = ExitProc; ExitProc = ExitA;
  savedB = ExitProc; ExitProc = ExitB;
  savedC = ExitProc; ExitProc = ExitC;
  try {
    Halt(7);
    FAIL() << "Halt returned";
  } catch (const HaltCaught& h) {
    EXPECT_EQ(h.Code, 42);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"C", "B", "A", "undo"}));
  EXPECT_TRUE(undoRan);
}

TEST(DosErrors, HostErrnoToDosNumber) {
  struct Row {
    int Errno;
    DosOperation Op;
    bool DirExists;
    uint16_t Dos;
  };
  const Row rows[] = {
      {ENOENT, DosOperation::Open, true, 2},     {ENOENT, DosOperation::Create, false, 3},
      {ENOTDIR, DosOperation::Open, true, 3},    {ENAMETOOLONG, DosOperation::Create, true, 3},
      {EMFILE, DosOperation::Open, true, 4},     {ENFILE, DosOperation::Create, true, 4},
      {EACCES, DosOperation::Create, true, 5},   {EPERM, DosOperation::Open, true, 5},
      {EROFS, DosOperation::Create, true, 5},    {EISDIR, DosOperation::Create, true, 5},
      {ETXTBSY, DosOperation::Create, true, 5},  {EIO, DosOperation::Open, true, 5},
      {EIO, DosOperation::Read, true, 100},      {ENOSPC, DosOperation::Write, true, 101},
      {EDQUOT, DosOperation::Write, true, 101},  {EFBIG, DosOperation::Write, true, 101},
      {EIO, DosOperation::Close, true, 101},
  };
  for (const Row& r : rows) EXPECT_EQ(DosErrorFromErrno(r.Errno, r.Op, r.DirExists), r.Dos) << r.Errno;
}

TEST(DosFiles, ByteIoAndBothEndTests) {
  TempDir dir;
  DosFile out;
  ASSERT_EQ(DosCreate(out, dir.File("f.bin")), 0);
  for (uint8_t b : {uint8_t('a'), uint8_t(0x1A), uint8_t('b')}) ASSERT_EQ(DosWrite(out, b), 0);
  ASSERT_EQ(DosClose(out), 0);

  DosFile in;
  ASSERT_EQ(DosOpenRead(in, dir.File("f.bin")), 0);
  uint16_t err = 0;
  uint8_t b = 0;
  EXPECT_FALSE(DosAtTextEnd(in, err));
  ASSERT_EQ(DosRead(in, b), 0);
  EXPECT_EQ(b, 'a');
  EXPECT_TRUE(DosAtTextEnd(in, err));   // the next byte is 0x1A
  EXPECT_FALSE(DosAtEnd(in, err));      // but it is there
  ASSERT_EQ(DosRead(in, b), 0);
  ASSERT_EQ(DosRead(in, b), 0);
  EXPECT_TRUE(DosAtEnd(in, err));
  EXPECT_EQ(DosRead(in, b), kDosDiskReadError);  // reading past the end
  EXPECT_EQ(DosClose(in), 0);

  DosFile missing;
  EXPECT_EQ(DosOpenRead(missing, dir.File("nope")), kDosFileNotFound);
  EXPECT_EQ(DosCreate(missing, dir.File("nodir/x")), kDosPathNotFound);
  EXPECT_EQ(DosOpenRead(missing, dir.Path()), kDosAccessDenied);  // a directory is no file
}

TEST(DosFiles, WriteToFullDeviceFailsAtCloseAt101) {
  DosFile out;
  ASSERT_EQ(DosCreate(out, "/dev/full"), 0);
  EXPECT_EQ(DosWrite(out, 'x'), 0);  // buffered
  EXPECT_EQ(DosClose(out), kDosDiskWriteError);
}

TEST(DosFiles, AStopKeepsWhatWasWrittenSoFar) {
  TempDir dir;
  static DosFile out;  // like the program's own output file, it outlives the stop
  ASSERT_EQ(DosCreate(out, dir.File("part.bin")), 0);
  for (char c : std::string("received so far")) ASSERT_EQ(DosWrite(out, uint8_t(c)), 0);
  {
    HaltCatcher catcher;
    EXPECT_THROW(Halt(143), HaltCaught);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("part.bin")), "received so far");
  DosClose(out);
}


mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

void WriteAll(DosFile& f, const std::string& text) {
  for (char c : text) ASSERT_EQ(DosWrite(f, uint8_t(c)), 0);
}

// A replacement takes the target's place whole at its commit; before that the target is as it
// was, whatever ends the writing.
TEST(DosReplacement, CommitTakesThePlaceWithTheRightMode) {
  struct Row {
    const char* Case;
    int OldMode;  // -1: no old file
    int Asked;
    mode_t Expected;
  };
  const mode_t umaskNow = ::umask(022);
  const Row rows[] = {
      {"old file's mode kept", 0640, kDosKeepMode, 0640},
      {"new file under the umask", -1, kDosKeepMode, 0644},
      {"mode asked for an old file", 0644, 0600, 0600},
      {"mode asked for a new file", -1, 0600, 0600},
  };
  for (const Row& r : rows) {
    TempDir dir;
    const std::string target = dir.File("book.txt");
    if (r.OldMode >= 0) {
      WriteFileBytes(target, "the old book, longer than the new one");
      ::chmod(target.c_str(), mode_t(r.OldMode));
    }
    DosFile f;
    ASSERT_EQ(DosCreateReplacement(f, target, r.Asked), 0) << r.Case;
    WriteAll(f, "new book");
    if (r.OldMode >= 0) {
      EXPECT_EQ(ReadFileBytes(target), "the old book, longer than the new one") << r.Case;
    }
    ASSERT_EQ(DosCommitReplacement(f), 0) << r.Case;
    EXPECT_EQ(ReadFileBytes(target), "new book") << r.Case;
    EXPECT_EQ(ModeOf(target) & 07777, r.Expected) << r.Case;
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"book.txt"}) << r.Case;
  }
  ::umask(umaskNow);
}

TEST(DosReplacement, AbandonCloseOrStopLeaveTheTargetAndNoStrayFile) {
  struct Row {
    const char* Case;
    std::function<void(DosFile&)> End;
  };
  const Row rows[] = {
      {"abandoned", [](DosFile& f) { DosAbandonReplacement(f); }},
      {"closed without a commit", [](DosFile& f) { EXPECT_EQ(DosClose(f), 0); }},
      {"a stop of the program", [](DosFile&) {
         HaltCatcher catcher;
         EXPECT_THROW(Halt(143), HaltCaught);
       }},
  };
  for (const Row& r : rows) {
    TempDir dir;
    const std::string target = dir.File("book.txt");
    WriteFileBytes(target, "old");
    static DosFile f;  // like the program's own output file, it outlives a stop
    ASSERT_EQ(DosCreateReplacement(f, target), 0) << r.Case;
    WriteAll(f, std::string(kDosFileBufferSize + 10, 'n'));  // some of it already on disk
    r.End(f);
    EXPECT_EQ(ReadFileBytes(target), "old") << r.Case;
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"book.txt"}) << r.Case;
    DosAbandonReplacement(f);
  }
}

TEST(DosReplacement, ALinkIsReplacedNotWrittenThroughAndFailuresAreNumbers) {
  TempDir dir;
  WriteFileBytes(dir.File("elsewhere"), "not to be touched");
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("link").c_str()), 0);
  DosFile f;
  ASSERT_EQ(DosCreateReplacement(f, dir.File("link"), 0600), 0);
  WriteAll(f, "new");
  ASSERT_EQ(DosCommitReplacement(f), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("elsewhere")), "not to be touched");
  EXPECT_TRUE(S_ISREG(ModeOf(dir.File("link"))));
  EXPECT_EQ(DosResolvedName(dir.File("nolink")), dir.File("nolink"));

  EXPECT_EQ(DosCreateReplacement(f, dir.File("nodir/x")), kDosPathNotFound);
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(DosCreateReplacement(f, dir.File("sub")), 0);  // a folder cannot be replaced
  EXPECT_EQ(DosCommitReplacement(f), kDosAccessDenied);
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"elsewhere", "link", "sub"}));
}

TEST(KeyDecoder, LoneEscapeNeedsFiftyQuietMilliseconds) {
  KeyDecoder d;
  d.Feed(0x1B, 0);
  EXPECT_FALSE(d.Next(49000).has_value());
  EXPECT_EQ(d.Next(50000), kbEsc);
}

TEST(KeyDecoder, SequencesAreOneKeyNeverEscape) {
  struct Row {
    std::string Bytes;
    uint16_t Key;
  };
  const Row rows[] = {
      {"\x1b[A", kbUp},  {"\x1b[B", kbDown}, {"\x1bOD", kbLeft}, {"\x1b[5~", kbPgUp},
      {"\x1b[21~", kbF10}, {"\x1b[1;5C", uint16_t(0x7400) /* Ctrl-Right */}, {"\x1bx", kbAltX}, {"\x1b[99~", kbOtherKey},
      {"\r", kbEnter},   {"\x7f", kbBack}, {"\t", kbTab}, {"\xc3\xa4", 0x84},
  };
  for (const Row& r : rows) {
    KeyDecoder d;
    for (char c : r.Bytes) d.Feed(uint8_t(c), 0);
    EXPECT_EQ(d.Next(0), r.Key) << r.Bytes;
    EXPECT_TRUE(d.Empty());
  }
}

TEST(Cp437, RoundTripOfTheProgramsUmlauts) {
  EXPECT_EQ(Cp437ToUtf8("f\x81r Parit\x84t Stra\xE1" "e \x8E\x99\x9A \xF0"), "für Parität Straße ÄÖÜ ≡");
  EXPECT_EQ(Utf8ToCp437("für Parität Straße ÄÖÜ ≡"), "f\x81r Parit\x84t Stra\xE1" "e \x8E\x99\x9A \xF0");
  EXPECT_EQ(Utf8ToCp437("€"), "?");
  EXPECT_EQ(Cp437ToUtf8("\x03\x0D", true), "♥♪");
}

TEST(SimulatedTime, TimeOfDayMovesOnlyWithWaits) {
  SimulatedTime sim({23, 59, 59, 50});
  SetTime(&sim);
  TimeOfDay t = GetTime();
  EXPECT_EQ(t.Second, 59);
  Delay(600);
  t = GetTime();
  EXPECT_EQ(t.Hour, 0);
  EXPECT_EQ(t.Minute, 0);
  EXPECT_EQ(t.Second, 0);
  EXPECT_EQ(t.Hundredths, 10);
  SetTime(nullptr);
}

// On the real clock an idle wait lasts until the earliest moment asked for, a second at most;
// a wait takes the moments asked before it. Only the length is looked at: nothing waits here.
TEST(IdleWait, LastsUntilTheEarliestMomentAskedFor) {
  SetTime(nullptr);
  PlatformTakeWaitMicros();  // whatever was asked before
  EXPECT_EQ(PlatformTakeWaitMicros(), kPlatformLongestWaitMicros);
  const int64_t now = Time().NowMicros();
  PlatformWakeBy(now + 300000);
  PlatformWakeBy(now + 3000);
  PlatformWakeBy(now + 700000);
  const int64_t wait = PlatformTakeWaitMicros();
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 3000);
  EXPECT_EQ(PlatformTakeWaitMicros(), kPlatformLongestWaitMicros) << "the wait took the moments";
  PlatformWakeBy(now - 1000);
  EXPECT_EQ(PlatformTakeWaitMicros(), 0) << "a moment already past";
}

// Right after a byte or a key a wait lasts a hundredth at most, and the time of day's next
// reading is its next hundredth, so that a check that counts them ends on time.
TEST(IdleWait, AfterInputAWaitLastsAHundredthAtMost) {
  SetTime(nullptr);
  PlatformTakeWaitMicros();
  PlatformNoteInput();
  EXPECT_LE(PlatformTakeWaitMicros(), 10000);
  const TimeOfDay t = GetTime();
  const int64_t wait = PlatformTakeWaitMicros();
  EXPECT_GE(wait, 0);
  EXPECT_LE(wait, 10000) << "read at hundredth " << t.Hundredths;
}

// On the simulated clock an idle wait moves on to the moment asked for as far as every part that
// acts on its own allows (a line's far end, the keyboard); one that cannot say, like the
// terminal's keyboard, or no moment asked for keeps the wait to a millisecond.
TEST(IdleWait, OnTheSimulatedClockMovesOnAsFarAsEveryPartAllows) {
  constexpr int64_t kNone = -1;
  constexpr int64_t kCannotSay = 0;  // the horizon answers the present moment
  struct Case {
    const char* Name;
    int64_t AskedFor;      // from now, or kNone
    int64_t LineActs;      // from now, kNone (never on its own) or kCannotSay
    bool TerminalKeys;     // the terminal's keyboard instead of a key script
    int64_t KeyAt;         // a scripted key from now, or kNone
    int64_t Moved;
  };
  const Case cases[] = {
      {"a quiet world waits for the moment", 300000, kNone, false, kNone, 300000},
      {"a second at most", 5000000, kNone, false, kNone, kPlatformLongestWaitMicros},
      {"the line acts sooner", 300000, 120000, false, kNone, 120000},
      {"a key comes sooner", 300000, kNone, false, 50000, 50000},
      {"a line that cannot say", 300000, kCannotSay, false, kNone, 1000},
      {"the terminal's keyboard cannot say", 300000, kNone, true, kNone, 1000},
      {"nothing asked for", kNone, kNone, false, kNone, 1000},
      {"a moment within the step", 200, kNone, false, kNone, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SimulatedTime sim;
    SetTime(&sim);
    ScriptedKeys keys;
    SetKeySource(c.TerminalKeys ? nullptr : &keys);
    PlatformIdle();  // takes whatever was asked before
    const int64_t now = sim.NowMicros();
    if (c.KeyAt != kNone) keys.Add('x', now + c.KeyAt);
    const HorizonId line = PlatformAddSimulatedHorizon([&c](int64_t at) {
      return c.LineActs == kNone ? INT64_MAX : at + c.LineActs;
    });
    if (c.AskedFor != kNone) PlatformWakeBy(now + c.AskedFor);
    PlatformIdle();
    EXPECT_EQ(sim.NowMicros() - now, c.Moved);
    PlatformRemoveSimulatedHorizon(line);
    SetKeySource(nullptr);
    SetTime(nullptr);
  }
}

// A reading of the time of day asks for its next second: a window counted in whole seconds is
// passed a second at a time, and each second is seen.
TEST(IdleWait, OnTheSimulatedClockATimeOfDayReadingAsksForItsNextSecond) {
  SimulatedTime sim({12, 0, 0, 25});
  SetTime(&sim);
  ScriptedKeys keys;
  SetKeySource(&keys);
  PlatformIdle();
  for (uint16_t second = 1; second <= 3; ++second) {
    GetTime();
    PlatformWakeBy(sim.NowMicros() + 10000000);  // a window's end, far behind
    PlatformIdle();
    const TimeOfDay t = GetTime();
    EXPECT_EQ(t.Second, second);
    EXPECT_EQ(t.Hundredths, 0);
  }
  SetKeySource(nullptr);
  SetTime(nullptr);
  PlatformTakeWaitMicros();  // the simulated moment last asked for is no real one
}

// A wait fd that is ready ends the wait, and its callback learns what poll() found.
TEST(IdleWait, AReadyFdEndsTheWaitAndIsTold) {
  SetTime(nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  short seen = 0;
  const WaitFdId id = PlatformAddWaitFd(fds[0], [] { return short(POLLIN); }, [&](short revents) { seen = revents; });
  PlatformPollWaitFds(kPlatformLongestWaitMicros);
  PlatformRemoveWaitFd(id);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(seen & POLLIN);
}

}  // namespace
