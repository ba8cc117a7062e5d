// The soak's verdict: wrong data is a failed run whatever the faults were, and the verdict line
// says how many runs had it. veska is replaced by a script that reports every transfer complete
// and writes bytes that were never sent; the soak's real relay and notepad-sim stay.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support.h"

namespace {

std::string Soak() { return BuildDir() + "/veska-soak"; }

// A build directory whose veska says "komplett" and writes "wrong" into a received file.
void MakeLyingBuild(const TempDir& dir) {
  WriteFileBytes(dir.File("veska"),
                 "#!/bin/sh\n"
                 "case \"$1\" in COM*) printf wrong > \"$2\"; echo 'Die Datei wurde komplett empfangen !';;\n"
                 "*) echo 'Die Datei wurde komplett gesendet !';; esac\n");
  chmod(dir.File("veska").c_str(), 0755);
  ASSERT_EQ(symlink(NotepadSimBinary().c_str(), dir.File("notepad-sim").c_str()), 0);
}

// A build directory whose veska touches nothing and blames the far end for every transfer.
// A veska that always reports "Abbruch durch Gegenseite", by default with that outcome's exit code.
void MakeBlamingBuild(const TempDir& dir, int exitCode = 12) {
  WriteFileBytes(dir.File("veska"),
                 "#!/bin/sh\n"
                 "echo 'Die Datei wurde nicht komplett gesendet !'; echo 'Grund: Abbruch durch Gegenseite'\n"
                 "exit " + std::to_string(exitCode) + "\n");
  chmod(dir.File("veska").c_str(), 0755);
  ASSERT_EQ(symlink(NotepadSimBinary().c_str(), dir.File("notepad-sim").c_str()), 0);
}

// The first run of the short profile with seed `seed` whose plan names `profile` and a plain
// file (an address book would be made with veska, which lies here), and says `also`, or -1.
int RunWithProfile(const std::string& profile, const std::string& seed, const std::string& also = "") {
  const RunResult list = RunProgram(Soak(), {"--list", "--profile", "short", "--runs", "160", "--seed", seed});
  for (size_t at = 0; at < list.Out.size();) {
    const size_t end = list.Out.find('\n', at);
    const std::string line = list.Out.substr(at, end - at);
    at = end == std::string::npos ? list.Out.size() : end + 1;
    if (line.find("): " + profile + ";") != std::string::npos && line.find(" bytes on COM") != std::string::npos &&
        line.find(also) != std::string::npos)
      return std::atoi(line.c_str() + 4);
  }
  return -1;
}

TEST(SoakVerdict, WrongDataIsAFailedRunWhateverTheFaults) {
  TempDir dir;
  MakeLyingBuild(dir);
  if (HasFatalFailure()) return;
  // A clean line, and a line that doubles bytes (once counted apart as "other faults").
  for (const char* profile : {"clean", "line repeats"}) {
    SCOPED_TRACE(profile);
    const int run = RunWithProfile(profile, "77");
    ASSERT_GE(run, 0) << "no run of that profile";
    const std::string keep = dir.File(std::string("kept/") + (profile[0] == 'c' ? "clean" : "repeats"));
    const RunResult r = RunProgram(Soak(), {"--profile", "short", "--seed", "77", "--only", std::to_string(run),
                                            "--keep", keep, "--build", dir.Path()});
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("veska-soak: FAILED, 1 runs with wrong data"), std::string::npos) << r.Out;
    struct stat st {};
    EXPECT_EQ(stat(keep.c_str(), &st), 0) << "--keep did not create its folder";
    EXPECT_NE(r.Out.find("kept in " + keep), std::string::npos) << r.Out;
  }
}

// "Abbruch durch Gegenseite" fits a run only where a CAN reached the PC: not where the Notepad
// is merely late, but where CANs waited on the line at the open.
TEST(SoakVerdict, RemoteAbortFitsOnlyWhereACanWasSent) {
  TempDir dir;
  MakeBlamingBuild(dir);
  if (HasFatalFailure()) return;
  struct Case {
    const char* Profile;
    const char* Also;
    const char* Seed;
    bool Fits;
  };
  for (const Case& c :
       {Case{"notepad late", "", "77", false}, Case{"stale bytes at open", "0x18 waits at open", "79", true}}) {
    SCOPED_TRACE(c.Profile);
    const int run = RunWithProfile(c.Profile, c.Seed, c.Also);
    ASSERT_GE(run, 0) << "no run of that profile";
    const RunResult r = RunProgram(Soak(), {"--profile", "short", "--seed", c.Seed, "--only", std::to_string(run),
                                            "--build", dir.Path()});
    const bool misfit = r.Out.find("\"Abbruch durch Gegenseite\" does not fit the faults") != std::string::npos;
    EXPECT_NE(r.Out.find("veska-soak: "), std::string::npos) << r.Out << r.Err;
    EXPECT_EQ(misfit, !c.Fits) << r.Out;
    if (c.Fits) {
      EXPECT_NE(r.Out.find("not complete: Abbruch durch Gegenseite"), std::string::npos) << r.Out;
    }
  }
}

// An incomplete transfer that ends with exit code 0 tells a script that all went well: a finding.
TEST(SoakVerdict, AnIncompleteTransferThatExitsWithZeroIsAFinding) {
  TempDir dir;
  MakeBlamingBuild(dir, 0);
  if (HasFatalFailure()) return;
  const int run = RunWithProfile("stale bytes at open", "79", "0x18 waits at open");
  ASSERT_GE(run, 0) << "no run of that profile";
  const RunResult r = RunProgram(Soak(), {"--profile", "short", "--seed", "79", "--only", std::to_string(run),
                                          "--build", dir.Path()});
  EXPECT_NE(r.Out.find("exit code 0, output: Die Datei wurde nicht komplett gesendet !"), std::string::npos)
      << r.Out << r.Err;
  EXPECT_NE(r.ExitCode, 0) << r.Out;
}

}  // namespace
