#include "platform/kept/kept_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/fd_io.h"
#include "platform/core/host.h"
#include "platform/core/host_error.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/directory.h"
#include "platform/dos/dos.h"

namespace {

constexpr size_t kMaxFileSize = 1 << 20;      // more is no file of ours
constexpr mode_t kFolderMode = 0700;
constexpr int kFileMode = 0600;
constexpr const char* kLockSuffix = ".lock";
// Another run holds the lock only while it writes a few kilobytes; one that holds it longer
// (stopped with Ctrl-Z, say) is waited for this long before the saving is given up.
constexpr int64_t kLockWaitMicros = 3000000;
constexpr int64_t kLockRetryMicros = 10000;
constexpr const char* kLinkReason = "eine symbolische Verkn\x81pfung";

TKeptResult Problem(const std::string& where, const std::string& reason) { return {false, where, reason}; }

TKeptResult HostProblem(const std::string& where, int hostErrno) {
  return Problem(where, Utf8ToCp437(HostErrorText(hostErrno)));
}

TKeptResult ForeignProblem(const std::string& where) { return Problem(where, "geh\x94rt einem anderen Benutzer"); }

// What may stand on the way to a kept file: this user's own, or the system's.
bool OwnOrSystem(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }

// Why what stands at `path` (as lstat found it) is no kept file; empty when it is one.
std::string NoKeptFileReason(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return kLinkReason;
  if (!S_ISREG(st.st_mode)) return "keine gew\x94hnliche Datei";
  if (size_t(st.st_size) > kMaxFileSize) return "zu gro\xE1 f\x81r eine Datei von VESKA";
  return "";
}

void SplitLines(const std::string& content, std::vector<std::string>& lines) {
  for (size_t at = 0; at < content.size();) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
}

// Reads the file at `path` whole; `owner` learns whose it is (unchanged when there is none).
// Anything but a regular file is passed over before it is opened, and once more by the open
// file's own status in case it was swapped in between: a FIFO or a device is never waited for.
TKeptResult ReadLines(const std::string& path, std::vector<std::string>& lines, uid_t& owner) {
  lines.clear();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? TKeptResult{} : HostProblem(path, errno);
  if (const std::string reason = NoKeptFileReason(st); !reason.empty()) return Problem(path, reason);
  const int fd = FdOpen(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) return Problem(path, kLinkReason);
  if (fd < 0) return errno == ENOENT ? TKeptResult{} : HostProblem(path, errno);
  std::string content;
  TKeptResult result;
  if (::fstat(fd, &st) != 0) {
    result = HostProblem(path, errno);
  } else if (const std::string reason = NoKeptFileReason(st); !reason.empty()) {
    result = Problem(path, reason);
  } else {
    owner = st.st_uid;
    char buf[16384];
    ssize_t n = 0;
    while (content.size() <= kMaxFileSize && (n = FdRead(fd, buf, sizeof buf)) > 0) content.append(buf, size_t(n));
    if (n < 0) result = HostProblem(path, errno);
  }
  FdClose(fd);
  if (result.Ok) SplitLines(content, lines);
  return result;
}

// The folder `dir` (absolute), made where it is missing: each folder made is 0700 and made only
// inside a folder of this user's own. Nothing on the way may belong to another user, through a
// symbolic link neither.
TKeptResult MakeFolder(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return Problem(dir, "kein absoluter Pfad");
  std::string parent = "/";
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) {
      if (errno != ENOENT) return HostProblem(part, errno);
      struct stat above {};
      if (::stat(parent.c_str(), &above) != 0) return HostProblem(parent, errno);
      if (above.st_uid != geteuid()) return ForeignProblem(parent);
      if (::mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST) return HostProblem(part, errno);
      if (::lstat(part.c_str(), &st) != 0) return HostProblem(part, errno);
      if (S_ISDIR(st.st_mode) && st.st_uid == geteuid() && ::chmod(part.c_str(), kFolderMode) != 0)
        return HostProblem(part, errno);
    }
    if (!OwnOrSystem(st)) return ForeignProblem(part);
    if (S_ISLNK(st.st_mode) && ::stat(part.c_str(), &st) != 0) return HostProblem(part, errno);
    if (!S_ISDIR(st.st_mode)) return HostProblem(part, ENOTDIR);
    if (!OwnOrSystem(st)) return ForeignProblem(part);
    parent = part;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return HostProblem(dir, errno);
  return st.st_uid == geteuid() ? TKeptResult{} : ForeignProblem(dir);
}

