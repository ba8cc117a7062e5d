// The host helpers that the tools beside the program, the tests and the benchmarks share: plain
// POSIX, no test framework.
//
//   NowMicros, NowSeconds   the monotonic clock
//   PtyPair, PtyOpen        a pty pair: the master, the slave held open, the slave's path
//   MakeRaw, SetNonBlocking, SameSettings   a tty set raw, an fd that never blocks, termios compared
//   Spawn, SpawnOptions     a program started in a session of its own (or not), its output on pipes
//   Drain, DrainUntilClosed what a child said, read as it comes or until it has closed its pipes
//   WriteAll                every byte into an fd, waiting for room
//   ExitCodeOf              a wait status as one number: the exit code, or 128 + the signal
//   Payload, Filled         test data without 0x1A, and the same filled up to whole 128-byte blocks
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- The clock ------------------------------------------------------------------------------

int64_t NowMicros();
double NowSeconds();

// ---- Ptys and ttys --------------------------------------------------------------------------

// Flags of PtyOpen; the fds are always close-on-exec.
constexpr unsigned kPtyMasterNonBlocking = 1;  // reads and writes of the master never block
constexpr unsigned kPtySlaveNonBlocking = 2;   // the same for the slave held here
constexpr unsigned kPtyRaw = 4;                // the slave set raw (cfmakeraw)
constexpr unsigned kPtyNoSlave = 8;            // the slave not opened here (Slave stays -1)

// Closes what it holds when it goes; moved, the new owner does.
struct PtyPair {
  int Master = -1;
  int Slave = -1;  // held open so that the master never reads a hang-up between two users
  std::string SlavePath;

  PtyPair() = default;
  ~PtyPair();
  PtyPair(PtyPair&& other) noexcept;
  PtyPair& operator=(PtyPair&& other) noexcept;
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  void Close();
};

// False (the pair closed again) when the host has no pty to give.
bool PtyOpen(PtyPair& pty, unsigned flags = 0);

bool MakeRaw(int fd);
bool SetNonBlocking(int fd);
bool SameSettings(const termios& a, const termios& b);

// ---- Child programs -------------------------------------------------------------------------

// Where a child's standard input, output or error goes.
constexpr int kSpawnNull = -1;     // /dev/null
constexpr int kSpawnPipe = -2;     // a pipe whose other end is in Child (In, Out or Err)
constexpr int kSpawnInherit = -3;  // this process's own
constexpr int kSpawnToOut = -4;    // standard error only: wherever standard output goes
// Any other value is an fd of this process, handed to the child as it is.

struct SpawnOptions {
  std::string Cwd;
  std::vector<std::string> Env;  // NAME=value sets, a bare NAME removes; the rest is inherited
  bool NewSession = true;        // setsid: the child cannot touch this process's terminal
  std::string ControllingTerminal;  // with NewSession: a tty the child's session opens as its own
  bool DieWithParent = false;    // killed when this process ends
  bool SearchPath = false;       // the program found along PATH
  int In = kSpawnNull;
  int Out = kSpawnPipe;
  int Err = kSpawnPipe;
  bool NonBlockingPipes = false;  // the pipes this side reads (Out, Err) never block
  std::string Who;  // when set, "Who: cannot run PROGRAM: why" goes to the child's standard error
};

struct Child {
  pid_t Pid = -1;  // -1 when it could not be started
  int In = -1;
  int Out = -1;
  int Err = -1;
};

// Exit code 127 in the child when the program cannot be run, 126 when Cwd or the controlling
// terminal cannot be had.
Child Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Appends what a non-blocking fd has now; closes it (fd = -1) at its end.
void Drain(int& fd, std::string& into);
// Reads `out` and `err` until both are closed; closes them. False when `timeoutMs` ran out first:
// `pid` is then killed.
bool DrainUntilClosed(pid_t pid, int out, int err, int timeoutMs, std::string& outText, std::string& errText);

// False when the fd failed before all was written.
bool WriteAll(int fd, const void* data, size_t size);

int ExitCodeOf(int waitStatus);

// ---- Test data ------------------------------------------------------------------------------

// Bytes that touch every value but 0x1A, so that a file sent as text goes whole.
std::string Payload(size_t n, unsigned seed);
// Filled up with 0x1A to a whole number of 128-byte blocks, as XMODEM delivers it.
std::string Filled(std::string s);
std::vector<uint8_t> Filled(std::vector<uint8_t> data);
