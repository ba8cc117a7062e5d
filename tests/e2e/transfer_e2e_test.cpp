// The built veska over real pty pairs: against the simulated Notepad and against lrzsz's sx and
// rx, polled and with interrupts. The files must arrive byte for byte (a received file carries
// the sender's 0x1A fill), the report lines must be exact, and the exit code tells the outcome:
// 0 when complete, else the code of its kind.
#include <unistd.h>

#include <gtest/gtest.h>

#include "support.h"

namespace {

std::string PeerLink() { return BuildDir() + "/peer-link"; }

bool HaveProgram(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

bool HaveLrzsz() {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (HaveProgram(std::string(dir) + "sx") && HaveProgram(std::string(dir) + "rx")) return true;
  return false;
}


// The banner as the binary prints it (its first three lines).
const std::string& Banner() {
  static const std::string banner = [] {
    const RunResult r = RunProgram(VeskaBinary(), {"/?"});
    size_t end = 0;
    for (int i = 0; i < 3; ++i) end = r.Out.find('\n', end) + 1;
    return r.Out.substr(0, end);
  }();
  return banner;
}

const std::string kReceived = "Die Datei wurde komplett empfangen !\n";
const std::string kSent = "Die Datei wurde komplett gesendet !\n";
std::string NotReceived(const std::string& reason) {
  return "Die Datei wurde nicht komplett empfangen !\nGrund: " + reason + "\n";
}
std::string NotSent(const std::string& reason) {
  return "Die Datei wurde nicht komplett gesendet !\nGrund: " + reason + "\n";
}

RunOptions InDir(const TempDir& dir) {
  RunOptions o;
  o.Cwd = dir.Path();
  o.Unset = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
  o.TimeoutMs = 120000;
  return o;
}

// ---- Against the simulated Notepad ----------------------------------------------------------

struct NotepadCase {
  const char* Name;
  bool PcReceives;
  const char* Port;  // as typed on veska's command line
  size_t Size;
  const char* Fault;
  std::string Report;  // after the banner
  bool Arrives;        // the file reaches the other side whole
  int ExitCode = 0;
};
void PrintTo(const NotepadCase& c, std::ostream* os) { *os << c.Name; }

class AgainstNotepad : public ::testing::TestWithParam<NotepadCase> {};

TEST_P(AgainstNotepad, FileAndReport) {
  const NotepadCase& c = GetParam();
  TempDir dir;
  const std::string data = Payload(c.Size, unsigned(c.Size));
  WriteFileBytes(dir.File("in.bin"), data);
  const std::string com = std::string(c.Port).substr(3, 1);
  std::vector<std::string> args = {c.PcReceives ? "--send" : "--receive",
                                   dir.File(c.PcReceives ? "in.bin" : "notepad.bin"),
                                   "--com", com, "--fault", c.Fault, "--", VeskaBinary()};
  if (c.PcReceives) {
    args.insert(args.end(), {c.Port, "out.bin"});
  } else {
    args.insert(args.end(), {"in.bin", c.Port});
  }
  const RunResult r = RunProgram(NotepadSimBinary(), args, InDir(dir));
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
  EXPECT_EQ(r.Out, Banner() + c.Report) << r.Err;
  const std::string arrived = ReadFileBytes(dir.File(c.PcReceives ? "out.bin" : "notepad.bin"));
  if (c.Arrives) {
    EXPECT_EQ(arrived, Filled(data)) << r.Err;
  } else {
    EXPECT_NE(arrived, Filled(data));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, AgainstNotepad,
    ::testing::Values(
        NotepadCase{"ReceivePolled", true, "COM1", 3000, "none", kReceived, true},
        NotepadCase{"ReceiveIrq", true, "COM1IRQ", 3000, "none", kReceived, true},
        NotepadCase{"ReceiveCom2Irq", true, "COM2IRQ", 300, "none", kReceived, true},
        NotepadCase{"ReceiveCom4", true, "COM4", 129, "none", kReceived, true},
        NotepadCase{"SendPolled", false, "COM1", 3000, "none", kSent, true},
        NotepadCase{"SendIrq", false, "COM2IRQ", 3000, "none", kSent, true},
        NotepadCase{"SendCom3", false, "COM3", 128, "none", kSent, true},
        NotepadCase{"ReceiveCorruptBlock", true, "COM1", 1000, "corrupt:3", kReceived, true},
        NotepadCase{"ReceiveRepeatedBlock", true, "COM1IRQ", 1000, "repeat:2", kReceived, true},
        NotepadCase{"ReceiveStrayBytes", true, "COM1", 1000, "stray:2:20", kReceived, true},
        // These two wait real time, as a Notepad on a real pty does: 1.5 s before each answer,
        // and the 'C' for CRC some time before the NAK.
        NotepadCase{"ReceiveLateBlocks", true, "COM1", 200, "late:1500", kReceived, true},
        NotepadCase{"SendCrcRequestFirst", false, "COM1", 500, "crc", kSent, true},
        NotepadCase{"SendStrayBytes", false, "COM1IRQ", 500, "stray:1:5", kSent, true},
        NotepadCase{"SendNakedFourTimes", false, "COM1", 500, "nak-storm:2:4", kSent, true},
        NotepadCase{"ReceiveCancelled", true, "COM1", 1000, "cancel:4",
                    NotReceived("Abbruch durch Gegenseite"), false, 12},
        NotepadCase{"ReceiveIrqCancelled", true, "COM1IRQ", 1000, "cancel:1",
                    NotReceived("Abbruch durch Gegenseite"), false, 12},
        NotepadCase{"SendCancelled", false, "COM1", 1000, "cancel:2",
                    NotSent("Abbruch durch Gegenseite"), false, 12},
        NotepadCase{"SendNakedFiveTimes", false, "COM1", 500, "nak-storm:1:5", NotSent("Leitungsfehler"),
                    false, 11}),
    [](const auto& info) { return std::string(info.param.Name); });

// A terminal device named by its path, in either place, is the port, polled. The variable that
// notepad-sim sets goes before veska starts, so that only the argument names the device; the
// send names it through a link, as /dev/serial/by-id holds them.
TEST(AgainstNotepadByPath, AReceiveAndASendNameTheDevice) {
  struct PathCase {
    const char* Name;
    bool PcReceives;
    bool ThroughALink;
  };
  for (const PathCase& c : {PathCase{"receive", true, false}, PathCase{"send through a link", false, true}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string data = Payload(1000, 7);
    WriteFileBytes(dir.File("in.bin"), data);
    std::string script = "d=$VESKA_COM1; unset VESKA_COM1; ";
    if (c.ThroughALink) script += "ln -s \"$d\" usb-Notepad-if00; d=./usb-Notepad-if00; ";
    script += "exec '" + VeskaBinary() + "' " + (c.PcReceives ? "\"$d\" out.bin" : "in.bin \"$d\"");
    const RunResult r =
        RunProgram(NotepadSimBinary(),
                   {c.PcReceives ? "--send" : "--receive", dir.File(c.PcReceives ? "in.bin" : "notepad.bin"), "--",
                    "/bin/sh", "-c", script},
                   InDir(dir));
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, Banner() + (c.PcReceives ? kReceived : kSent)) << r.Err;
    EXPECT_EQ(ReadFileBytes(dir.File(c.PcReceives ? "out.bin" : "notepad.bin")), Filled(data)) << r.Err;
  }
}

// Any file moves unchanged: a plain file goes to its physical end, a 0x1A in it included.
TEST(AgainstNotepadEnds, APlainFileIsSentWholeWithEvery0x1A) {
  struct WholeCase {
    const char* Name;
    std::string Data;
  };
  std::string binary = Payload(1000, 3);
  binary[434] = '\x1A';
  // A backup of the Notepad's address book sent as a plain file: its first record has the
  // length 26, so its first byte is 0x1A.
  const std::string backup = std::string("\x1A\x00" "Anna Berg\x00" "Hauptstr\x00\x00\x00\x00\x00\x00", 26) +
                             std::string("\x0b\x00" "Ab\x00\x00\x00\x00\x00\x00\x00", 11);
  const WholeCase cases[] = {{"binary", binary}, {"backup", backup}};
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    WriteFileBytes(dir.File("in.bin"), c.Data);
    const RunResult r = RunProgram(NotepadSimBinary(),
                                   {"--receive", dir.File("notepad.bin"), "--", VeskaBinary(), "in.bin", "COM1"},
                                   InDir(dir));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, Banner() + kSent) << r.Err;
    EXPECT_EQ(ReadFileBytes(dir.File("notepad.bin")), Filled(c.Data));
  }
}

// A port that cannot be used ends with its own exit code; a receive leaves no file it made, and
// an existing one as it was.
TEST(AgainstNotepadEnds, UnusablePortLeavesNoNewFileAndExitCode13) {
  TempDir dir;
  WriteFileBytes(dir.File("in.bin"), "abc");
  WriteFileBytes(dir.File("old.bin"), "kept");
  for (const char* port : {"COM1", "COM2IRQ"}) {
    const RunResult in = RunProgram(VeskaBinary(), {port, "out.bin"}, InDir(dir));
    EXPECT_EQ(in.ExitCode, 13);
    EXPECT_EQ(in.Out, Banner() + NotReceived("COM-Port nicht verwendbar"));
    EXPECT_FALSE(FileExistsOnHost(dir.File("out.bin")));
    const RunResult old = RunProgram(VeskaBinary(), {port, "old.bin"}, InDir(dir));
    EXPECT_EQ(old.ExitCode, 13);
    EXPECT_EQ(ReadFileBytes(dir.File("old.bin")), "kept");
    const RunResult out = RunProgram(VeskaBinary(), {"in.bin", port}, InDir(dir));
    EXPECT_EQ(out.ExitCode, 13);
    EXPECT_EQ(out.Out, Banner() + NotSent("COM-Port nicht verwendbar"));
  }
}

// ---- Against lrzsz --------------------------------------------------------------------------

struct LrzszCase {
  const char* Name;
  bool PcReceives;
  const char* Port;
  size_t Size;
};
void PrintTo(const LrzszCase& c, std::ostream* os) { *os << c.Name; }

class AgainstLrzsz : public ::testing::TestWithParam<LrzszCase> {};

TEST_P(AgainstLrzsz, FileAndReport) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sx and rx) is not installed: apt-get install lrzsz";
  const LrzszCase& c = GetParam();
  TempDir dir;
  const std::string data = Payload(c.Size, 7);
  WriteFileBytes(dir.File("in.bin"), data);
  const std::string com = "com" + std::string(c.Port).substr(3, 1);
  std::vector<std::string> args = {"--timeout", "100", "--log", dir.File("lrzsz.log")};
  if (c.PcReceives) {
    // sx first: it must be listening before veska's NAK.
    args.insert(args.end(), {"pty", "sx", "-X", "in.bin", "++", com, VeskaBinary(), c.Port, "out.bin"});
  } else {
    // rx NAKs at once and then only every 14 s: veska's port is open before rx starts. The line
    // is paced as the Notepad's 4800 baud: veska takes no answer before its block can be across.
    args.insert(args.begin(), {"--pace", "480"});
    args.insert(args.end(), {"--stagger", "300", com, VeskaBinary(), "in.bin", c.Port, "++", "sock", "rx", "-X",
                             "got.bin"});
  }
  const RunResult r = RunProgram(PeerLink(), args, InDir(dir));
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 0) << r.Err << ReadFileBytes(dir.File("lrzsz.log"));
  EXPECT_NE(r.Err.find("a exit=0 "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("b exit=0 "), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out, Banner() + (c.PcReceives ? kReceived : kSent));
  EXPECT_EQ(ReadFileBytes(dir.File(c.PcReceives ? "out.bin" : "got.bin")), Filled(data));
}

