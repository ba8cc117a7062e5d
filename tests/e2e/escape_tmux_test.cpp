// ESC in a real terminal: veska waits for a Notepad that never answers, inside a tmux pane
// whose terminal is its controlling terminal. Other keys, an arrow key among them, leave the
// wait alone; ESC ends it with "Benutzerabbruch" long before the time-outs would.
#include <unistd.h>

#include <chrono>
#include <thread>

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

// Polls `probe` until it is true, for at most `ms` milliseconds.
template <class Probe>
bool Eventually(Probe probe, int ms = 15000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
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
  const EscCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("in.bin"), std::string(300, 'x'));
  const std::string veska = "'" + VeskaBinary() + "' " +
                            (c.PcReceives ? std::string(c.Port) + " out.bin" : "in.bin " + std::string(c.Port));
  const std::string notepad = "'" + BuildDir() + "/notepad-sim' " +
                              (c.PcReceives ? "--send in.bin" : "--receive got.bin") + " --fault no-answer -- ";
  Pane pane("cd '" + dir.Path() + "' && env LANG=C.UTF-8 " + notepad + veska +
            " > report.txt 2> err.txt; echo FERTIG > done.txt");
  const std::string report = dir.File("report.txt");
  ASSERT_TRUE(Eventually([&] { return ReadFileBytes(report).find("VESKA.EXE") != std::string::npos; }))
      << pane.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the wait for the Notepad
  const auto start = std::chrono::steady_clock::now();
  pane.Keys("a");
  pane.Keys("Up");
  pane.Keys("F10");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(ReadFileBytes(report).find("Die Datei"), std::string::npos) << "a key other than ESC ended the wait";
  pane.Keys("Escape");
  ASSERT_TRUE(Eventually([&] { return FileExistsOnHost(dir.File("done.txt")); })) << pane.Screen();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const std::string out = ReadFileBytes(report);
  EXPECT_NE(out.find(c.Report), std::string::npos) << out << ReadFileBytes(dir.File("err.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, EscapeInTerminal,
    ::testing::Values(EscCase{"WaitingForTheFirstNak", false, "COM1",
                              "Die Datei wurde nicht komplett gesendet !\nGrund: Benutzerabbruch\n"},
                      EscCase{"WaitingForTheFirstBlock", true, "COM1IRQ",
                              "Die Datei wurde nicht komplett empfangen !\nGrund: Benutzerabbruch\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
