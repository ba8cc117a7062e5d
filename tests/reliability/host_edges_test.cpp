// The built program against what a Linux host really gives it: FIFOs that never answer, signals
// that must stop it in order, a size limit, closed standard streams, control bytes in names and
// variables, names that code page 437 cannot show, an output file that must survive a receive
// that brought nothing, its own terminal named as the port, and a port that a killed run left
// marked exclusive.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "reliability_support.h"
#include "support.h"

namespace {

// Runs a shell script in `dir`; the script finds the program as $V.
RunResult Shell(const TempDir& dir, const std::string& script, std::vector<std::string> env = {}) {
  env.push_back("V=" + VeskaBinary());
  return RunProgram("/bin/sh", {"-c", script}, InDir(dir, std::move(env), 60000));
}

// Shell lines that start the program in the background, send it `signal` after `afterSeconds`
// and print "rc=<exit code> ms=<milliseconds from the signal to its end>".
// The program in the background; after `wait` (shell lines, $p is the program) the signal.
std::string SignalledRunAfter(const std::string& args, const char* signal, const std::string& wait) {
  return std::string("$V ") + args + " >out.txt 2>err.txt & p=$!; " + wait + "; t0=$(date +%s%N); kill -" + signal +
         " $p; wait $p; rc=$?; t1=$(date +%s%N); echo rc=$rc ms=$(( (t1 - t0) / 1000000 ))";
}

std::string SignalledRun(const std::string& args, const char* signal, const char* afterSeconds) {
  return SignalledRunAfter(args, signal, std::string("sleep ") + afterSeconds);
}

int Field(const std::string& out, const std::string& name) {
  const size_t at = out.find(name + "=");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + name.size() + 1);
}

// ---- FIFOs and signals ----------------------------------------------------------------------

struct FifoCase {
  const char* Name;
  const char* Setup;   // shell lines before the run
  const char* Args;
  int Rc;              // exit code
  const char* Signal;  // nullptr: the program ends by itself at once
};

TEST(HostFiles, AFifoEitherWorksOrIsRefusedAndNeverOutlastsASignal) {
  const FifoCase cases[] = {
      // No writer: the FIFO reads as an empty file.
      {"input without a writer", "", "p COM1", 6, nullptr},
      // A writer that holds it open and never writes: the read waits until the signal.
      {"input with a silent writer", "(sleep 30 > p) & ", "p COM1", 143, "TERM"},
      {"input with a silent writer, SIGQUIT", "(sleep 30 > p) & ", "p COM1", 131, "QUIT"},
      // No reader: refused like any output that cannot be created.
      {"output without a reader", "", "COM1 p", 5, nullptr},
      {"output with a reader, no port", "(sleep 30 < p) & sleep 0.2; ", "COM1 p", 13, nullptr},
  };
  for (const FifoCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("p").c_str(), 0600), 0);
    const std::string run = c.Signal != nullptr ? SignalledRun(c.Args, c.Signal, "0.5")
                                                : std::string("$V ") + c.Args + " >out.txt 2>err.txt; echo rc=$?";
    const RunResult r = Shell(dir, std::string(c.Setup) + run + "; kill 0 2>/dev/null");
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(Field(r.Out, "rc"), c.Rc) << r.Out << ReadFileBytes(dir.File("out.txt"));
    if (c.Signal != nullptr) {
      EXPECT_LT(Field(r.Out, "ms"), 1000) << r.Out;
    }
    if (c.Rc == 5) {
      EXPECT_NE(ReadFileBytes(dir.File("out.txt")).find("Fehlernummer:5"), std::string::npos);
    }
  }
}

