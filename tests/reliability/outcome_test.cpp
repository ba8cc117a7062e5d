// The report says complete only when the whole file got across: the last block of a send is
// data too, and a Notepad that cancels or stops answering at it makes the send incomplete.
#include <gtest/gtest.h>

#include "reliability_support.h"
#include "support.h"

namespace {

struct LastBlockCase {
  const char* Name;
  const char* Port;
  size_t Size;
  const char* Fault;
  const char* Report;  // the report's last lines
  bool Whole;          // the Notepad holds the whole file (a complete report needs it)
  int ExitCode = 0;    // the command face's code for the outcome
};
void PrintTo(const LastBlockCase& c, std::ostream* os) { *os << c.Name; }

class SendEnds : public ::testing::TestWithParam<LastBlockCase> {};

TEST_P(SendEnds, ReportMatchesWhatTheNotepadGot) {
  const LastBlockCase& c = GetParam();
  TempDir dir;
  const std::string data = Payload(c.Size, 3);
  WriteFileBytes(dir.File("in.bin"), data);
  RunOptions o;
  o.Cwd = dir.Path();
  o.Unset = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
  o.TimeoutMs = 120000;
  const RunResult r = RunProgram(
      NotepadSimBinary(), {"--receive", dir.File("got.bin"), "--fault", c.Fault, "--", VeskaBinary(), "in.bin", c.Port}, o);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
  const std::string tail = r.Out.substr(r.Out.find("Die Datei"));
  EXPECT_EQ(tail, c.Report) << r.Err;
  EXPECT_EQ(ReadFileBytes(dir.File("got.bin")) == Filled(data), c.Whole) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(
    LastBlock, SendEnds,
    ::testing::Values(
        LastBlockCase{"CancelAtAPartLastBlock", "COM1", 300, "cancel:3",
                      "Die Datei wurde nicht komplett gesendet !\nGrund: Abbruch durch Gegenseite\n", false, 12},
        LastBlockCase{"CancelAtAFullLastBlock", "COM1IRQ", 256, "cancel:2",
                      "Die Datei wurde nicht komplett gesendet !\nGrund: Abbruch durch Gegenseite\n", false, 12},
        LastBlockCase{"NakStormAtTheLastBlock", "COM1", 300, "nak-storm:3:5",
                      "Die Datei wurde nicht komplett gesendet !\nGrund: Leitungsfehler\n", false, 11},
        LastBlockCase{"CancelAtTheBlockBeforeTheLast", "COM1", 300, "cancel:2",
                      "Die Datei wurde nicht komplett gesendet !\nGrund: Abbruch durch Gegenseite\n", false, 12},
        LastBlockCase{"LastBlockTakenAfterTwoNaks", "COM1", 300, "nak-storm:3:2",
                      "Die Datei wurde komplett gesendet !\n", true},
        // Every block arrived, but the EOT never got its ACK: the end of the file is not known to
        // have arrived.
        LastBlockCase{"EotNeverAcknowledged", "COM1", 300, "nak-storm:4:10",
                      "Die Datei wurde nicht komplett gesendet !\nGrund: Leitungsfehler\n", true, 11},
        LastBlockCase{"EotAcknowledgedOnItsThirdTry", "COM1IRQ", 300, "nak-storm:4:2",
                      "Die Datei wurde komplett gesendet !\n", true},
        LastBlockCase{"CancelAtTheEot", "COM1IRQ", 300, "cancel:4",
                      "Die Datei wurde nicht komplett gesendet !\nGrund: Abbruch durch Gegenseite\n", true, 12},
        LastBlockCase{"LineClosedAtTheEot", "COM1", 300, "hang-up:4",
                      "Die Datei wurde nicht komplett gesendet !\nGrund: Keine Verbindung\n", true, 10}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
