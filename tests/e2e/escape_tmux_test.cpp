// ESC in a real terminal: veska waits for a Notepad that never answers, inside a tmux pane
// whose terminal is its controlling terminal. Other keys, an arrow key among them, leave the
// wait alone; ESC ends it with "Benutzerabbruch" long before the time-outs would, with the exit
// code of a user abort, and a receive leaves no file behind. While it waits, its line on the
// terminal says so, until the first block comes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const char* const kTmux = "/usr/bin/tmux";

class Pane {
 public:
  explicit Pane(const std::string& command) : socket_("veska-esc-" + std::to_string(::getpid())) {
    Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", command, ";", "set", "-g",
          "status", "off", ";", "set", "-g", "remain-on-exit", "on"});
  }
  ~Pane() { Tmux({"kill-server"}); }
  void Keys(const std::string& key) { Tmux({"send-keys", "-t", "0", key}); }
  std::string Screen() { return Tmux({"capture-pane", "-p"}).Out; }

 private:
  RunResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", socket_});
    RunOptions o;
    o.TimeoutMs = 10000;
    return RunProgram(kTmux, args, o);
  }
  std::string socket_;
};

// What a process has read so far: bytes and read calls (/proc/PID/io); -1 when it is gone.
struct Reads {
  long long Bytes = -1;
  long long Calls = -1;
};

Reads ReadsOf(const std::string& pid) {
  Reads r;
  std::istringstream io(ReadFileBytes("/proc/" + pid + "/io"));
  std::string name;
  long long value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") r.Bytes = value;
    if (name == "syscr:") r.Calls = value;
  }
  return r;
}

// The process is in a wait: it blocks in its poll of the line and the keyboard and has read
// nothing since the last look.
bool Waiting(const std::string& pid) {
  Reads from = ReadsOf(pid);
  return Eventually([&] {
    const Reads now = ReadsOf(pid);
    const bool quiet = now.Bytes >= 0 && now.Bytes == from.Bytes;
    from = now;
    return quiet && ReadFileBytes("/proc/" + pid + "/wchan") == "do_sys_poll";
  });
}

// It has read `bytes` more than `base`.
bool HasRead(const std::string& pid, long long base, long long bytes) {
  return Eventually([&] { return ReadsOf(pid).Bytes >= base + bytes; });
}

struct EscCase {
  const char* Name;
  bool PcReceives;
  const char* Port;
  const char* Report;
};
void PrintTo(const EscCase& c, std::ostream* os) { *os << c.Name; }

class EscapeInTerminal : public ::testing::TestWithParam<EscCase> {};

