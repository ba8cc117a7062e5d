// Every exit code that VESKA ends with, and what ends it so, in one table; the man page's
// ENDESTATUS names each code. A new way to end goes in here.
//
//   TExitKind        how the program came to its end
//   TExitCode        one row: the code, its kind, what it stands for
//   kExitCodes       every row, by code; a code may stand in two rows of different kinds
//   ExitCodeKnown    a code has a row (of a kind)
//   kExitBadEndpoint the transfer driver's consistency stop
//   kExitIncomplete ... kExitPortUnusable   a transfer that is not complete, by its outcome
#pragma once

#include <cstdint>

enum TExitKind : uint8_t {
  xkDone,         // the run ended as it should: the transfer or conversion is complete, or the menu face ended
  xkIncomplete,   // the command face's transfer is not complete, by the kind of its outcome
  xkRefusal,      // the command face refused its arguments (or the menu face found no terminal)
  xkIoError,      // the input/output error stop: the DOS error number
  xkConsistency,  // a condition that no input can produce, stopped in order
  xkSignal,       // 128 + the signal that ended the program in order
};

struct TExitCode {
  int Code;
  TExitKind Kind;
  const char* Cause;
};

inline constexpr TExitCode kExitCodes[] = {
    {0, xkDone, "a normal end"},
    {1, xkRefusal, "too few, too many or unknown arguments, a CSV column the header lacks, no terminal"},
    {2, xkRefusal, "the input file does not exist"},
    {2, xkIoError, "file not found"},
    {3, xkRefusal, "the output's folder does not exist"},
    {3, xkIoError, "path not found"},
    {4, xkRefusal, "a transfer of a forbidden form: port to port, a file to itself"},
    {4, xkIoError, "too many open files"},
    {5, xkRefusal, "the output file cannot be created"},
    {5, xkIoError, "access denied"},
    {6, xkRefusal, "the input file is shorter than two bytes"},
    {7, xkRefusal, "file to file without a conversion"},
    {8, xkIncomplete, "not complete, for a reason none of the codes below names"},
    {9, xkIncomplete, "the user abandoned it (ESC)"},
    {10, xkIncomplete, "no answer: no receiver, no sender, a time-out, no connection"},
    {11, xkIncomplete, "a line error or a chip problem"},
    {12, xkIncomplete, "the Notepad cancelled"},
    {13, xkIncomplete, "the port cannot be used"},
    {70, xkConsistency, "the transfer driver was handed no port"},
    {80, xkConsistency, "the XMODEM engine was handed no direction"},
    {90, xkConsistency, "the XMODEM engine reached no verdict"},
    {98, xkConsistency, "an address conversion was handed no desktop format"},
    {99, xkConsistency, "the serial driver was handed no port number"},
    {100, xkIoError, "disk read error"},
    {101, xkIoError, "disk write error (a full disk)"},
    {103, xkIoError, "file not open"},
    {129, xkSignal, "SIGHUP"},
    {130, xkSignal, "SIGINT (Ctrl-C)"},
    {131, xkSignal, "SIGQUIT (Ctrl-\\)"},
    {143, xkSignal, "SIGTERM"},
};

constexpr bool ExitCodeKnown(int code, TExitKind kind) {
  for (const TExitCode& row : kExitCodes)
    if (row.Code == code && row.Kind == kind) return true;
  return false;
}

inline constexpr int kExitBadEndpoint = 70;
static_assert(ExitCodeKnown(kExitBadEndpoint, xkConsistency));

inline constexpr int kExitIncomplete = 8;
inline constexpr int kExitUserAbort = 9;
inline constexpr int kExitNoAnswer = 10;
inline constexpr int kExitLineError = 11;
inline constexpr int kExitRemoteAbort = 12;
inline constexpr int kExitPortUnusable = 13;
static_assert(ExitCodeKnown(kExitIncomplete, xkIncomplete) && ExitCodeKnown(kExitUserAbort, xkIncomplete) &&
              ExitCodeKnown(kExitNoAnswer, xkIncomplete) && ExitCodeKnown(kExitLineError, xkIncomplete) &&
              ExitCodeKnown(kExitRemoteAbort, xkIncomplete) && ExitCodeKnown(kExitPortUnusable, xkIncomplete));
