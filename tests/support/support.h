// Helpers shared by the test suite.
//
//   RunProgram      runs a built program in a session of its own, with optional pty terminal
//   VeskaBinary     the built veska executable
//   TempDir         a scratch directory removed at the end of the test
//   HaltCatcher     in-process tests: Halt throws HaltCaught instead of ending the process
//   ReadFileBytes, WriteFileBytes
#pragma once

#include <string>
#include <vector>

struct RunResult {
  int ExitCode = -1;  // -1 when killed by a signal
  int Signal = 0;
  bool TimedOut = false;
  std::string Out;
  std::string Err;
};

struct RunOptions {
  std::vector<std::string> Env;  // NAME=value, added to (or replacing in) the test's environment
  std::vector<std::string> Unset;  // names removed from the environment
  std::string Cwd;
  std::string Stdin;
  int TimeoutMs = 60000;
};

RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options = {});

std::string VeskaBinary();
std::string BuildDir();
std::string SourceDir();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExistsOnHost(const std::string& path);

struct HaltCaught {
  int Code;
};

// While alive, Halt ends by throwing HaltCaught (after running the chain and the undo list).
class HaltCatcher {
 public:
  HaltCatcher();
  ~HaltCatcher();
};