// A FIFO whose writer is there works: its bytes are read once, from the one open that looks at
// its start and converts it, so the result is the regular file's, byte for byte. (Before, the
// look at the start had an open of its own and took the bytes away: an empty result, exit 0.)
TEST(HostFiles, AFifoWithItsWriterGivesAllItsBytesToTheConversion) {
  struct Case {
    const char* Name;
    const char* Content;  // printf form
    const char* Kind;
  };
  const Case cases[] = {
      {"dBase file to the Notepad form", "\"Anna\",\"Bonn\"\\r\\n\"Carl\",,\"Ulm\"\\r\\n", "DBASE"},
      {"Notepad form to Word/Works", "\\013\\000Ab\\000\\000\\000\\000\\000\\000\\000", "WORD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("p").c_str(), 0600), 0);
    const std::string kind = c.Kind;
    // The shell holds the FIFO's writing end, with the bytes in it, until the program has opened
    // it; then it lets go, and the program reads the bytes and the end.
    const RunResult r = Shell(dir, std::string("printf '") + c.Content + "' > plain; exec 3<>p; cat plain >&3; " +
                                       "$V p from-fifo " + kind + " >out.txt 2>&1 3>&- & v=$!; " +
                                       "f=$(readlink -f p); i=0; until ls -l /proc/$v/fd 2>/dev/null | grep -q \"$f\" || [ $i -gt 250 ]; " +
                                       "do sleep 0.02; i=$((i + 1)); done; " +
                                       "exec 3>&-; wait $v; echo rc=$?; " +
                                       "$V plain from-file " + kind + " >/dev/null 2>&1");
    EXPECT_EQ(Field(r.Out, "rc"), 0) << r.Out << ReadFileBytes(dir.File("out.txt"));
    EXPECT_FALSE(ReadFileBytes(dir.File("from-file")).empty());
    EXPECT_EQ(ReadFileBytes(dir.File("from-fifo")), ReadFileBytes(dir.File("from-file")));
  }
}

// The PC receives into a FIFO whose reader stops reading: the write waits until the signal,
// which still ends the program in order and tells the Notepad.
TEST(HostFiles, AFullFifoAsOutputEndsOnASignal) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("p").c_str(), 0600), 0);
  NotepadConfig config;
  config.Role = NotepadRole::Send;
  const std::string data = Payload(1200 * 128, 3);  // far more than a pipe holds
  config.File.assign(data.begin(), data.end());
  PtyNotepad notepad(config);
  ASSERT_TRUE(notepad.Ready());
  const int reader = open(dir.File("p").c_str(), O_RDONLY | O_NONBLOCK);  // never read
  ASSERT_GE(reader, 0);
  // The signal comes once the program waits in a write to the full FIFO (the kernel names the
  // wait in wchan), at most ten seconds later.
  const std::string blockedInWrite =
      "i=0; until grep -q pipe_write /proc/$p/wchan 2>/dev/null || [ $i -gt 1000 ]; do sleep 0.01; i=$((i + 1)); done";
  const RunResult r = Shell(dir, SignalledRunAfter("COM1 p", "TERM", blockedInWrite), {"VESKA_COM1=" + notepad.SlavePath()});
  close(reader);
  EXPECT_EQ(Field(r.Out, "rc"), 143) << r.Out << ReadFileBytes(dir.File("out.txt"));
  EXPECT_LT(Field(r.Out, "ms"), 1000) << r.Out;
  EXPECT_NE(notepad.FromPc().find('\x18'), std::string::npos) << "the Notepad was not told";
  EXPECT_TRUE(SameSettings(notepad.SettingsNow(), notepad.SettingsBefore()));
}

// A file beyond the size limit is a write error, not the end of the program by SIGXFSZ.
TEST(HostFiles, TheFileSizeLimitIsAWriteError) {
  TempDir dir;
  NotepadConfig config;
  config.Role = NotepadRole::Send;
  const std::string data = Payload(40 * 128, 4);
  config.File.assign(data.begin(), data.end());
  PtyNotepad notepad(config);
  ASSERT_TRUE(notepad.Ready());
  // The shell's unit is 512 or 1024 bytes: either way the limit falls inside the file.
  const RunResult r = Shell(dir, "ulimit -f 4; $V COM1 out.bin", {"VESKA_COM1=" + notepad.SlavePath()});
  EXPECT_EQ(r.ExitCode, 101) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Runtime error 101 at "), std::string::npos) << r.Out;
  // The place is the module's call of the write (a source file's name and line), not the header
  // that holds the byte operation.
  const std::string marker = "Runtime error 101 at ";
  const size_t at = r.Out.find(marker);
  const std::string place = at == std::string::npos ? "" : r.Out.substr(at + marker.size(), r.Out.find('\n', at) - at - marker.size());
  const size_t colon = place.find(".cpp:");
  EXPECT_TRUE(colon != std::string::npos && colon > 0 && place.find('/') == std::string::npos &&
              place.find_first_not_of("0123456789", colon + 5) == std::string::npos && place.size() > colon + 5)
      << place;
  EXPECT_NE(r.Err.find("VESKA: Ursache laut System: File too large"), std::string::npos) << r.Err;
  const std::string got = ReadFileBytes(dir.File("out.bin"));
  EXPECT_TRUE(got.size() == 2048 || got.size() == 4096) << got.size();
  EXPECT_EQ(got, data.substr(0, got.size())) << "what fitted is not on disk";
  EXPECT_TRUE(SameSettings(notepad.SettingsNow(), notepad.SettingsBefore()));
}

