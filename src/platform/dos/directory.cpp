#include "platform/dos/directory.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/cp437/cp437.h"
#include "platform/dos/dos.h"

namespace {

constexpr char kSeparator = '/';

// The packed form of 31 December 2107, 23:59:58: the last moment DOS can store.
constexpr uint32_t kDosLastDateTime = (uint32_t((127 << 9) | (12 << 5) | 31) << 16) |
                                      uint32_t((23 << 11) | (59 << 5) | (58 / 2));

char FoldLetter(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool HasWildcard(const std::string& text) {
  return text.find_first_of("?*") != std::string::npos;
}

bool IsDotsOnly(const std::string& name) {
  return !name.empty() && name.find_first_not_of('.') == std::string::npos;
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return Utf8ToCp437(home);
  }
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return Utf8ToCp437(pw->pw_dir);
  }
  return "/";
}

// "~" or "~/..." becomes the home directory; every other path stays as it is.
std::string SubstituteHome(const std::string& path) {
  if (path == "~") return HomeDirectory();
  if (path.size() >= 2 && path[0] == '~' && path[1] == kSeparator) {
    return HomeDirectory() + path.substr(1);
  }
  return path;
}

// One part of a name (the name or the extension) against its pattern: "*" takes any run of
// characters, "?" one character, and pattern characters left over at the end of the name match
// when they are all wildcards (DOS pads short names, and "?" matches the padding).
bool MatchPart(const std::string& s, const std::string& p) {
  size_t i = 0, j = 0;
  size_t starP = std::string::npos, starS = 0;
  while (i < s.size()) {
    if (j < p.size() && (p[j] == '?' || FoldLetter(p[j]) == FoldLetter(s[i]))) {
      ++i;
      ++j;
    } else if (j < p.size() && p[j] == '*') {
      starP = j++;
      starS = i;
    } else if (starP != std::string::npos) {
      j = starP + 1;
      i = ++starS;
    } else {
      return false;
    }
  }
  while (j < p.size() && (p[j] == '*' || p[j] == '?')) ++j;
  return j == p.size();
}

void SplitName(const std::string& name, std::string& base, std::string& ext) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || IsDotsOnly(name)) {
    base = name;
    ext.clear();
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  }
}

// A pattern's extension starts at its last dot wherever it stands: ".*" asks for an empty name
// with any extension, which no entry has.
void SplitPattern(const std::string& pattern, std::string& base, std::string& ext) {
  auto dot = pattern.rfind('.');
  if (dot == std::string::npos) {
    base = pattern;
    ext.clear();
  } else {
    base = pattern.substr(0, dot);
    ext = pattern.substr(dot);
  }
}

std::string WithoutDot(const std::string& ext) { return ext.empty() ? ext : ext.substr(1); }

bool StatHost(const std::string& hostPath, struct stat& st) {
  return ::stat(hostPath.empty() ? "." : hostPath.c_str(), &st) == 0;
}

bool HostDirectoryExists(const std::string& hostPath) {
  struct stat st {};
  return StatHost(hostPath, st) && S_ISDIR(st.st_mode);
}

// The attribute byte of an entry, from what the host knows of it. An entry that cannot be
// examined (a dangling symbolic link) counts as a system entry and is never listed as a file.
uint8_t AttributesOf(const std::string& hostPath, const std::string& name, const struct stat* st) {
  uint8_t attr = 0;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= faHidden;
  if (st == nullptr) return uint8_t(attr | faSysFile);
  if (S_ISDIR(st->st_mode)) {
    attr |= faDirectory;
  } else if (S_ISREG(st->st_mode)) {
    attr |= faArchive;
    if (::access(hostPath.c_str(), W_OK) != 0) attr |= faReadOnly;
  } else {
    attr |= faSysFile;
  }
  return attr;
}

// DOS's search rule: the hidden, system and directory bits of an entry must all be asked for.
bool AttributesAllowed(uint8_t entryAttr, uint8_t searchAttr) {
  constexpr uint8_t kSelective = faHidden | faSysFile | faDirectory;
  return (entryAttr & kSelective & uint8_t(~searchAttr)) == 0;
}

