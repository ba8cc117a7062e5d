// The built program against a port that another program has open: a `cat` on the tty (the way a
// modem manager probes a new adapter) would take the Notepad's bytes, so the port is refused at
// once, naming the program and its process; the far end of a pty, which holds its master and
// its slave, is the line itself and holds nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include "reliability_support.h"
#include "support.h"

namespace {

constexpr char kNak = 0x15;

// Long enough for a loaded machine to start the program and refuse, far shorter than the
// wait for a sender that a port taken in spite of its holder ends in.
constexpr int kRefusalTimeoutMs = 5000;

struct HolderCase {
  const char* Name;
  std::vector<std::string> Command;  // the holder; it opens the tty ($1) and says a line
  const char* Program;               // as the refusal names it
};

TEST(PortHolder, ADeviceThatAnotherProgramHoldsIsRefusedAtOnceNamingIt) {
  const HolderCase cases[] = {
      {"cat reading the tty", {"/bin/cat", "$TTY"}, "cat"},
      {"a program holding it as fd 3", {"/bin/sh", "-c", "exec 3<>\"$TTY\"; echo held; exec sleep 60"}, "sleep"},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PtyPair pty;
    ASSERT_TRUE(PtyOpen(pty, kPtyRaw));
    std::vector<std::string> args(c.Command.begin() + 1, c.Command.end());
    for (std::string& a : args)
      if (a == "$TTY") a = pty.SlavePath;
    RunOptions withTty;
    withTty.Env = {"TTY=" + pty.SlavePath};
    Background holder(c.Command[0], args, withTty);
    // The sign that the holder has the tty open: cat echoes a line it read there, the shell
    // says so after its redirection.
    if (std::string(c.Program) == "cat") {
      ASSERT_TRUE(WriteAll(pty.Master, "held\n", 5));
    }
    ASSERT_EQ(holder.ReadLine(), "held");

    TempDir dir;
    const RunResult run =
        RunProgram(VeskaBinary(), {"COM1", "IN.BIN"}, InDir(dir, {"VESKA_COM1=" + pty.SlavePath}, kRefusalTimeoutMs));
    ASSERT_FALSE(run.TimedOut) << "the port was taken in spite of its holder";
    const size_t pidAt = run.Err.find(", Prozess ");
    EXPECT_EQ(run.Err.substr(0, pidAt), "VESKA: COM1 ist nicht verwendbar: " + pty.SlavePath +
                                            ": wird schon von einem anderen Programm benutzt (" + c.Program)
        << run.Err;
    EXPECT_GT(std::atoi(run.Err.c_str() + pidAt + 10), 1) << run.Err;
    EXPECT_NE(run.Out.find("Grund: COM-Port nicht verwendbar"), std::string::npos) << run.Out;
  }
}

// The test holds the pty's master and its slave, as the simulated Notepad and every relay do:
// the program takes the port and asks for the first block.
TEST(PortHolder, TheFarEndOfAPtyHoldsNothing) {
  PtyPair pty;
  ASSERT_TRUE(PtyOpen(pty, kPtyRaw | kPtyMasterNonBlocking));
  TempDir dir;
  Background veska(VeskaBinary(), {"COM1", "IN.BIN"}, InDir(dir, {"VESKA_COM1=" + pty.SlavePath}));
  std::string said;
  EXPECT_TRUE(Eventually([&] {
    char buf[64];
    const ssize_t n = read(pty.Master, buf, sizeof buf);
    if (n > 0) said.append(buf, size_t(n));
    return said.find(kNak) != std::string::npos;
  }))
      << "no NAK on the line";
}

}  // namespace