// ---- Standard streams and what reaches the terminal -----------------------------------------

TEST(HostStreams, ClosedStandardStreamsNeverBecomeTheOutputFile) {
  const char* const closings[] = {">&-", "2>&-", ">&- 2>&-", "<&- >&- 2>&-"};
  for (const char* closing : closings) {
    SCOPED_TRACE(closing);
    TempDir dir;
    const RunResult r = Shell(dir, std::string("$V COM1 x ") + closing + "; echo rc=$?");
    EXPECT_EQ(Field(r.Out, "rc"), 13) << r.Out << r.Err;  // no port
    // A receive that brought nothing removes the file it made; one that held messages would stay.
    EXPECT_FALSE(FileExistsOnHost(dir.File("x"))) << "messages ended up in the received file: " << ReadFileBytes(dir.File("x"));
  }
}

TEST(HostStreams, ControlBytesFromNamesAndVariablesShowAsSymbols) {
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    std::string Device;  // VESKA_COM1, if set
    std::string Shown;   // what must stand in the output, as UTF-8
  };
  const Case cases[] = {
      {"title sequence as input name", {"\x1b]0;PWNED\a", "COM1"}, "", "\u2190]0;PWNED\u2022"},
      {"line ends in a name", {"a\r\nb", "COM1"}, "", "a\u266a\u25d9b"},
      {"screen clear in VESKA_COM1", {"COM1", "x"}, "/x\x1b[2J", "/x\u2190[2J"},
      {"unknown conversion", {"COM1", "x", "\x7f\x07"}, "", "?\u2022"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    std::vector<std::string> env;
    if (!c.Device.empty()) env.push_back("VESKA_COM1=" + c.Device);
    const RunResult r = RunProgram(VeskaBinary(), c.Args, InDir(dir, env, 60000));
    for (const std::string* text : {&r.Out, &r.Err})
      for (char ch : *text)
        EXPECT_TRUE((uint8_t(ch) >= 0x20 && ch != 0x7F) || ch == '\n') << "control byte " << int(uint8_t(ch)) << " in " << *text;
    EXPECT_NE((r.Out + r.Err).find(c.Shown), std::string::npos) << r.Out << r.Err;
  }
}

// ---- Names ----------------------------------------------------------------------------------

TEST(HostNames, NamesCompareByTheirHostBytesWithLettersFolded) {
  struct Case {
    const char* In;
    const char* Out;
    const char* Make;  // files that exist beforehand
    int Rc;
  };
  const Case cases[] = {
      {"\xe2\x82\xac.txt", "\xc5\xa7.txt", "\xe2\x82\xac.txt", 0},  // € and ŧ: both show as ?.TXT
      {"\xe6\x97\xa5.txt", "\xe6\x9c\xac.txt", "\xe6\x97\xa5.txt", 0},
      {"adr.txt", "ADR.TXT", "", 4},                                // folded: refused, existing or not
      {"\xc3\xa4.txt", "\xc3\x84.TXT", "", 4},                      // ä and Ä fold as well
      {"adr.txt", "./adr.txt", "adr.txt", 4},                       // one file, two spellings
      {"adr.txt", "sub/../adr.txt", "adr.txt", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.In) + " -> " + c.Out);
    TempDir dir;
    mkdir(dir.File("sub").c_str(), 0755);
    if (*c.Make != 0) WriteFileBytes(dir.File(c.Make), "Name,Vorname\r\nMeier,Eva\r\n");
    const RunResult r = RunProgram(VeskaBinary(), {c.In, c.Out, "WORD"}, InDir(dir, {}, 60000));
    EXPECT_EQ(r.ExitCode, c.Rc) << r.Out;
    if (c.Rc == 0) {
      EXPECT_TRUE(FileExistsOnHost(dir.File(c.Out)));
    }
  }
}

// ---- The output file of a receive that brings nothing ---------------------------------------

