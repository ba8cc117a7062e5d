#include "ui/stddlggr.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/dos/dosdir.h"

namespace {

ExitProcedure savedExit = nullptr;

void StdDlgExit() { ExitProc = savedExit; }

constexpr char kSeparator = '/';
const char* const kDirWord = "Verzeichnis";

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool IsWayUp(const TDirEntry& e) { return e.Name == ".."; }

}  // namespace

void StdDlgInit() {
  savedExit = ExitProc;
  ExitProc = StdDlgExit;
}

// ---- Entries ---------------------------------------------------------------------------------

bool IsDirEntry(const TDirEntry& e) { return (e.Attr & kDirAttr) != 0; }

int DirEntryCompare(const TDirEntry& a, const TDirEntry& b) {
  if (a.Name == b.Name) return 0;
  if (IsWayUp(a)) return 1;
  if (IsWayUp(b)) return -1;
  if (IsDirEntry(a) && !IsDirEntry(b)) return 1;
  if (IsDirEntry(b) && !IsDirEntry(a)) return -1;
  return DosCompareNames(a.Name, b.Name) > 0 ? 1 : -1;
}

std::string FormatEntryInfo(const TDirEntry& e) {
  const DosDateTime d = DosUnpackDateTime(e.DateTime);
  char sizeOrKind[32];
  if (IsDirEntry(e)) {
    std::snprintf(sizeOrKind, sizeof sizeOrKind, "%-11s", kDirWord);
  } else {
    std::snprintf(sizeOrKind, sizeof sizeOrKind, "%11lld", static_cast<long long>(e.Size));
  }
  char when[32];
  std::snprintf(when, sizeof when, "%2d.%02d.%4d  %2d:%02d", d.Day, d.Month, d.Year, d.Hour, d.Min);
  std::string name = e.Name;
  if (name.size() < 12) name.append(12 - name.size(), ' ');
  return " " + name + " " + sizeOrKind + "   " + when;
}

// ---- Names and paths -------------------------------------------------------------------------

bool HasWildcards(const std::string& text) {
  return text.find_first_of("?*") != std::string::npos;
}

bool IsDirectory(const std::string& path) { return DosIsDirectory(path); }

// There is no drive to test on the host: the root always exists.
bool IsValidDirPath(const std::string& path) {
  std::string full = DosExpandPath(path);
  if (full == "/") return true;
  if (full.back() == kSeparator) full.pop_back();
  return IsDirectory(full);
}

// The host's names may hold blanks, commas, "+" and the like; only "/" and NUL are impossible in
// a name, and an over-long path would be cut into the name of another file.
bool IsValidFileName(const std::string& name) {
  if (name.size() > kMaxFileName) return false;
  std::string dir, base, ext;
  DosSplitPath(name, dir, base, ext);
  const std::string fileName = base + ext;
  if (fileName.empty() || fileName.find('\0') != std::string::npos) return false;
  if (dir.find('\0') != std::string::npos) return false;
  return dir.empty() || IsValidDirPath(dir);
}

// "~" and "~/..." name the home directory: expanding them in the dialog's directory would lose it.
bool IsRelativePath(const std::string& text) {
  const std::string t = TrimBlanks(text);
  if (t.empty()) return true;
  if (t[0] == kSeparator) return false;
  if (t == "~" || t.rfind("~/", 0) == 0) return false;
  return true;
}

// A mask such as "*.*" asks for any extension, not for the empty one: "brief" stays "brief"
// instead of becoming "brief.", which is another file on the host.
std::string StripWildcards(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '?' && c != '*') out += c;
  }
  if (out == "." && text != ".") out.clear();
  return out;
}

std::string CurrentDirectory() {
  std::string dir = DosCurrentDirectory();
  if (dir.back() != kSeparator) dir += kSeparator;
  return dir;
}

std::string CompleteFileName(const std::string& text, const std::string& dirPath,
                             const std::string& mask) {
  const std::string typed = TrimBlanks(text);
  const std::string full = DosExpandPath(IsRelativePath(typed) ? dirPath + typed : typed);
  std::string dir, name, ext;
  DosSplitPath(full, dir, name, ext);
  if ((!name.empty() && !ext.empty()) || IsDirectory(full)) return full;
  std::string maskDir, maskName, maskExt;
  DosSplitPath(mask, maskDir, maskName, maskExt);
  if (name.empty()) return dir + maskName + (ext.empty() ? maskExt : ext);
  if (HasWildcards(name)) return dir + name + maskExt;
  return dir + name + StripWildcards(maskExt);
}