void FillEntry(SearchRec& rec, const std::string& name, const std::string& hostName, uint8_t attr,
               const struct stat* st) {
  rec.Name = name;
  rec.HostName = hostName;
  rec.Attr = attr;
  rec.Size = (st != nullptr && S_ISREG(st->st_mode)) ? int64_t(st->st_size) : 0;
  rec.Time = st != nullptr ? DosPackDateTime(st->st_mtime) : kDosEpochDateTime;
}

// Examines one candidate; true (and the record filled) when it belongs to the search.
bool OfferEntry(SearchRec& rec, const std::string& hostName) {
  const std::string name = Utf8ToCp437(hostName);
  if (!DosMatchName(name, rec.NamePattern)) return false;
  const std::string hostPath = rec.DirPath + hostName;
  struct stat st {};
  const bool known = ::stat(hostPath.c_str(), &st) == 0;
  const uint8_t attr = AttributesOf(hostPath, name, known ? &st : nullptr);
  if (!AttributesAllowed(attr, rec.SearchAttr)) return false;
  FillEntry(rec, name, hostName, attr, known ? &st : nullptr);
  return true;
}

// The root has no "." and ".." entries on DOS; on the host it is the directory that is its own
// parent.
bool IsRootDirectory(const std::string& hostDir) {
  struct stat self {}, parent {};
  if (!StatHost(hostDir, self) || !StatHost(hostDir + "..", parent)) return false;
  return self.st_dev == parent.st_dev && self.st_ino == parent.st_ino;
}

uint16_t NoMatch(const std::string& hostDir) {
  return HostDirectoryExists(hostDir) ? kDosNoFileFound : kDosNoPathFound;
}

// A name without wildcards is looked up directly: the host's file systems keep case, and a hidden
// directory that the user names is still a directory (only listings leave hidden entries out).
uint16_t FindExact(SearchRec& rec) {
  if (rec.NamePattern.empty()) return NoMatch(rec.DirPath);
  const std::string hostName = DosHostName(rec.NamePattern);
  const std::string hostPath = rec.DirPath + hostName;
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return NoMatch(rec.DirPath);
  uint8_t attr = AttributesOf(hostPath, rec.NamePattern, &st);
  if (!AttributesAllowed(uint8_t(attr & ~faHidden), rec.SearchAttr)) return kDosNoFileFound;
  FillEntry(rec, rec.NamePattern, hostName, attr, &st);
  return 0;
}

uint16_t OpenSearch(SearchRec& rec) {
  DIR* dir = ::opendir(rec.DirPath.empty() ? "." : rec.DirPath.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return kDosNoPathFound;
    return kDosNoAccess;
  }
  rec.Dir = dir;
  rec.Undo = HostPushUndo([dir] { ::closedir(dir); });
  return 0;
}

}  // namespace

SearchRec::~SearchRec() { DosFindClose(*this); }

std::string DosExpandPath(const std::string& path) {
  std::string full = SubstituteHome(path);
  if (full.empty() || full[0] != kSeparator) {
    std::string cwd = DosCurrentDirectory();
    if (!full.empty()) full = cwd + (cwd.back() == kSeparator ? "" : "/") + full;
    else full = cwd;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find(kSeparator, start);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty()) return "/";
  if (full.back() == kSeparator) out += kSeparator;
  return out;
}

void DosSplitPath(const std::string& path, std::string& dir, std::string& name, std::string& ext) {
  auto slash = path.rfind(kSeparator);
  dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  SplitName(slash == std::string::npos ? path : path.substr(slash + 1), name, ext);
}

bool DosMatchName(const std::string& name, const std::string& pattern) {
  if (!HasWildcard(pattern)) return name == pattern;
  std::string nameBase, nameExt, patBase, patExt;
  SplitName(name, nameBase, nameExt);
  SplitPattern(pattern, patBase, patExt);
  return MatchPart(nameBase, patBase) && MatchPart(WithoutDot(nameExt), WithoutDot(patExt));
}

uint16_t DosFindFirst(const std::string& path, uint8_t attr, SearchRec& rec) {
  std::string dir, name, ext;
  DosSplitPath(path, dir, name, ext);
  return DosFindFirstIn(DosHostName(dir), name + ext, attr, rec);
}