INSTANTIATE_TEST_SUITE_P(Transfers, AgainstLrzsz,
                         ::testing::Values(LrzszCase{"SxToVeskaPolled", true, "COM1", 20000},
                                           LrzszCase{"SxToVeskaIrq", true, "COM1IRQ", 20000},
                                           LrzszCase{"SxToVeskaCom2Irq", true, "COM2IRQ", 1000},
                                           LrzszCase{"VeskaToRxPolled", false, "COM1", 4000},
                                           LrzszCase{"VeskaToRxIrq", false, "COM1IRQ", 4000},
                                           LrzszCase{"VeskaToRxCom2", false, "COM2", 1000}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Against lrzsz through a damaging relay -------------------------------------------------

struct RelayFaultCase {
  const char* Name;
  bool PcReceives;
  const char* Port;
  std::vector<std::string> Faults;  // peer-link --fault words; a is the first program, b the second
};
void PrintTo(const RelayFaultCase& c, std::ostream* os) { *os << c.Name; }

class AgainstLrzszThroughFaults : public ::testing::TestWithParam<RelayFaultCase> {};

// 1000 bytes, 8 blocks, at the line's 480 bytes per second. Sending: rx's ACK of block 7 comes
// twice (it is its eighth byte, after the NAK that starts) and block 8 is damaged on the way
// (bytes 925 to 1056 of veska's); the second ACK must not pass for block 8's answer. Receiving:
// an EOT comes after veska's ACK of block 4 (its fifth byte), right before sx's block 5.
TEST_P(AgainstLrzszThroughFaults, BothSidesEndCompleteWithTheWholeFile) {
  if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz (sx and rx) is not installed: apt-get install lrzsz";
  const RelayFaultCase& c = GetParam();
  TempDir dir;
  const std::string data = Payload(1000, 13);
  WriteFileBytes(dir.File("in.bin"), data);
  WriteFileBytes(dir.File("out.bin"), "OLD CONTENT");
  std::vector<std::string> args = {"--pace", "480", "--timeout", "100", "--log", dir.File("lrzsz.log")};
  for (const std::string& f : c.Faults) args.insert(args.end(), {"--fault", f});
  if (c.PcReceives)
    args.insert(args.end(), {"pty", "sx", "-X", "in.bin", "++", "com1", VeskaBinary(), c.Port, "out.bin"});
  else
    args.insert(args.end(), {"--stagger", "300", "com1", VeskaBinary(), "in.bin", c.Port, "++", "sock", "rx", "-X",
                             "got.bin"});
  const RunResult r = RunProgram(PeerLink(), args, InDir(dir));
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 0) << r.Err << ReadFileBytes(dir.File("lrzsz.log"));
  EXPECT_EQ(r.Out, Banner() + (c.PcReceives ? kReceived : kSent));
  EXPECT_EQ(ReadFileBytes(dir.File(c.PcReceives ? "out.bin" : "got.bin")), Filled(data));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, AgainstLrzszThroughFaults,
    ::testing::Values(RelayFaultCase{"DoubledAckToVeskaPolled", false, "COM1", {"double:b:8", "corrupt:a:934"}},
                      RelayFaultCase{"DoubledAckToVeskaIrq", false, "COM1IRQ", {"double:b:8", "corrupt:a:934"}},
                      RelayFaultCase{"NoiseEotToVeskaPolled", true, "COM1", {"inject:b:5:04"}},
                      RelayFaultCase{"NoiseEotToVeskaIrq", true, "COM1IRQ", {"inject:b:5:04"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
