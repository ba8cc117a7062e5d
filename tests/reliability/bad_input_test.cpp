// Bad input to the built program, each with the message and exit code that users are promised
// and nothing lost: inputs too short, binary or very large for every conversion; Notepad files
// with length words far beyond a record; output to a full device; and serial ports that cannot
// be used, with the German reason on standard error.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "address/desktop_formats.h"
#include "reliability_support.h"
#include "support.h"

namespace {

// Every format of the format table, by its first keyword.
std::vector<std::string> FormatKeywords() {
  std::vector<std::string> keywords;
  for (const TDesktopFormat& f : DesktopFormats()) keywords.push_back(f.Keywords[0]);
  return keywords;
}
const std::vector<std::string> kFormats = FormatKeywords();

// What standard error may hold after a conversion of noise: the notes of a format that tells
// what reading cost (CSV: the columns not taken, characters that code page 437 lacks).
bool OnlyNotes(const std::string& err) {
  for (size_t at = 0; at < err.size();) {
    if (err.compare(at, 9, "Hinweis: ") != 0) return false;
    at = err.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

// What the program printed after its three banner lines.
std::string AfterBanner(const std::string& out) {
  size_t end = 0;
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = out.find('\n', end) + 1;
  return end == std::string::npos ? out : out.substr(end);
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(r() & 0xFF);
  return s;
}

// One record in the Notepad's stream form with the length word it should have.
std::string StreamRecord(const std::vector<std::string>& fields) {
  std::string body;
  for (size_t i = 0; i < 7; ++i) body += (i < fields.size() ? fields[i] : "") + '\0';
  const size_t length = body.size() + 2;
  return std::string(1, char(length & 0xFF)) + char(length >> 8) + body;
}

std::string LengthWord(unsigned length) { return std::string(1, char(length & 0xFF)) + char(length >> 8); }

// The local conversion of `input` by the built program (its own result is the reference for
// the clean part of a damaged file).
std::string Converted(const TempDir& dir, const std::string& input, const std::string& format) {
  WriteFileBytes(dir.File("reference.in"), input);
  RunProgram(VeskaBinary(), {"reference.in", "reference.out", format}, InDir(dir));
  return ReadFileBytes(dir.File("reference.out"));
}

// ---- Inputs of every size and kind to every conversion --------------------------------------

TEST(BadInput, TooShortInputsAreRefusedAndLeaveTheOutputAsItWas) {
  for (const std::string& format : kFormats) {
    for (const std::string& input : {std::string(), std::string("\x02"), std::string("A")}) {
      SCOPED_TRACE(format + ", " + std::to_string(input.size()) + " byte(s)");
      TempDir dir;
      WriteFileBytes(dir.File("in.adr"), input);
      WriteFileBytes(dir.File("out.adr"), "what was here before");
      const RunResult r = RunProgram(VeskaBinary(), {"in.adr", "out.adr", format}, InDir(dir));
      EXPECT_EQ(r.ExitCode, 6);
      EXPECT_NE(AfterBanner(r.Out).find("Fehler: Die Eingabedatei ist viel zu kurz (max ein Byte L\u00e4nge):in.adr\n"),
                std::string::npos)
          << r.Out;
      EXPECT_EQ(ReadFileBytes(dir.File("out.adr")), "what was here before") << "a refusal touched the output";
      EXPECT_EQ(ReadFileBytes(dir.File("in.adr")), input) << "the input was touched";
    }
  }
}

// Noise of every byte value, taken once as a Notepad file (second byte 0) and once as a desktop
// file: converted without a word, and the result, read back, too. (A 0x1A or a format's own
// mark inside a text cuts it on the way back, as the formats have it, so no round trip here.)
TEST(BadInput, BinaryInputsConvertQuietlyBothWays) {
  for (const std::string& format : kFormats) {
    for (bool asNotepad : {true, false}) {
      SCOPED_TRACE(format + (asNotepad ? ", as a Notepad file" : ", as a desktop file"));
      TempDir dir;
      std::string noise = RandomBytes(200000, asNotepad ? 1 : 2);
      noise[1] = asNotepad ? '\0' : 'x';
      WriteFileBytes(dir.File("noise"), noise);
      const RunResult r = RunProgram(VeskaBinary(), {"noise", "once", format}, InDir(dir));
      EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
      EXPECT_EQ(AfterBanner(r.Out), "");
      EXPECT_TRUE(OnlyNotes(r.Err)) << r.Err;
      const std::string once = ReadFileBytes(dir.File("once"));
      if (once.size() < 2) continue;  // nothing that the noise held became a record
      const RunResult back = RunProgram(VeskaBinary(), {"once", "twice", format}, InDir(dir));
      EXPECT_EQ(back.ExitCode, 0) << back.Out;
      EXPECT_EQ(AfterBanner(back.Out), "");
      EXPECT_FALSE(ReadFileBytes(dir.File("twice")).empty()) << "the records of the first conversion were lost";
    }
  }
}

// Many megabytes of addresses: every record survives the way there and back.
TEST(BadInput, VeryLargeAddressBooksLoseNothing) {
  std::mt19937 r(7);
  std::string stream;
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789.-\x81\x84\x94\xE1";
  size_t records = 0;
  while (stream.size() < 6u * 1024 * 1024) {
    std::vector<std::string> fields(7);
    for (std::string& f : fields) {
      f.resize(1 + r() % 40);
      for (char& c : f) c = letters[r() % letters.size()];
    }
    stream += StreamRecord(fields);
    ++records;
  }
  for (const std::string& format : kFormats) {
    SCOPED_TRACE(format);
    TempDir dir;
    WriteFileBytes(dir.File("big.npd"), stream);
    const RunResult out = RunProgram(VeskaBinary(), {"big.npd", "big.adr", format}, InDir(dir));
    EXPECT_EQ(out.ExitCode, 0) << out.Out;
    EXPECT_EQ(AfterBanner(out.Out), "");
    const RunResult back = RunProgram(VeskaBinary(), {"big.adr", "back.npd", format}, InDir(dir));
    EXPECT_EQ(back.ExitCode, 0) << back.Out;
    const std::string returned = ReadFileBytes(dir.File("back.npd"));
    EXPECT_EQ(returned.size(), stream.size()) << records << " records went in";
    EXPECT_TRUE(returned == stream) << "the address book came back changed";
  }
}

// ---- Length words far beyond a record -------------------------------------------------------

struct LengthCase {
  const char* Name;
  std::string Stream;
  std::string Clean;  // the same stream with what cannot be an address left out or mended
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.Name; }

const std::string kRecordA = StreamRecord({"Anna Adler", "Amselweg 1", "", "12345 Aachen", "", "0241 1", "A"});
const std::string kRecordB = StreamRecord({"Bernd B\x84r", "Birkenallee 2", "", "23456 Bonn", "", "", "B"});
const std::string kFullRecord = StreamRecord(std::vector<std::string>(7, std::string(40, 'x')));

std::vector<LengthCase> LengthCases() {
  return {
      // All bytes to the end of the file belong to the record, which is cut short and dropped.
      {"LengthFFFFEatsTheRest", kRecordA + LengthWord(0xFFFF) + kRecordB, kRecordA},
      {"Length1A1BIsNoEndMark", kRecordA + LengthWord(0x1A1B) + kRecordB + kRecordB, kRecordA},
      // 400 bytes: the seven fields fit into the record buffer, the surplus is skipped, and the
      // record after it is read in step.
      {"Length400KeepsStep", kRecordA + LengthWord(400) + kFullRecord.substr(2) + std::string(400 - 289, 'y') + kRecordB,
       kRecordA + kFullRecord + kRecordB},
      {"Length301KeepsStep", LengthWord(301) + kFullRecord.substr(2) + std::string(301 - 289, '\0') + kRecordB,
       kFullRecord + kRecordB},
  };
}

class HugeLengthWords : public ::testing::TestWithParam<LengthCase> {};

TEST_P(HugeLengthWords, LocalConversionTakesWhatFits) {
  const LengthCase& c = GetParam();
  for (const std::string& format : kFormats) {
    SCOPED_TRACE(format);
    TempDir dir;
    WriteFileBytes(dir.File("adr.npd"), c.Stream);
    const RunResult r = RunProgram(VeskaBinary(), {"adr.npd", "adr.out", format}, InDir(dir));
    EXPECT_EQ(r.ExitCode, 0) << r.Out;
    EXPECT_EQ(AfterBanner(r.Out), "");
    EXPECT_EQ(ReadFileBytes(dir.File("adr.out")), Converted(dir, c.Clean, format));
  }
}

TEST_P(HugeLengthWords, ReceivedFromTheNotepadTheSameWay) {
  const LengthCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("adr.npd"), c.Stream);
  const RunResult r = RunProgram(
      BuildDir() + "/notepad-sim", {"--send", dir.File("adr.npd"), "--", VeskaBinary(), "COM1", "adr.dbf", "DBASE"},
      InDir(dir));
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(AfterBanner(r.Out), "Die Datei wurde komplett empfangen !\n") << r.Err;
  EXPECT_EQ(ReadFileBytes(dir.File("adr.dbf")), Converted(dir, c.Clean, "DBASE"));
}

INSTANTIATE_TEST_SUITE_P(Streams, HugeLengthWords, ::testing::ValuesIn(LengthCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- A full device --------------------------------------------------------------------------

struct FullCase {
  const char* Name;
  std::vector<std::string> Args;
  size_t Size;  // past the file buffer, the write fails during the transfer; else at the close
};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.Name; }

class FullDevice : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullDevice, RuntimeError101AndTheSerialDeviceRestored) {
  const FullCase& c = GetParam();
  TempDir dir;
  NotepadConfig config;
  config.Role = NotepadRole::Send;
  const std::string data = Payload(c.Size, 5);
  config.File.assign(data.begin(), data.end());
  PtyNotepad notepad(config);
  ASSERT_TRUE(notepad.Ready());
  const RunResult r = RunProgram(VeskaBinary(), c.Args, InDir(dir, {"VESKA_COM1=" + notepad.SlavePath()}));
  EXPECT_EQ(r.ExitCode, 101) << r.Out << r.Err;
  const std::string after = AfterBanner(r.Out);
  EXPECT_EQ(after.substr(after.find("Runtime error") == std::string::npos ? 0 : after.find("Runtime error"), 21),
            "Runtime error 101 at ")
      << r.Out;
  EXPECT_NE(r.Err.find("VESKA: Ursache laut System: kein Platz mehr auf dem Datentr\u00e4ger"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.find("Die Datei wurde komplett empfangen !"), std::string::npos)
      << "a file that is not on disk is never reported complete";
  EXPECT_TRUE(SameSettings(notepad.SettingsNow(), notepad.SettingsBefore()))
      << "the serial device was left as VESKA set it";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDevice,
    ::testing::Values(FullCase{"PlainSmallerThanTheBuffer", {"COM1", "/dev/full"}, 3000},
                      FullCase{"PlainDuringTheTransfer", {"COM1IRQ", "/dev/full"}, 80 * 1024},
                      FullCase{"AddressBookDuringTheTransfer", {"COM1", "/dev/full", "DBASE"}, 80 * 1024}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Serial ports that cannot be used -------------------------------------------------------

struct PortCase {
  const char* Name;
  std::optional<std::string> Device;  // none: VESKA_COM1 is not set
  std::string Reason;  // after "VESKA: COM1 ist nicht verwendbar: "
  bool AsNobody = false;
};

std::string PlainFilePath() { return "/tmp/veska-reliability-plain-" + std::to_string(getpid()); }

void ExpectPortRefused(const RunResult& r, const std::string& reason, bool receiving) {
  EXPECT_EQ(r.ExitCode, 13) << r.Out << r.Err;  // the port cannot be used
  EXPECT_EQ(AfterBanner(r.Out), std::string("Die Datei wurde nicht komplett ") + (receiving ? "empfangen" : "gesendet") +
                                    " !\nGrund: COM-Port nicht verwendbar\n");
  EXPECT_EQ(r.Err, "VESKA: COM1 ist nicht verwendbar: " + reason + "\n");
}

TEST(UnusablePort, EachReasonIsExplainedInGerman) {
  WriteFileBytes(PlainFilePath(), "not a tty");
  const PortCase cases[] = {
      {"not set", std::nullopt, "die Umgebungsvariable VESKA_COM1 nennt kein Ger\u00e4t (zum Beispiel VESKA_COM1=/dev/ttyUSB0)"},
      {"set but empty", "", "die Umgebungsvariable VESKA_COM1 nennt kein Ger\u00e4t (zum Beispiel VESKA_COM1=/dev/ttyUSB0)"},
      {"missing device", "/dev/ttyVESKA9", "/dev/ttyVESKA9: kein solches Ger\u00e4t vorhanden"},
      {"regular file", PlainFilePath(), PlainFilePath() + ": kein serielles Ger\u00e4t (kein Terminal)"},
      {"/dev/null", "/dev/null", "/dev/null: kein serielles Ger\u00e4t (kein Terminal)"},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    WriteFileBytes(dir.File("in.bin"), "some bytes");
    WriteFileBytes(dir.File("out.bin"), "old contents");
    std::vector<std::string> env;
    if (c.Device) env.push_back("VESKA_COM1=" + *c.Device);
    ExpectPortRefused(RunProgram(VeskaBinary(), {"COM1", "out.bin"}, InDir(dir, env)), c.Reason, true);
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), "old contents") << "no byte came, yet the file was emptied";
    ExpectPortRefused(RunProgram(VeskaBinary(), {"in.bin", "COM1", "DBASE"}, InDir(dir, env)), c.Reason, false);
    EXPECT_EQ(ReadFileBytes(dir.File("in.bin")), "some bytes");
  }
  unlink(PlainFilePath().c_str());
}

// A pty slave belongs to the user who made it; anyone else is refused by the host. The advice
// fits the device: its group is named once, and only where joining it would help.
struct PermissionCase {
  const char* Name;
  const char* Group;  // the device's group; nullptr: root
  mode_t Mode;
  const char* Advice;
};

TEST(UnusablePort, ADeviceWithoutPermissionAsAnotherUser) {
  const std::string setpriv = "/usr/bin/setpriv";
  if (geteuid() != 0 || access(setpriv.c_str(), X_OK) != 0)
    GTEST_SKIP() << "running as user nobody needs root and setpriv";
  if (getgrnam("dialout") == nullptr) GTEST_SKIP() << "no group dialout here";
  NotepadConfig config;
  config.Role = NotepadRole::Send;
  PtyNotepad notepad(config);
  ASSERT_TRUE(notepad.Ready());
  TempDir dir;
  chmod(dir.Path().c_str(), 0777);
  const std::vector<std::string> asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", VeskaBinary()};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), asNobody.begin(), asNobody.end());
    return RunProgram(setpriv, args, InDir(dir, {"VESKA_COM1=" + notepad.SlavePath()}));
  };
  if (run({"/?"}).ExitCode != 0) GTEST_SKIP() << "user nobody cannot run " << VeskaBinary();
  WriteFileBytes(dir.File("in.bin"), "some bytes");
  chmod(dir.File("in.bin").c_str(), 0644);
  const PermissionCase cases[] = {
      {"root alone", nullptr, 0600, " (nur root darf das Ger\u00e4t \u00f6ffnen)"},
      {"the group dialout", "dialout", 0660,
       " (Mitglieder seiner Gruppe d\u00fcrfen es \u00f6ffnen: sudo adduser $USER dialout, dann neu anmelden)"},
      {"dialout, which may not use it", "dialout", 0600, " (nur root darf das Ger\u00e4t \u00f6ffnen)"},
  };
  for (const PermissionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const group* g = c.Group == nullptr ? nullptr : getgrnam(c.Group);
    ASSERT_EQ(chown(notepad.SlavePath().c_str(), 0, g == nullptr ? 0 : g->gr_gid), 0);
    ASSERT_EQ(chmod(notepad.SlavePath().c_str(), c.Mode), 0);
    const std::string reason = notepad.SlavePath() + ": keine Berechtigung" + c.Advice;
    ExpectPortRefused(run({"COM1", "out.bin"}), reason, true);
    EXPECT_FALSE(FileExistsOnHost(dir.File("out.bin")));  // made for the receive, which got nothing
    ExpectPortRefused(run({"in.bin", "COM1IRQ"}), reason, false);
  }
  EXPECT_TRUE(SameSettings(notepad.SettingsNow(), notepad.SettingsBefore()));

  // An input that exists but that this user may not read: refused as unreadable, with the reason.
  WriteFileBytes(dir.File("secret.bin"), "some bytes");
  chmod(dir.File("secret.bin").c_str(), 0600);
  const RunResult secret = run({"secret.bin", "COM1"});
  EXPECT_EQ(secret.ExitCode, 2) << secret.Out << secret.Err;
  EXPECT_NE(AfterBanner(secret.Out).find("Die Datei secret.bin kann nicht gelesen werden !"), std::string::npos) << secret.Out;
  EXPECT_EQ(secret.Err, "VESKA: Ursache laut System: keine Berechtigung\n");
}

// The reason is the program's own German text whatever the locale says.
TEST(UnusablePort, TheReasonIsGermanInEveryLocale) {
  for (const char* locale : {"C", "POSIX", "de_DE.UTF-8", "en_US.UTF-8", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    TempDir dir;
    const RunResult r = RunProgram(VeskaBinary(), {"COM1", "x"},
                                   InDir(dir, {"VESKA_COM1=/nix", std::string("LC_ALL=") + locale,
                                               std::string("LANG=") + locale}));
    ExpectPortRefused(r, "/nix: kein solches Ger\u00e4t vorhanden", true);
  }
}

}  // namespace