// The lock beside a kept file, held until the object goes (at every end of the program too).
class KeptLock {
 public:
  KeptLock() = default;
  KeptLock(const KeptLock&) = delete;
  KeptLock& operator=(const KeptLock&) = delete;
  ~KeptLock() {
    if (undo_ != 0) HostRunUndo(undo_);
  }
  // The lock of the kept file at `keptPath`.
  TKeptResult Take(const std::string& keptPath);

 private:
  int fd_ = -1;
  UndoId undo_ = 0;
};

TKeptResult KeptLock::Take(const std::string& keptPath) {
  const std::string path = keptPath + kLockSuffix;
  fd_ = FdOpen(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kFileMode);
  if (fd_ < 0) return errno == ELOOP ? Problem(path, kLinkReason) : HostProblem(path, errno);
  const int fd = fd_;
  undo_ = HostPushUndo([fd] { FdClose(fd); });
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return HostProblem(path, errno);
  if (!S_ISREG(st.st_mode)) return Problem(path, "keine gew\x94hnliche Datei");
  if (st.st_uid != geteuid()) return ForeignProblem(path);
  ::fchmod(fd_, kFileMode);
  for (int64_t waited = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; waited += kLockRetryMicros) {
    if (errno != EWOULDBLOCK && errno != EINTR) return HostProblem(path, errno);
    if (waited >= kLockWaitMicros || HostSignalPending() != 0)
      return Problem(keptPath, "wird gerade von einem anderen VESKA ge\x84ndert");
    Time().Sleep(kLockRetryMicros);
  }
  return {};
}

// The lines written to a new file that takes the place of the old one when it is complete.
TKeptResult ReplaceLines(const std::string& path, const std::vector<std::string>& lines) {
  DosFile f;
  uint16_t error = DosCreateReplacement(f, path, kFileMode);
  for (size_t i = 0; error == 0 && i < lines.size(); ++i) {
    for (size_t k = 0; error == 0 && k < lines[i].size(); ++k) error = DosWrite(f, uint8_t(lines[i][k]));
    if (error == 0) error = DosWrite(f, '\n');
  }
  if (error == 0) error = DosCommitReplacement(f);
  if (error == 0) return {};
  const int hostErrno = f.LastErrno;
  DosAbandonReplacement(f);
  return HostProblem(path, hostErrno != 0 ? hostErrno : EIO);
}

std::string Folder() { return DosConfigHostDirectory(); }

}  // namespace

std::string KeptPath(const std::string& name) { return Folder() + "/" + name; }

TKeptResult KeptRead(const std::string& name, std::vector<std::string>& lines) {
  uid_t owner = 0;
  return ReadLines(KeptPath(name), lines, owner);
}

TKeptResult KeptUpdate(const std::string& name, const std::function<void(std::vector<std::string>& lines)>& change) {
  TKeptResult result = MakeFolder(Folder());
  if (!result.Ok) return result;
  const std::string path = KeptPath(name);
  KeptLock lock;
  result = lock.Take(path);
  if (!result.Ok) return result;
  std::vector<std::string> lines;
  uid_t owner = geteuid();
  result = ReadLines(path, lines, owner);
  if (!result.Ok) return result;
  if (owner != geteuid()) return ForeignProblem(path);
  change(lines);
  return ReplaceLines(path, lines);
}

std::string KeptProblemText(const TKeptResult& result) { return Utf8ToCp437(result.Where) + ": " + result.Reason; }
