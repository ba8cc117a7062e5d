#include "platform/dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/core/fd_io.h"
#include "platform/core/host_error.h"
#include "platform/cp437/cp437.h"

namespace {

// Filled by RunError and printed by the halt step, so the line comes out while the program is
// ending and not at the point of the error.
std::string pendingRuntimeError;
// The host's reason behind the latest failure. Fail sets it to 0 for errors without a host cause,
// such as a read past the end, and then no reason is printed.
int lastHostErrno = 0;

constexpr size_t kFileBufferSize = kDosFileBufferSize;

bool WriteAllToFd(int fd, const uint8_t* data, size_t size) { return FdWriteAll(fd, data, size); }

// Used to tell a missing file from a missing directory: "x/y/a.txt" gives "x/y", "/a.txt" gives
// "/", and "a.txt" gives ".", so the result can always be examined with stat.
std::string DirectoryPart(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A host call that a stop signal interrupted is no file error: the program ends in order, with
// 128 + the signal, instead of reporting one.
void StopIfSignalled(int hostErrno) {
  if (FdStoppedBySignal(hostErrno)) PlatformCall();
}

// Returns the DOS number it was given, so that callers can record and return an error in one
// statement. The signal check comes first: an interrupted call must not be recorded as a file
// error.
uint16_t Fail(DosFile& f, uint16_t dosError, int hostErrno) {
  StopIfSignalled(hostErrno);
  f.LastError = dosError;
  f.LastErrno = hostErrno;
  lastHostErrno = hostErrno;
  return dosError;
}

// Output files with a host fd, so that Halt can write out their buffers.
std::vector<DosFile*> openOutputs;

void ForgetOutput(DosFile& f) { std::erase(openOutputs, &f); }

// The first byte written to an output opened by DosCreateDeferred empties the file.
bool EmptyIfPending(DosFile& f) {
  if (!f.EmptyPending) return true;
  f.EmptyPending = false;
  f.FastRoom = kDosFileBufferSize;
  // ftruncate leaves the file offset alone. Nothing has been written yet at this point, so the
  // offset is still 0 and the new data starts at the front.
  return ::ftruncate(f.Fd, 0) == 0;
}

// A replacement that was not committed goes, and the file it was to replace stays as it was.
void RemoveReplacement(DosFile& f) {
  if (f.ReplacementName.empty()) return;
  ::unlink(f.ReplacementName.c_str());
  f.ReplacementName.clear();
}

void FlushOpenOutputs() {
  for (DosFile* f : openOutputs) {
    if (!f->ReplacementName.empty()) {
      RemoveReplacement(*f);
      f->Pending = 0;
      continue;
    }
    // After a stop signal a FIFO or device whose reader has stopped reading must not hold the
    // end of the program: what it cannot take now is lost.
    if (HostSignalPending() != 0) ::fcntl(f->Fd, F_SETFL, ::fcntl(f->Fd, F_GETFL) | O_NONBLOCK);
    if (f->Pending != 0 && EmptyIfPending(*f)) WriteAllToFd(f->Fd, f->Buffer.data(), f->Pending);
    f->Pending = 0;
    // A file this run made and never wrote to goes again: an end before any data leaves nothing.
    struct stat st {};
    if (f->CreatedNew && ::fstat(f->Fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(f->Name.c_str());
  }
}

void ResetFile(DosFile& f) {
  ForgetOutput(f);
  RemoveReplacement(f);
  f.ReplacementMode = -1;
  f.CreatedNew = false;
  f.Fd = -1;
  f.Open = false;
  f.Writing = false;
  f.Buffer.clear();
  f.Pos = 0;
  f.HostEnd = false;
  f.BufferOffset = 0;
  f.Memory = false;
  f.MemIn = nullptr;
  f.MemInSize = 0;
  f.MemOut = nullptr;
  f.EmptyPending = false;
  f.Pending = 0;
  f.FastRoom = 0;
}

// Opens without waiting for the other side of a FIFO or a device (the open itself would wait for
// ever), then makes the descriptor blocking for its use: a FIFO whose other side is there works,
// and a signal still ends any wait on it. A directory is no file. -1 with errno set on failure.
int OpenHostFile(const std::string& hostName, int flags, mode_t mode = 0) {
  int fd = FdOpen(hostName.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // Taken before close, which may change errno. If fstat itself failed, st is still zeroed,
    // S_ISDIR is false and the errno of fstat is kept.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

uint16_t OpenFailed(DosFile& f, DosOperation op, const std::string& hostName) {
  // Saved first, because the stat call in DirectoryExists may overwrite errno.
  const int err = errno;
  StopIfSignalled(err);
  return Fail(f, DosErrorFromErrno(err, op, DirectoryExists(DirectoryPart(hostName))), err);
}

// Reading: make at least one byte available in the buffer unless the file is at its end.
uint16_t FillReadBuffer(DosFile& f) {
  if (f.Pos < f.Buffer.size() || f.HostEnd) return 0;
  // The whole old buffer has been consumed here, so its size moves the offset on before the buffer
  // is refilled; BufferOffset + Pos stays the same.
  f.BufferOffset += f.Buffer.size();
  f.Buffer.resize(kFileBufferSize);
  f.Pos = 0;
  for (;;) {
    ssize_t n = FdRead(f.Fd, f.Buffer.data(), f.Buffer.size());
    if (n < 0) {
      f.Buffer.clear();
      return Fail(f, DosErrorFromErrno(errno, DosOperation::Read), errno);
    }
    f.Buffer.resize(size_t(n));
    // The buffer is now empty as well, so callers recognise the end by Pos having reached
    // Buffer.size().
    if (n == 0) f.HostEnd = true;
    return 0;
  }
}

// Reading: reads on until `count` bytes stand ahead of Pos, keeping them at the buffer's front.
uint16_t FillAhead(DosFile& f, size_t count) {
  while (f.Buffer.size() - f.Pos < count && !f.HostEnd) {
    // Drops the bytes already read and adds their number to BufferOffset, which keeps the file
    // position unchanged. With 100 bytes buffered, Pos at 90 and 20 wanted, the last 10 move to
    // the front, BufferOffset grows by 90 and the next read continues behind them.
    f.Buffer.erase(f.Buffer.begin(), f.Buffer.begin() + long(f.Pos));
    f.BufferOffset += f.Pos;
    f.Pos = 0;
    const size_t have = f.Buffer.size();
    // The loop runs only while fewer than count bytes are held, so this size leaves room for at
    // least one more byte. A read of length zero would look like the end of the file.
    f.Buffer.resize(std::max(kFileBufferSize, count));
    ssize_t n = FdRead(f.Fd, f.Buffer.data() + have, f.Buffer.size() - have);
    if (n < 0) {
      f.Buffer.resize(have);
      return Fail(f, DosErrorFromErrno(errno, DosOperation::Read), errno);
    }
    f.Buffer.resize(have + size_t(n));
    if (n == 0) f.HostEnd = true;
  }
  // Also reached when the file ends early, so success does not promise that count bytes are there.
  return 0;
}

// With nothing buffered it returns before EmptyIfPending, so a flush alone does not empty a file
// opened by DosCreateDeferred.
uint16_t FlushWriteBuffer(DosFile& f) {
  if (f.Pending == 0) return 0;
  bool ok = EmptyIfPending(f) && WriteAllToFd(f.Fd, f.Buffer.data(), f.Pending);
  f.Pending = 0;
  if (!ok) return Fail(f, DosErrorFromErrno(errno, DosOperation::Write), errno);
  return 0;
}

}  // namespace

// ---- Exit procedure chain -------------------------------------------------------------------

namespace {

void WritePendingRuntimeError() {
  if (pendingRuntimeError.empty()) return;
  // Copied and cleared before writing, so a second run of this halt step prints nothing.
  std::string line = pendingRuntimeError + "\n";
  pendingRuntimeError.clear();
  WriteAllToFd(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

// "VESKA: Ursache laut System: ..." on standard error, in German where the table has the error.
void WriteHostReason(int hostErrno) {
  // The reason goes through code page 437 to join the literal, then the whole line becomes UTF-8
  // with control bytes shown as glyphs. The newline is added afterwards, as it would otherwise
  // turn into a glyph too.
  const std::string reason =
      Cp437ToUtf8("VESKA: Ursache laut System: " + Utf8ToCp437(HostErrorText(hostErrno)), true) + "\n";
  WriteAllToFd(STDERR_FILENO, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
}

// Every end of the program writes out the open output files and the runtime-error line.
const bool haltStepsSet = (HaltSetSteps(FlushOpenOutputs, WritePendingRuntimeError), true);

}  // namespace

namespace {

// The German line that stands before "Runtime error N at L": what failed, and the host's reason.
struct RunErrorText {
  uint16_t DosError;
  const char* Text;
};

const RunErrorText kRunErrorTexts[] = {
    {kDosDiskReadError, "Die Datei lie\xE1 sich nicht lesen"},
    {kDosDiskWriteError, "Die Datei lie\xE1 sich nicht schreiben"},
    {kDosFileNotOpen, "Die Datei war nicht ge\x94""ffnet"},
};

std::string RunErrorLine(uint16_t dosError) {
  std::string line = "Die Datei lie\xE1 sich nicht \x94""ffnen";
  for (const RunErrorText& t : kRunErrorTexts)
    if (t.DosError == dosError) line = t.Text;
  if (lastHostErrno != 0) line += ": " + Utf8ToCp437(HostErrorText(lastHostErrno));
  return Cp437ToUtf8("Fehler: " + line + " !", true);
}

}  // namespace

void RunError(uint16_t dosError, CallSite where) {
  std::string file = where.File;
  auto slash = file.rfind('/');
  if (slash != std::string::npos) file = file.substr(slash + 1);
  pendingRuntimeError = RunErrorLine(dosError) + "\n" + "Runtime error " + std::to_string(dosError) + " at " + file +
                        ":" + std::to_string(where.Line);
  if (lastHostErrno != 0) WriteHostReason(lastHostErrno);
  Halt(dosError);
}

void DosReportHostReason() {
  // A missing file gets no extra line, since the DOS error number already says as much.
  if (lastHostErrno != 0 && lastHostErrno != ENOENT) WriteHostReason(lastHostErrno);
}

void ResetHaltStateForTests() {
  ResetExitChainForTests();
  HaltSetSteps(FlushOpenOutputs, WritePendingRuntimeError);
  pendingRuntimeError.clear();
  lastHostErrno = 0;
}

// ---- Files ----------------------------------------------------------------------------------

uint16_t DosErrorFromErrno(int hostErrno, DosOperation op, bool directoryPartExists) {
  // For reading, writing and closing the operation alone decides the number; hostErrno matters
  // only when a file is opened or created.
  switch (op) {
    case DosOperation::Read:
      return kDosDiskReadError;
    case DosOperation::Write:
    case DosOperation::Close:
      return kDosDiskWriteError;
    case DosOperation::Open:
    case DosOperation::Create:
      break;
  }
  switch (hostErrno) {
    case ENOENT:
      // For "out/a.txt" this is kDosFileNotFound when "out" exists and kDosPathNotFound when it
      // does not.
      return directoryPartExists ? kDosFileNotFound : kDosPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    default:
      // Takes in every other cause, among them EISDIR, which OpenHostFile sets for a directory.
      return kDosAccessDenied;
  }
}

uint16_t DosOpenRead(DosFile& f, const std::string& hostName) {
  ResetFile(f);
  f.Name = hostName;
  int fd = OpenHostFile(hostName, O_RDONLY);
  if (fd < 0) return OpenFailed(f, DosOperation::Open, hostName);
  f.Fd = fd;
  f.Open = true;
  f.LastError = 0;
  return 0;
}

namespace {

// An output file open on `fd`, known to Halt; `emptyPending`: the first byte written empties it.
void StartWriting(DosFile& f, int fd, bool emptyPending) {
  f.EmptyPending = emptyPending;
  f.Buffer.resize(kFileBufferSize);
  f.FastRoom = emptyPending ? 0 : kFileBufferSize;
  f.Fd = fd;
  f.Open = true;
  f.Writing = true;
  f.LastError = 0;
  openOutputs.push_back(&f);
}

uint16_t OpenOutput(DosFile& f, const std::string& hostName, bool emptyNow) {
  ResetFile(f);
  f.Name = hostName;
  // Created here, or there before: a transfer that brings nothing may remove only what it made.
  int fd = OpenHostFile(hostName, O_WRONLY | O_CREAT | O_EXCL, 0666);
  const bool createdNew = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = OpenHostFile(hostName, O_WRONLY | O_CREAT | (emptyNow ? O_TRUNC : 0), 0666);
  if (fd < 0) return OpenFailed(f, DosOperation::Create, hostName);
  f.CreatedNew = createdNew;
  struct stat st {};
  StartWriting(f, fd, !emptyNow && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0);
  return 0;
}

}  // namespace

uint16_t DosCreate(DosFile& f, const std::string& hostName) { return OpenOutput(f, hostName, true); }

uint16_t DosCreateDeferred(DosFile& f, const std::string& hostName) { return OpenOutput(f, hostName, false); }


namespace {

// The replacement's name: hidden, beside the target, unique by mkostemp's six letters.
std::string ReplacementTemplate(const std::string& target) {
  const std::string dir = DirectoryPart(target);
  const size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  base = base.substr(0, 200);  // room for the dot and the suffix within a name's 255 bytes
  return (dir == "/" ? "/" : dir + "/") + "." + base + ".veska-XXXXXX";
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The mode and, where the host allows it, the owner of the file replaced.
void TakeOverTarget(DosFile& f, const std::string& target, int mode) {
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (mode >= 0)
    f.ReplacementMode = mode;
  else
    f.ReplacementMode = int(exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask()));
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
    (void)!::fchown(f.Fd, st.st_uid, st.st_gid);  // refused unless allowed: then the new file is ours
}

// The folder's entry of a renamed file reaches the disk too.
void SyncDirectoryOf(const std::string& path) {
  const int fd = FdOpen(DirectoryPart(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  FdClose(fd);
}

}  // namespace

uint16_t DosCreateReplacement(DosFile& f, const std::string& target, int mode) {
  ResetFile(f);
  f.Name = target;
  std::string name = ReplacementTemplate(target);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return OpenFailed(f, DosOperation::Create, target);
  f.Fd = fd;
  f.ReplacementName = name;
  TakeOverTarget(f, target, mode);
  StartWriting(f, fd, false);
  return 0;
}

uint16_t DosCommitReplacement(DosFile& f) {
  if (!f.Open || !f.Writing || f.ReplacementName.empty()) return Fail(f, kDosFileNotOpen, EBADF);
  uint16_t result = FlushWriteBuffer(f);
  if (result == 0 && (::fchmod(f.Fd, mode_t(f.ReplacementMode)) != 0 || ::fsync(f.Fd) != 0))
    result = Fail(f, kDosDiskWriteError, errno);
  const int closeErrno = FdClose(f.Fd);
  f.Fd = -1;
  if (result == 0 && closeErrno != 0) result = Fail(f, DosErrorFromErrno(closeErrno, DosOperation::Close), closeErrno);
  if (result == 0 && ::rename(f.ReplacementName.c_str(), f.Name.c_str()) != 0)
    result = Fail(f, DosErrorFromErrno(errno, DosOperation::Create), errno);
  if (result == 0) {
    f.ReplacementName.clear();
    SyncDirectoryOf(f.Name);
  }
  const std::string name = f.Name;
  ResetFile(f);  // removes the replacement when it could not take the target's place
  f.Name = name;
  return result;
}

void DosAbandonReplacement(DosFile& f) {
  if (f.Fd >= 0) FdClose(f.Fd);
  const std::string name = f.Name;
  ResetFile(f);
  f.Name = name;
}

bool DosIsReplacement(const DosFile& f) { return !f.ReplacementName.empty(); }

std::string DosResolvedName(const std::string& hostName) {
  char resolved[PATH_MAX];
  return ::realpath(hostName.c_str(), resolved) != nullptr ? std::string(resolved) : hostName;
}

uint16_t DosCheckCreate(const std::string& hostName) {
  DosFile probe;
  probe.Name = hostName;
  const int fd = OpenHostFile(hostName, O_WRONLY);
  if (fd >= 0) {
    FdClose(fd);
    return 0;
  }
  if (errno != ENOENT) return OpenFailed(probe, DosOperation::Create, hostName);
  const std::string dir = DirectoryPart(hostName);
  if (!DirectoryExists(dir)) {
    errno = ENOENT;
    return OpenFailed(probe, DosOperation::Create, hostName);
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return OpenFailed(probe, DosOperation::Create, hostName);
  return 0;
}

DosNameKind DosKindOfName(const std::string& hostName) {
  struct stat st {};
  if (::stat(hostName.c_str(), &st) != 0) return DosNameKind::Missing;
  if (S_ISDIR(st.st_mode)) return DosNameKind::Directory;
  return S_ISREG(st.st_mode) ? DosNameKind::Regular : DosNameKind::Other;
}

std::string DosFailureReason(const DosFile& f) { return Utf8ToCp437(HostErrorText(f.LastErrno)); }

uint16_t DosErase(const std::string& hostName) {
  if (::unlink(hostName.c_str()) == 0) return 0;
  const int err = errno;
  lastHostErrno = err;
  return DosErrorFromErrno(err, DosOperation::Create, DirectoryExists(DirectoryPart(hostName)));
}

// Needed when an output may end up without a single byte: after DosCreateDeferred alone, such a
// file would keep its old content.
uint16_t DosEmptyNow(DosFile& f) {
  if (!f.Open || !f.Writing || f.Memory) return 0;
  if (!EmptyIfPending(f)) return Fail(f, kDosDiskWriteError, errno);
  return 0;
}

DosFile::~DosFile() {
  ForgetOutput(*this);
  RemoveReplacement(*this);
  if (Fd >= 0) ::close(Fd);
}

int64_t DosFileSize(DosFile& f) {
  if (f.Memory) return int64_t(f.Writing ? f.MemOut->size() : f.MemInSize);
  struct stat st {};
  // Counts what the host file holds, without bytes still waiting in the write buffer. A failing
  // fstat gives 0.
  return ::fstat(f.Fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

// BufferOffset is the file offset of the buffer's first byte: with BufferOffset 4096 and Pos 10,
// the next byte read is the one at offset 4106.
uint64_t DosFilePosition(const DosFile& f) { return f.Memory ? f.Pos : f.BufferOffset + f.Pos; }

uint16_t DosPeek(DosFile& f, size_t count) {
  if (!f.Open || f.Writing) return Fail(f, kDosFileNotOpen, EBADF);
  // Memory input is there as a whole, so nothing needs to be fetched.
  if (f.Memory) return 0;
  return FillAhead(f, count);
}

bool DosIsRegularFile(const std::string& hostName) {
  struct stat st {};
  return ::stat(hostName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares device and inode instead of names, so links and differently spelled paths to one file
// match. If either file cannot be examined, the answer is false.
bool DosSameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The bytes are not copied, so data must stay valid while the file is in use. Fd remains -1, which
// makes DosClose skip the host calls.
void DosOpenMemoryInput(DosFile& f, const uint8_t* data, size_t size) {
  ResetFile(f);
  f.Name = "(memory)";
  f.Open = true;
  f.Memory = true;
  f.MemIn = data;
  f.MemInSize = size;
}

// Bytes are appended behind whatever the vector already holds. The vector belongs to the caller
// and must outlive the file's use.
void DosOpenMemoryOutput(DosFile& f, std::vector<uint8_t>* out) {
  ResetFile(f);
  f.Name = "(memory)";
  f.Open = true;
  f.Writing = true;
  f.Memory = true;
  f.MemOut = out;
}

uint16_t DosRead(DosFile& f, uint8_t& b) {
  if (!f.Open || f.Writing) return Fail(f, kDosFileNotOpen, EBADF);
  if (f.Memory) {
    if (f.Pos >= f.MemInSize) return Fail(f, kDosDiskReadError, 0);
    b = f.MemIn[f.Pos++];
    return 0;
  }
  if (uint16_t err = FillReadBuffer(f)) return err;
  if (f.Pos >= f.Buffer.size()) return Fail(f, kDosDiskReadError, 0);  // read past the end
  b = f.Buffer[f.Pos++];
  return 0;
}

uint16_t DosWrite(DosFile& f, uint8_t b) {
  if (!f.Open || !f.Writing) return Fail(f, kDosFileNotOpen, EBADF);
  if (f.Memory) {
    f.MemOut->push_back(b);
    return 0;
  }
  if (!EmptyIfPending(f)) return Fail(f, kDosDiskWriteError, errno);
  // There is room for this byte because the buffer gets its full size at opening and is flushed as
  // soon as it is full. A host write error therefore shows up only at the byte that fills the
  // buffer, at a flush or at closing.
  f.Buffer[f.Pending++] = b;
  if (f.Pending >= kFileBufferSize) return FlushWriteBuffer(f);
  return 0;
}

uint16_t DosClose(DosFile& f) {
  if (!f.Open) return Fail(f, kDosFileNotOpen, EBADF);
  if (DosIsReplacement(f)) {
    DosAbandonReplacement(f);
    return 0;
  }
  uint16_t result = 0;
  if (f.Fd >= 0) {
    if (f.Writing) result = FlushWriteBuffer(f);
    const int closeErrno = FdClose(f.Fd);
    if (closeErrno != 0 && f.Writing && result == 0)
      result = Fail(f, DosErrorFromErrno(closeErrno, DosOperation::Close), closeErrno);
  }
  std::string name = f.Name;
  ResetFile(f);
  f.Name = name;
  return result;
}

// An error also returns true, so that a reading loop stops; the caller must look at error to tell
// the two apart. The test may read from the host, because only a read reveals the end.
bool DosAtEnd(DosFile& f, uint16_t& error) {
  error = 0;
  if (!f.Open || f.Writing) {
    error = Fail(f, kDosFileNotOpen, EBADF);
    return true;
  }
  if (f.Memory) return f.Pos >= f.MemInSize;
  error = FillReadBuffer(f);
  return error != 0 || f.Pos >= f.Buffer.size();
}

bool DosAtTextEnd(DosFile& f, uint16_t& error) {
  if (DosAtEnd(f, error)) return true;
  // DosAtEnd returned false, so a byte is sure to stand at Pos. It is only looked at: the end mark
  // 0x1A (Ctrl-Z) is not consumed, and DosRead would still deliver it.
  uint8_t next = f.Memory ? f.MemIn[f.Pos] : f.Buffer[f.Pos];
  return next == 0x1A;
}

void FileOpenRead(DosFile& f, const std::string& hostName, CallSite where) {
  if (uint16_t err = DosOpenRead(f, hostName)) RunError(err, where);
}

void FilePeek(DosFile& f, size_t count, CallSite where) {
  if (uint16_t err = DosPeek(f, count)) RunError(err, where);
}

uint8_t FileReadRefilling(DosFile& f, CallSite where) {
  uint8_t b = 0;
  if (uint16_t err = DosRead(f, b)) RunError(err, where);
  return b;
}

void FileWriteFlushing(DosFile& f, uint8_t b, CallSite where) {
  if (uint16_t err = DosWrite(f, b)) RunError(err, where);
}

// Unlike DosWrite, it treats a closed file or an input as nothing to do, not as an error.
uint16_t DosFlush(DosFile& f) {
  if (!f.Open || !f.Writing || f.Memory) return 0;
  return FlushWriteBuffer(f);
}

void FileFlush(DosFile& f, CallSite where) {
  if (uint16_t err = DosFlush(f)) RunError(err, where);
}

void FileEmptyNow(DosFile& f, CallSite where) {
  if (uint16_t err = DosEmptyNow(f)) RunError(err, where);
}

void FileCommitReplacement(DosFile& f, CallSite where) {
  if (uint16_t err = DosCommitReplacement(f)) RunError(err, where);
}

void FileClose(DosFile& f, CallSite where) {
  if (uint16_t err = DosClose(f)) RunError(err, where);
}

bool FileAtEndRefilling(DosFile& f, CallSite where) {
  uint16_t err = 0;
  bool atEnd = DosAtEnd(f, err);
  // Checked before the result is used, because DosAtEnd reports true for an error as well.
  if (err != 0) RunError(err, where);
  return atEnd;
}

bool FileAtTextEndRefilling(DosFile& f, CallSite where) {
  uint16_t err = 0;
  bool atEnd = DosAtTextEnd(f, err);
  if (err != 0) RunError(err, where);
  return atEnd;
}

// ---- Command tail ---------------------------------------------------------------------------

namespace {
std::vector<std::string> commandWords;
}

void DosSetCommandTail(int argc, char** argv) {
  commandWords.clear();
  for (int i = 0; i < argc; ++i) commandWords.emplace_back(argv[i]);
}

// The program's own name is word 0 and is not counted: "prog a b" stores three words and gives 2.
// Before DosSetCommandTail has run the count is 0, not -1.
int ParamCount() { return commandWords.empty() ? 0 : int(commandWords.size()) - 1; }

std::string ParamStr(int i) {
  if (i < 0 || size_t(i) >= commandWords.size()) return {};
  return commandWords[size_t(i)];
}

// ParamStr gives the host's bytes, fit for opening files; this is the same word as code page 437
// text, where characters outside that page become "?".
std::string ParamText(int i) { return Utf8ToCp437(ParamStr(i)); }

// ---- Clock ----------------------------------------------------------------------------------

TimeOfDay GetTime() {
  // Lets a stop signal end the program here, so that a loop which does nothing but watch the clock
  // can still be stopped.
  PlatformCall();
  return Time().LocalTimeOfDay();
}