TEST_P(EscapeInTerminal, OtherKeysAreSwallowedEscEndsTheWait) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed here";
  if (ReadsOf("self").Bytes < 0) GTEST_SKIP() << "the kernel counts no reads in /proc/PID/io";
  const EscCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("in.bin"), std::string(300, 'x'));
  // veska notes its process number, from which the signs below read what it has read.
  const std::string veska = "sh -c 'echo $$ > veska.pid; exec \"" + VeskaBinary() + "\" " +
                            (c.PcReceives ? std::string(c.Port) + " out.bin" : "in.bin " + std::string(c.Port)) + "'";
  const std::string notepad = "'" + BuildDir() + "/notepad-sim' " +
                              (c.PcReceives ? "--send in.bin" : "--receive got.bin") + " --fault no-answer -- ";
  Pane pane("cd '" + dir.Path() + "' && env LANG=C.UTF-8 " + notepad + veska +
            " > report.txt 2> err.txt; echo $? > rc.txt; echo FERTIG > done.txt");
  const std::string report = dir.File("report.txt");
  ASSERT_TRUE(Eventually([&] { return ReadFileBytes(report).find("VESKA.EXE") != std::string::npos; }))
      << pane.Screen();
  ASSERT_TRUE(Eventually([&] { return FileExistsOnHost(dir.File("veska.pid")); }));
  std::string pid = ReadFileBytes(dir.File("veska.pid"));
  pid.erase(pid.find_last_not_of("\n") + 1);
  ASSERT_TRUE(Waiting(pid)) << "into the wait for the Notepad\n" << pane.Screen();
  const long long base = ReadsOf(pid).Bytes;
  const auto start = std::chrono::steady_clock::now();
  pane.Keys("a");
  pane.Keys("Up");
  pane.Keys("F10");
  // The signs that the wait took the keys and went on: it read their nine bytes (a; ESC [ A;
  // ESC [ 2 1 ~), then a key sent after them, which an ended wait would not read.
  ASSERT_TRUE(HasRead(pid, base, 9)) << "a key other than ESC ended the wait before it read them all";
  pane.Keys("b");
  EXPECT_TRUE(HasRead(pid, base, 10)) << "a key other than ESC ended the wait";
  EXPECT_EQ(ReadFileBytes(report).find("Die Datei"), std::string::npos) << "a key other than ESC ended the wait";
  pane.Keys("Escape");
  ASSERT_TRUE(Eventually([&] { return FileExistsOnHost(dir.File("done.txt")); })) << pane.Screen();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const std::string out = ReadFileBytes(report);
  EXPECT_NE(out.find(c.Report), std::string::npos) << out << ReadFileBytes(dir.File("err.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "9\n");
  EXPECT_FALSE(FileExistsOnHost(dir.File("out.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, EscapeInTerminal,
    ::testing::Values(EscCase{"WaitingForTheFirstNak", false, "COM1",
                              "Die Datei wurde nicht komplett gesendet !\nGrund: Benutzerabbruch\n"},
                      EscCase{"WaitingForTheFirstBlock", true, "COM1IRQ",
                              "Die Datei wurde nicht komplett empfangen !\nGrund: Benutzerabbruch\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The Notepad's side of a pty, played by the test: what veska sent so far, and a block or an
// EOT written when the test decides.
class HandPlayedNotepad {
 public:
  bool Open() { return PtyOpen(pty_, kPtyMasterNonBlocking); }
  const std::string& Path() const { return pty_.SlavePath; }
  // True once veska has sent `count` bytes `b` in all.
  bool Said(char b, size_t count) {
    return Eventually([&] {
      char buf[256];
      ssize_t n;
      while ((n = ::read(pty_.Master, buf, sizeof buf)) > 0) heard_.append(buf, size_t(n));
      return size_t(std::count(heard_.begin(), heard_.end(), b)) >= count;
    });
  }
  void SendBlockOne(char fill) {
    std::string block = {'\x01', '\x01', '\xFE'};
    block.append(128, fill);
    block += char(uint8_t(128 * uint8_t(fill)));
    Write(block);
  }
  void Write(const std::string& bytes) { ASSERT_EQ(::write(pty_.Master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

 private:
  PtyPair pty_;
  std::string heard_;
};

TEST(WaitingLine, ShownWhileVeskaWaitsAndReplacedByTheFiguresOfTheFirstBlock) {
  if (access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed here";
  HandPlayedNotepad notepad;
  if (!notepad.Open()) GTEST_SKIP() << "no pty here";
  TempDir dir;
  // Standard error is the pane's terminal: the status line shows there.
  Pane pane("cd '" + dir.Path() + "' && env LANG=C.UTF-8 VESKA_COM1='" + notepad.Path() + "' '" + VeskaBinary() +
            "' COM1 out.bin > report.txt; echo $? > rc.txt; echo FERTIG > done.txt");
  const char kNak = '\x15', kAck = '\x06', kEot = '\x04';
  ASSERT_TRUE(notepad.Said(kNak, 1)) << pane.Screen();
  ASSERT_TRUE(Eventually([&] {
    return pane.Screen().find("Empfang von COM1: VESKA wartet auf den Notepad - ABBRECHEN mit ESC !") != std::string::npos;
  })) << pane.Screen();
  notepad.SendBlockOne('A');
  ASSERT_TRUE(notepad.Said(kAck, 1)) << pane.Screen();
  ASSERT_TRUE(Eventually([&] { return pane.Screen().find("Empfang von COM1: 1 Blöcke, 128 Bytes") != std::string::npos; }))
      << pane.Screen();
  EXPECT_EQ(pane.Screen().find("wartet"), std::string::npos) << pane.Screen();
  // The end of the file, said twice as a sender does when asked again.
  notepad.Write(std::string(1, kEot));
  ASSERT_TRUE(notepad.Said(kNak, 2)) << pane.Screen();
  notepad.Write(std::string(1, kEot));
  ASSERT_TRUE(Eventually([&] { return FileExistsOnHost(dir.File("done.txt")); })) << pane.Screen();
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n") << ReadFileBytes(dir.File("report.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), std::string(128, 'A'));
}

}  // namespace
