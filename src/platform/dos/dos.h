// DOS services on the host.
//
//   ExitProc, Halt            the exit procedure chain and the end of the program (from the core)
//   RunError                  the input/output error stop: "Runtime error N at L"
//   DosReportHostReason       the host's reason for a refusal, on standard error
//   DosFile                   sequential byte files with a buffer; DOS error numbers
//   DosCreateReplacement ...  a file written under a new name and put in the place of another whole
//   FileOpenRead ... FileClose   the checked forms: a failure is an input/output error stop
//   DosErrorFromErrno         the one mapping of host errors to DOS numbers
//   ParamCount, ParamStr      the command tail: as typed (host bytes) and as CP437 text
//   GetTime                   the DOS clock: local time of day
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/core/exit_chain.h"
#include "platform/core/host.h"

// Where a checked operation was called from (file and line), for "Runtime error N at L": the
// place of the call itself when taken as a default argument, as std::source_location gives it.
// Built on the compilers' builtins, which clang 14 has beside a standard library whose
// std::source_location it cannot compile.
struct CallSite {
  const char* File = "";
  unsigned Line = 0;
  static constexpr CallSite Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

// ---- Exit procedure chain (platform/core/exit_chain.h) --------------------------------------

// Halt also writes out what open output files still hold in their buffers, so that the part of a
// file received before a stop stays on disk; an open output that the run created and that is
// still empty is removed.

// The input/output error stop: remembers "Runtime error N at L" (L = file:line of the caller),
// writes the host's reason on standard error, and halts with exit code N. The runtime-error line
// goes to the console after every clean-up, so that it is seen after a full-screen face ends.
[[noreturn]] void RunError(uint16_t dosError,
                           CallSite where = CallSite::Here());

// A refusal that a failed file operation caused (an input that cannot be read, an output that
// cannot be made) adds the host's reason on standard error, as the input/output error stop does;
// nothing when the file simply does not exist, which the refusal says itself.
void DosReportHostReason();

// Tests only: resets the halt state (the chain, the pending runtime error).
void ResetHaltStateForTests();

// ---- Files ----------------------------------------------------------------------------------

// DOS error numbers that the program distinguishes.
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyOpenFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosDiskReadError = 100;
constexpr uint16_t kDosDiskWriteError = 101;
constexpr uint16_t kDosFileNotOpen = 103;

enum class DosOperation { Open, Create, Read, Write, Close };

// The one mapping of host errno values to DOS error numbers. `directoryPartExists` tells ENOENT
// apart: file not found (2) when the directory exists, path not found (3) otherwise.
uint16_t DosErrorFromErrno(int hostErrno, DosOperation op, bool directoryPartExists = true);

// A sequential byte file: read-only or write-only, buffered, at most one system call per buffer.
// A file can also be backed by memory (tests, fuzzing, benchmarks).
struct DosFile {
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();
  int Fd = -1;
  bool Open = false;
  bool Writing = false;
  std::string Name;                      // host name as given
  std::vector<uint8_t> Buffer;           // read-ahead or pending output
  size_t Pos = 0;                        // next byte in Buffer (reading)
  uint64_t BufferOffset = 0;             // reading: where Buffer[0] stands in the file
  bool HostEnd = false;                  // the host reported end of file
  uint16_t LastError = 0;                // DOS number of the last failure
  int LastErrno = 0;                     // the host's reason behind it
  bool Memory = false;                   // backed by memory, not by a host file
  const uint8_t* MemIn = nullptr;        // memory-backed input
  size_t MemInSize = 0;
  std::vector<uint8_t>* MemOut = nullptr;  // memory-backed output
  bool EmptyPending = false;             // DosCreateDeferred: the first byte written empties the file
  // Writing to a host file: Buffer holds a whole buffer's room, of which the first Pending bytes
  // wait to be written. While Pending stays below FastRoom a byte is stored inline; FastRoom is 0
  // wherever every byte takes the long way (memory, a file still to be emptied, not writing).
  size_t Pending = 0;
  size_t FastRoom = 0;
  // DosCreateReplacement: the file written is ReplacementName; Name is the file it replaces.
  std::string ReplacementName;
  int ReplacementMode = -1;              // the mode the finished file gets
  bool CreatedNew = false;               // DosCreate, DosCreateDeferred: there was no such file before
};

// The unchecked forms return 0 or a DOS error number.
uint16_t DosOpenRead(DosFile& f, const std::string& hostName);
uint16_t DosCreate(DosFile& f, const std::string& hostName);  // create or empty, mode 0666 & ~umask
// The same checks and errors as DosCreate, and a new file is created at once; an existing file
// keeps what it holds until the first byte is written to it (or DosEmptyNow), so that a transfer
// that brings nothing leaves it as it was.
uint16_t DosCreateDeferred(DosFile& f, const std::string& hostName);
uint16_t DosEmptyNow(DosFile& f);
// Opening never waits for the other side of a FIFO or a device; reading and writing one waits
// only until a signal ends the program. A call that a stop signal interrupts ends the program
// with 128 + the signal rather than with a file error.
uint16_t DosRead(DosFile& f, uint8_t& b);
uint16_t DosWrite(DosFile& f, uint8_t b);
uint16_t DosClose(DosFile& f);
// A file that takes the place of another only when it is complete. It is written under a new
// name in the target's folder, created exclusively (no other file, no link, is ever written
// through); DosCommitReplacement writes it out, flushes it to the disk, gives it its mode and
// renames it over the target; DosAbandonReplacement removes it and leaves the target as it was.
// Every end of the program that comes before the commit (a refusal, an input/output error stop,
// a signal) abandons it, and so does DosClose. The target is the name itself: a symbolic link
// there is replaced, not followed (DosResolvedName gives the file a link leads to).
// `mode`: kDosKeepMode gives the finished file the target's mode, or 0666 under the umask when
// there is no target; any other value is the mode it gets in every case (0600, say).
constexpr int kDosKeepMode = -1;
uint16_t DosCreateReplacement(DosFile& f, const std::string& target, int mode = kDosKeepMode);
uint16_t DosCommitReplacement(DosFile& f);
void DosAbandonReplacement(DosFile& f);
bool DosIsReplacement(const DosFile& f);
// The file that the name leads to through symbolic links; the name itself when it is no link or
// leads nowhere.
std::string DosResolvedName(const std::string& hostName);
// Removes a file (the host's unlink); 0 or a DOS error number.
uint16_t DosErase(const std::string& hostName);
// What DosCreate would answer for the name (0 or a DOS error number), found without creating,
// emptying or changing anything: an existing file is opened for writing and closed again, a new
// one's folder must exist and be writable.
uint16_t DosCheckCreate(const std::string& hostName);
// The kind of name: no such entry, a folder, a regular file, anything else (FIFO, device, socket).
enum class DosNameKind { Missing, Directory, Regular, Other };
DosNameKind DosKindOfName(const std::string& hostName);
// CP437: the host's reason behind the file's last failure, in German where the table has it.
std::string DosFailureReason(const DosFile& f);

// Writes out what an output file holds in its buffer (nothing to do for other files).
uint16_t DosFlush(DosFile& f);
// Physical end: no byte is left. A read failure while looking ahead is reported in `error`.
bool DosAtEnd(DosFile& f, uint16_t& error);
// Text end: the physical end, or the next byte is 0x1A.
bool DosAtTextEnd(DosFile& f, uint16_t& error);

// Reading: the size of the file, and how many of its bytes have been read so far.
int64_t DosFileSize(DosFile& f);
uint64_t DosFilePosition(const DosFile& f);

// Reading: makes at least `count` bytes ahead available in the buffer (DosBufferedInput), fewer
// only at the end of the file, without taking any: so a FIFO or a terminal, which can be read
// only once, is looked at and then read from the same open file.
uint16_t DosPeek(DosFile& f, size_t count);

// The name is a regular file (following links); a FIFO, device or socket is not.
bool DosIsRegularFile(const std::string& hostName);

// Both names exist and are one and the same file (device and inode).
bool DosSameFile(const std::string& first, const std::string& second);

void DosOpenMemoryInput(DosFile& f, const uint8_t* data, size_t size);
void DosOpenMemoryOutput(DosFile& f, std::vector<uint8_t>* out);

// The checked forms, as the modules use them: every failure is an input/output error stop.
// The byte operations are inline while the byte is in the buffer (or the output buffer has
// room), so that loops through large files cost no call per byte.
void FileOpenRead(DosFile& f, const std::string& hostName,
                  CallSite where = CallSite::Here());
void FileClose(DosFile& f, CallSite where = CallSite::Here());
void FilePeek(DosFile& f, size_t count, CallSite where = CallSite::Here());
void FileFlush(DosFile& f, CallSite where = CallSite::Here());
void FileEmptyNow(DosFile& f, CallSite where = CallSite::Here());
void FileCommitReplacement(DosFile& f, CallSite where = CallSite::Here());
inline uint8_t FileRead(DosFile& f, CallSite where = CallSite::Here());
inline void FileWrite(DosFile& f, uint8_t b, CallSite where = CallSite::Here());
inline bool FileAtEnd(DosFile& f, CallSite where = CallSite::Here());
inline bool FileAtTextEnd(DosFile& f, CallSite where = CallSite::Here());

constexpr size_t kDosFileBufferSize = 64 * 1024;

inline const uint8_t* DosNextBuffered(const DosFile& f) {
  if (!f.Open || f.Writing) return nullptr;
  if (f.Memory) return f.Pos < f.MemInSize ? f.MemIn + f.Pos : nullptr;
  return f.Pos < f.Buffer.size() ? f.Buffer.data() + f.Pos : nullptr;
}

// The input bytes already read ahead (empty at the end, and when the next read must refill the
// buffer: then FileAtEnd refills it). DosSkipBuffered(f, n) takes the first n of them, as n
// calls of FileRead would. For scanning loops that look at many bytes at a time.
inline std::span<const uint8_t> DosBufferedInput(const DosFile& f) {
  if (!f.Open || f.Writing) return {};
  if (f.Memory) return f.Pos < f.MemInSize ? std::span(f.MemIn + f.Pos, f.MemInSize - f.Pos) : std::span<const uint8_t>();
  return f.Pos < f.Buffer.size() ? std::span(f.Buffer.data() + f.Pos, f.Buffer.size() - f.Pos) : std::span<const uint8_t>();
}

inline void DosSkipBuffered(DosFile& f, size_t n) { f.Pos += n; }

// The out-of-line halves of the checked byte operations: refilling, flushing, error stops.
uint8_t FileReadRefilling(DosFile& f, CallSite where);
void FileWriteFlushing(DosFile& f, uint8_t b, CallSite where);
bool FileAtEndRefilling(DosFile& f, CallSite where);
bool FileAtTextEndRefilling(DosFile& f, CallSite where);

inline uint8_t FileRead(DosFile& f, CallSite where) {
  if (const uint8_t* next = DosNextBuffered(f)) {
    ++f.Pos;
    return *next;
  }
  return FileReadRefilling(f, where);
}

inline bool FileAtEnd(DosFile& f, CallSite where) {
  return DosNextBuffered(f) == nullptr && FileAtEndRefilling(f, where);
}

inline bool FileAtTextEnd(DosFile& f, CallSite where) {
  if (const uint8_t* next = DosNextBuffered(f)) return *next == 0x1A;
  return FileAtTextEndRefilling(f, where);
}

inline void FileWrite(DosFile& f, uint8_t b, CallSite where) {
  if (f.Pending + 1 < f.FastRoom)
    f.Buffer.data()[f.Pending++] = b;
  else
    FileWriteFlushing(f, b, where);
}

// `size` bytes one after the other, as FileWrite would write them.
inline void FileWriteBytes(DosFile& f, const uint8_t* data, size_t size,
                           CallSite where = CallSite::Here()) {
  if (f.Pending + size < f.FastRoom) {
    std::memcpy(f.Buffer.data() + f.Pending, data, size);
    f.Pending += size;
  } else {
    for (size_t i = 0; i < size; ++i) FileWriteFlushing(f, data[i], where);
  }
}

// Writing in place: where a piece of up to `size` bytes is put together. The next `size` bytes of
// the write buffer where it has that much room, else `scratch` (of `size` bytes at least).
// DosWritePiece(f, piece, n, scratch) then takes its first n bytes as written, as FileWriteBytes
// would write them.
inline uint8_t* DosPieceRoom(DosFile& f, size_t size, uint8_t* scratch) {
  return f.Pending + size < f.FastRoom ? f.Buffer.data() + f.Pending : scratch;
}
inline void DosWritePiece(DosFile& f, const uint8_t* piece, size_t n, const uint8_t* scratch,
                          CallSite where = CallSite::Here()) {
  if (piece == scratch)
    FileWriteBytes(f, scratch, n, where);
  else
    f.Pending += n;
}

// ---- Command tail ---------------------------------------------------------------------------

void DosSetCommandTail(int argc, char** argv);
int ParamCount();
// The word as typed, host bytes: for opening and creating files.
std::string ParamStr(int i);
// The same word as CP437 text: for display, upper-casing and comparison.
std::string ParamText(int i);

// ---- Clock ----------------------------------------------------------------------------------

// The DOS time-of-day service (a platform call).
TimeOfDay GetTime();
