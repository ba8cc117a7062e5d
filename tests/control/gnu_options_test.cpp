// The help switches as the built binary answers them: the three described ones, and GNU's --help
// and --version beside them; only a switch that stands alone is one.
#include <gtest/gtest.h>

#include "common/version.h"
#include "support.h"

namespace {

RunResult RunVeska(const std::vector<std::string>& args) {
  TempDir dir;
  RunOptions options;
  options.Cwd = dir.Path();
  return RunProgram(VeskaBinary(), args, options);
}

const std::string kUsageStart = "Gebrauch: VESKA <Eingabedatei> <Ausgabedatei> [<Umwandlungsart>]\n";
const std::string kTooFew = "Fehler: Es wurden zuwenig Argumente angegeben !\n";

struct Switch {
  const char* Name;
  std::vector<std::string> Args;
  int ExpectedCode;
  std::string ExpectedText;  // a line the output holds
};

class HelpSwitch : public ::testing::TestWithParam<Switch> {};

TEST_P(HelpSwitch, Answers) {
  const Switch& s = GetParam();
  const RunResult r = RunVeska(s.Args);
  EXPECT_EQ(r.ExitCode, s.ExpectedCode) << r.Out;
  EXPECT_NE(r.Out.find(s.ExpectedText), std::string::npos) << r.Out;
  EXPECT_EQ(r.Err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Switches, HelpSwitch,
    ::testing::Values(Switch{"SlashQuestionMark", {"/?"}, 0, kUsageStart},
                      Switch{"SlashUpperH", {"/H"}, 0, kUsageStart},
                      Switch{"SlashLowerH", {"/h"}, 0, kUsageStart},
                      Switch{"GnuHelp", {"--help"}, 0, kUsageStart},
                      // GNU's long options are written in lower case; these are no switches.
                      Switch{"GnuHelpUpperCase", {"--HELP"}, 1, kTooFew},
                      Switch{"GnuVersionUpperCase", {"--VERSION"}, 1, kTooFew},
                      // Beside other words a switch is a file name: here one that does not exist.
                      Switch{"HelpBesideAFile", {"--help", "x.txt"}, 2, "Die Datei --help existiert nicht !"},
                      Switch{"VersionBesideAFile", {"--version", "x.txt"}, 2, "Die Datei --version existiert nicht !"}),
    [](const ::testing::TestParamInfo<Switch>& info) { return info.param.Name; });

TEST(GnuOptions, HelpPrintsWhatSlashHPrints) {
  const RunResult gnu = RunVeska({"--help"});
  const RunResult described = RunVeska({"/h"});
  EXPECT_EQ(gnu.Out, described.Out);
  EXPECT_EQ(gnu.ExitCode, 0);
}

TEST(GnuOptions, VersionIsOneLineWithTheFullVersion) {
  const RunResult r = RunVeska({"--version"});
  EXPECT_EQ(r.Out, "veska " + std::string(kFullVersion) + "\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "");
}

}  // namespace