uint16_t DosFindFirstIn(const std::string& hostDir, const std::string& namePattern, uint8_t attr,
                        SearchRec& rec) {
  DosFindClose(rec);
  rec.DirPath = hostDir;
  rec.NamePattern = namePattern;
  rec.SearchAttr = attr;
  if (!HasWildcard(rec.NamePattern)) return FindExact(rec);
  if (uint16_t error = OpenSearch(rec); error != 0) return error;
  rec.DotEntriesLeft = ((attr & faDirectory) != 0 && !IsRootDirectory(rec.DirPath)) ? 2 : 0;
  return DosFindNext(rec) == 0 ? 0 : NoMatch(rec.DirPath);
}

uint16_t DosFindNext(SearchRec& rec) {
  while (rec.DotEntriesLeft > 0) {
    const std::string dots = rec.DotEntriesLeft-- == 2 ? "." : "..";
    if (OfferEntry(rec, dots)) return 0;
  }
  if (rec.Dir == nullptr) return kDosNoMoreFiles;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(static_cast<DIR*>(rec.Dir));
    if (entry == nullptr) break;  // the end, or a read error: either way nothing more is found
    const std::string hostName = entry->d_name;
    if (hostName == "." || hostName == "..") continue;
    if (OfferEntry(rec, hostName)) return 0;
  }
  DosFindClose(rec);
  return kDosNoMoreFiles;
}

void DosFindClose(SearchRec& rec) {
  if (rec.Dir != nullptr) HostRunUndo(rec.Undo);
  rec.Dir = nullptr;
  rec.Undo = 0;
  rec.DotEntriesLeft = 0;
}

int DosCompareNames(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const uint8_t fa = uint8_t(FoldLetter(a[i])), fb = uint8_t(FoldLetter(b[i]));
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < common; ++i) {
    const uint8_t ra = uint8_t(a[i]), rb = uint8_t(b[i]);
    if (ra != rb) return ra < rb ? -1 : 1;
  }
  return 0;
}

uint32_t DosPackDateTime(std::time_t t) {
  std::tm local {};
  if (::localtime_r(&t, &local) == nullptr) return kDosEpochDateTime;
  const int year = local.tm_year + 1900;
  if (year < 1980) return kDosEpochDateTime;
  if (year > 2107) return kDosLastDateTime;
  const uint32_t date = uint32_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // A leap second (60) would spill into the minutes: DOS keeps two-second steps up to 58.
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  const uint32_t time = uint32_t((local.tm_hour << 11) | (local.tm_min << 5) | (sec / 2));
  return (date << 16) | time;
}

DosDateTime DosUnpackDateTime(uint32_t packed) {
  const uint16_t date = uint16_t(packed >> 16), time = uint16_t(packed & 0xFFFF);
  DosDateTime d;
  d.Year = 1980 + (date >> 9);
  d.Month = (date >> 5) & 0x0F;
  d.Day = date & 0x1F;
  d.Hour = time >> 11;
  d.Min = (time >> 5) & 0x3F;
  d.Sec = (time & 0x1F) * 2;
  return d;
}

std::string DosCurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";  // the directory was removed under us: nowhere better to go
    buffer.resize(buffer.size() * 2);
  }
  return Utf8ToCp437(buffer.data());
}

bool DosIsDirectory(const std::string& path) {
  SearchRec rec;
  return DosFindFirst(path, faDirectory, rec) == 0 && (rec.Attr & faDirectory) != 0;
}

std::string DosHostName(const std::string& cp437Path) { return Cp437ToUtf8(cp437Path); }

std::string DosCurrentHostDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  std::string dir = buffer.data();
  if (dir.empty() || dir.back() != kSeparator) dir += kSeparator;
  return dir;
}

std::string DosConfigHostDirectory() {
  std::string hostPath;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') {
    hostPath = config;
  } else {
    const char* home = std::getenv("HOME");
    const passwd* pw = home != nullptr && *home != '\0' ? nullptr : ::getpwuid(::getuid());
    hostPath = std::string(home != nullptr && *home != '\0' ? home : pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "") +
               "/.config";
  }
  return hostPath + "/veska";
}