TEST(HostFiles, AReceiveThatBringsNothingLeavesAnExistingFileAsItWasAndNoNewOne) {
  struct Case {
    const char* Name;
    bool SilentPort;     // a pty whose far end never sends; else VESKA_COM1 is unset
    const char* Signal;  // sent after half a second, or nullptr
    int Rc;
  };
  const Case cases[] = {
      {"no port", false, nullptr, 13},
      {"SIGTERM while the Notepad is silent", true, "TERM", 143},
      {"SIGINT while the Notepad is silent", true, "INT", 130},
      {"SIGQUIT while the Notepad is silent", true, "QUIT", 131},
  };
  for (const Case& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (existing ? ", existing file" : ", new file"));
      TempDir dir;
      if (existing) WriteFileBytes(dir.File("B.TXT"), "old\n");
      int master = -1, slave = -1;
      std::vector<std::string> env;
      if (c.SilentPort) {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        env.push_back(std::string("VESKA_COM1=") + ttyname(slave));
        close(slave);
      }
      const RunResult r = Shell(dir, c.Signal ? SignalledRun("COM1 B.TXT", c.Signal, "0.5")
                                              : std::string("$V COM1 B.TXT >out.txt 2>err.txt; echo rc=$?"),
                                env);
      if (master >= 0) close(master);
      EXPECT_EQ(Field(r.Out, "rc"), c.Rc) << r.Out;
      if (existing) {
        EXPECT_EQ(ReadFileBytes(dir.File("B.TXT")), "old\n");
      } else {
        EXPECT_FALSE(FileExistsOnHost(dir.File("B.TXT"))) << "the file made for the receive stayed";
      }
    }
  }
}

// ---- The port -------------------------------------------------------------------------------

TEST(HostPort, TheProgramsOwnTerminalIsNoPort) {
  struct Case {
    const char* Name;
    const char* Redirect;  // connects the pty slave $T to one standard stream
    bool OutSeen, ErrSeen;  // standard output and error still go to out.txt and err.txt
  };
  const Case cases[] = {
      {"standard input", "<$T", true, true},
      {"standard output", ">$T", false, true},
      {"standard error", "2>$T", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    WriteFileBytes(dir.File("B.TXT"), "old\n");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string tty = ttyname(slave);
    const RunResult r = Shell(dir, std::string("$V COM1 B.TXT >out.txt 2>err.txt ") + c.Redirect + "; echo rc=$?",
                              {"VESKA_COM1=" + tty, "T=" + tty});
    close(slave);
    close(master);
    EXPECT_EQ(Field(r.Out, "rc"), 13);  // the port cannot be used
    if (c.ErrSeen) {
      EXPECT_EQ(ReadFileBytes(dir.File("err.txt")),
                "VESKA: COM1 ist nicht verwendbar: " + tty + ": ist das Terminal, in dem VESKA l\u00e4uft\n");
    }
    if (c.OutSeen) {
      EXPECT_NE(ReadFileBytes(dir.File("out.txt")).find("Grund: COM-Port nicht verwendbar"), std::string::npos);
    }
    EXPECT_EQ(ReadFileBytes(dir.File("B.TXT")), "old\n");
  }
}

// A run killed with SIGKILL cannot clear the exclusive bit of its pty; the next run still gets
// the port, since nothing holds it open any more. (Only root can open a device marked exclusive.)
TEST(HostPort, APortThatAKilledRunLeftExclusiveIsUsable) {
  if (geteuid() != 0) GTEST_SKIP() << "the host keeps everyone but root out of an exclusive tty";
  TempDir dir;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string tty = ttyname(slave);
  close(slave);
  const std::vector<std::string> env = {"VESKA_COM1=" + tty};
  const RunResult killed = Shell(dir, SignalledRun("COM1 a.bin", "KILL", "0.5"), env);
  EXPECT_EQ(Field(killed.Out, "rc"), 137) << killed.Out;
  const int probe = open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  int exclusive = 0;
  ASSERT_GE(probe, 0);
  ioctl(probe, TIOCGEXCL, &exclusive);
  close(probe);
  EXPECT_NE(exclusive, 0) << "the killed run left no exclusive bit: nothing to show here";

  const RunResult next = Shell(dir, SignalledRun("COM1 b.bin", "TERM", "1"), env);
  EXPECT_EQ(Field(next.Out, "rc"), 143) << next.Out << ReadFileBytes(dir.File("out.txt"));
  EXPECT_EQ(ReadFileBytes(dir.File("err.txt")), "");

  // Another process that holds the device exclusively keeps it busy, even as the pty's far end.
  const int holder = open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ioctl(holder, TIOCEXCL);
  const RunResult busy = RunProgram(VeskaBinary(), {"COM1", "c.bin"}, InDir(dir, env, 60000));
  const std::string self = ReadFileBytes("/proc/self/comm");
  EXPECT_EQ(busy.Err, "VESKA: COM1 ist nicht verwendbar: " + tty + ": wird schon von einem anderen Programm benutzt (" +
                          self.substr(0, self.find('\n')) + ", Prozess " + std::to_string(getpid()) + ")\n");
  ioctl(holder, TIOCNXCL);
  close(holder);
  close(master);
}

}  // namespace
