// The host's DOS path and directory services, on directories made by the tests.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/directory.h"
#include "support.h"

namespace {

// Fills the file with as many 'x' as asked for, so that a test can check the size a search reports
// or recognise the contents: three bytes read back as "xxx". Without a size the file is empty.
void MakeFile(const std::string& path, size_t size = 0) {
  WriteFileBytes(path, std::string(size, 'x'));
}
// A failed ASSERT leaves only this helper, not the test that called it. The failure is recorded
// with the path, and the caller runs on.
void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// Counts this process's descriptors through Linux's /proc. The one opened here for the listing is
// counted too, so the result is one too high each time; callers compare two counts, and the extra
// one cancels out.
int OpenFdCount() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

// Every entry a search delivers, name -> attribute, in the order found.
std::vector<std::pair<std::string, uint8_t>> SearchAll(const std::string& path, uint8_t attr) {
  std::vector<std::pair<std::string, uint8_t>> found;
  SearchRec rec;
  // Any code but 0 ends the loop, so a search that fails at once and one that finds nothing both
  // give an empty list. Tests that care about the code call DosFindFirst themselves.
  for (uint16_t e = DosFindFirst(path, attr, rec); e == 0; e = DosFindNext(rec)) {
    found.emplace_back(rec.Name, rec.Attr);
  }
  return found;
}

// The host lists a directory in no fixed order, so tests compare sets of names. Order and
// attributes are dropped here; a test that needs them works on the vector.
std::set<std::string> Names(const std::vector<std::pair<std::string, uint8_t>>& found) {
  std::set<std::string> names;
  for (auto& f : found) names.insert(f.first);
  return names;
}

// Sets an environment variable for the length of a scope and puts the earlier state back at its
// end, so that one test's value does not reach the next.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer
    // hold it afterwards. had_ keeps a variable that was set but empty apart from one that was not
    // set.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() { had_ ? (void)::setenv(name_.c_str(), old_.c_str(), 1) : (void)::unsetenv(name_.c_str()); }

 private:
  std::string name_, old_;
  bool had_ = false;
};

TEST(DosPaths, ExpandResolvesAgainstTheCurrentDirectoryAndHome) {
  // A fixed HOME gives the "~" rows one expected result, whoever runs the test.
  ScopedEnv home("HOME", "/home/anna");
  // The relative rows are built on the directory the test happens to run in. They append "/"
  // themselves and so count on a current directory other than the root.
  const std::string cwd = DosCurrentDirectory();
  struct Row {
    std::string In, Out;
  };
  // A trailing "/" in the input survives: "/a/b/.." gives "/a", but "/a/b/../" gives "/a/". Going
  // up stops at the root. "~" stands for the home directory only as the whole first part of the
  // path, so "~anna" and "a~/b" are ordinary names.
  const Row rows[] = {
      {"", cwd},
      {".", cwd},
      {"brief.txt", cwd + "/brief.txt"},
      {"a/b/../c", cwd + "/a/c"},
      {"sub/", cwd + "/sub/"},
      {"/x/./y//z/", "/x/y/z/"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/..", "/"},
      {"/../../etc", "/etc"},
      {"/", "/"},
      {"/Gro\xE1/Klein.TXT", "/Gro\xE1/Klein.TXT"},  // case and CP437 text are kept
      {"~", "/home/anna"},
      {"~/post/", "/home/anna/post/"},
      {"~/../x", "/home/x"},
      {"~anna", cwd + "/~anna"},
      {"a~/b", cwd + "/a~/b"},
  };
  for (const Row& r : rows) EXPECT_EQ(DosExpandPath(r.In), r.Out) << "'" << r.In << "'";
}

TEST(DosPaths, SplitGivesDirectoryNameAndExtension) {
  struct Row {
    std::string In, Dir, Name, Ext;
  };
  // The extension starts at the last dot and includes it, but a dot that opens the name does not
  // count: ".profile" has no extension, ".profile.bak" has ".bak". In each row directory, name and
  // extension joined give the input again.
  const Row rows[] = {
      {"/a/b/brief.txt", "/a/b/", "brief", ".txt"},
      {"/a/b/archiv.tar.gz", "/a/b/", "archiv.tar", ".gz"},
      {"/a/b/", "/a/b/", "", ""},
      {"/a/.profile", "/a/", ".profile", ""},
      {"/a/.profile.bak", "/a/", ".profile", ".bak"},
      {"/a/liste.", "/a/", "liste", "."},
      {"/a/..", "/a/", "..", ""},
      {"*.*", "", "*", ".*"},
      {"brief", "", "brief", ""},
      {"/", "/", "", ""},
  };
  for (const Row& r : rows) {
    std::string dir, name, ext;
    DosSplitPath(r.In, dir, name, ext);
    EXPECT_EQ(dir, r.Dir) << r.In;
    EXPECT_EQ(name, r.Name) << r.In;
    EXPECT_EQ(ext, r.Ext) << r.In;
  }
}

TEST(DosPaths, NamePatternsMatchAsOnDos) {
  struct Row {
    std::string Name, Pattern;
    bool Match;
  };
  // "*." and "*" take only names without an extension, while "*.*" takes those as well. A "?" may
  // stand for no character at the end of the name part, so BRIEF.TXT fits BRIEF?.TXT, but
  // BRIEF12.TXT is one character too long. Text after a "*" still counts: "n*z.*" takes notiz.md
  // and refuses notizen.md. With a wildcard, case is ignored.
  const Row rows[] = {
      {"README.TXT", "*.*", true},      {"Makefile", "*.*", true},
      {"..", "*.*", true},              {"readme.txt", "*.TXT", true},
      {"README.TXT", "*.txt", true},    {"README.DOC", "*.TXT", false},
      {"a.b.txt", "*.TXT", true},       {"README", "*.TXT", false},
      {"Makefile", "*.", true},         {"README.TXT", "*.", false},
      {"README.TXT", "*", false},       {"Makefile", "*", true},
      {"BRIEF1.TXT", "BRIEF?.TXT", true}, {"BRIEF.TXT", "BRIEF?.TXT", true},
      {"BRIEF12.TXT", "BRIEF?.TXT", false}, {"notiz.md", "n*z.*", true},
      {"notizen.md", "n*z.*", false},   {"R.TXT", "R*.TXT", true},
      {"BRIEF.TXT", "*.T?T", true},     {"README.TXT", "?*.*", true},
      {"brief.txt", "BRIEF.TXT", false},  // no wildcard: the host name exactly
      {"BRIEF.TXT", "BRIEF.TXT", true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DosMatchName(r.Name, r.Pattern), r.Match) << r.Name << " ~ " << r.Pattern;
  }
}

TEST(DosNames, OrderFoldsLettersThenComparesBytes) {
  struct Row {
    std::string A, B;
    int Result;
  };
  // Letters fold to capitals, which shows in "_x" against "a": '_' is 0x5F, above 'A' (0x41) but
  // below 'a' (0x61), and the result is 1. Names equal after folding are decided by their bytes,
  // so "a.txt" comes after "A.TXT" and only identical names give 0. The literal "\x81" "ber" is
  // split because 'b' and 'e' would otherwise be read as more hex digits.
  const Row rows[] = {
      {"A.TXT", "A.TXT", 0},   {"A.TXT", "B.TXT", -1}, {"b.txt", "A.TXT", 1},
      {"a.txt", "A.TXT", 1},   {"A.TXT", "a.txt", -1}, {"AB", "ABC", -1},
      {"abc", "AB", 1},        {"Zebra", "apfel", 1},  {"_x", "a", 1},
      {"\x81" "ber", "zebra", 1},  // bytes above 0x7F after the letters
  };
  for (const Row& r : rows) EXPECT_EQ(DosCompareNames(r.A, r.B), r.Result) << r.A << " <> " << r.B;
}

// Builds the moment in the time zone of the machine running the test. The packed form is local
// time too, so the expected values hold in any zone.
std::time_t LocalTime(int year, int month, int day, int hour, int min, int sec) {
  std::tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // A negative value lets mktime work out whether summer time applies; 0 would shift summer dates
  // by an hour where it does.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(DosDates, PackedFromLocalTimeAndBack) {
  struct Row {
    std::time_t In;
    uint32_t Packed;
  };
  // The upper 16 bits hold year minus 1980, month and day, the lower 16 hour, minute and half the
  // seconds. For 2023-12-31 23:59:59 that is 43, 12, 31 and 23, 59, 29. Moments before 1980 cannot
  // be expressed and become the epoch value.
  const Row rows[] = {
      {LocalTime(1994, 6, 21, 9, 5, 0), (uint32_t((14 << 9) | (6 << 5) | 21) << 16) | (9 << 11) | (5 << 5)},
      {LocalTime(2023, 12, 31, 23, 59, 59), (uint32_t((43 << 9) | (12 << 5) | 31) << 16) | (23 << 11) | (59 << 5) | 29},
      {LocalTime(1980, 1, 1, 0, 0, 0), kDosEpochDateTime},
      {LocalTime(1979, 12, 31, 23, 59, 58), kDosEpochDateTime},
      {0, kDosEpochDateTime},
  };
  for (const Row& r : rows) EXPECT_EQ(DosPackDateTime(r.In), r.Packed) << r.In;

  // Seconds are stored in steps of two: 7 is packed as 3 and comes back as 6.
  DosDateTime d = DosUnpackDateTime(DosPackDateTime(LocalTime(1994, 6, 21, 9, 5, 7)));
  EXPECT_EQ((std::vector<int>{d.Year, d.Month, d.Day, d.Hour, d.Min, d.Sec}),
            (std::vector<int>{1994, 6, 21, 9, 5, 6}));
  // Zero is no real date. It is unpacked field by field, so month and day come back as 0 and a
  // caller has to expect that.
  d = DosUnpackDateTime(0);
  EXPECT_EQ((std::vector<int>{d.Year, d.Month, d.Day, d.Hour, d.Min}), (std::vector<int>{1980, 0, 0, 0, 0}));
  // Seven bits for the year reach 1980 + 127 = 2107; a later moment is held at that year's last
  // day instead of wrapping round to an early one.
  d = DosUnpackDateTime(DosPackDateTime(LocalTime(2200, 1, 1, 0, 0, 0)));
  EXPECT_EQ((std::vector<int>{d.Year, d.Month, d.Day}), (std::vector<int>{2107, 12, 31}));
}

// A directory with every kind of entry the search tells apart.
class DosSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFile(tmp.File("README.TXT"), 1234);
    MakeFile(tmp.File("brief.txt"), 10);
    MakeFile(tmp.File("Makefile"));
    MakeFile(tmp.File(".profile"));
    MakeFile(tmp.File("Gr\xC3\xBC\xC3\x9F" "e.txt"), 3);  // UTF-8 on the host
    MakeDir(tmp.File("AA"));
    MakeDir(tmp.File(".git"));
    ASSERT_EQ(::mkfifo(tmp.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("README.TXT", tmp.File("link.txt").c_str()), 0);
    // symlink does not look at its target, so this succeeds and leaves an entry that cannot be
    // followed. The search has to class it without knowing what it points to.
    ASSERT_EQ(::symlink("missing", tmp.File("dangling.txt").c_str()), 0);
    ASSERT_EQ(::symlink("AA", tmp.File("linkdir").c_str()), 0);
    // The closing "/" lets the tests append a pattern or a name directly.
    dir = tmp.Path() + "/";
  }
  TempDir tmp;
  std::string dir;
};

TEST_F(DosSearch, AttributeRulesDecideWhatIsFound) {
  struct Row {
    std::string Pattern;
    uint8_t Attr;
    std::set<std::string> Names;
  };
  // The attribute adds kinds of entries to the ordinary files, which are found in every row. 0x10
  // adds directories, 0x02 hidden entries, whose host names start with a dot, and 0x04 system
  // entries: the fifo and the dangling link. A hidden directory needs both bits, so .git appears
  // under 0x12 but not under 0x10.
  const Row rows[] = {
      {"*.*", 0x21, {"README.TXT", "brief.txt", "Makefile", "Gr\x81\xE1" "e.txt", "link.txt"}},
      {"*.TXT", 0x21, {"README.TXT", "brief.txt", "Gr\x81\xE1" "e.txt", "link.txt"}},
      {"*.*", 0x10, {".", "..", "README.TXT", "brief.txt", "Makefile", "Gr\x81\xE1" "e.txt", "link.txt",
                     "AA", "linkdir"}},
      {"*.*", 0x12, {".", "..", "README.TXT", "brief.txt", "Makefile", "Gr\x81\xE1" "e.txt", "link.txt",
                     "AA", "linkdir", ".profile", ".git"}},
      {"*.*", 0x24, {"README.TXT", "brief.txt", "Makefile", "Gr\x81\xE1" "e.txt", "link.txt", "fifo",
                     "dangling.txt"}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Names(SearchAll(dir + r.Pattern, r.Attr)), r.Names) << r.Pattern << " " << int(r.Attr);
  }
}

TEST_F(DosSearch, EntriesCarryAttributesSizeAndTime) {
  const std::time_t when = LocalTime(1994, 6, 21, 9, 5, 0);
  // The first entry is the access time, the second the modification time; both get the same
  // moment.
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tmp.File("README.TXT").c_str(), times, 0), 0);
  SearchRec rec;
  ASSERT_EQ(DosFindFirst(dir + "README.TXT", 0x21, rec), 0);
  EXPECT_EQ(rec.Name, "README.TXT");
  EXPECT_EQ(rec.Size, 1234);
  EXPECT_EQ(rec.Attr, faArchive);
  EXPECT_EQ(rec.Time, DosPackDateTime(when));
  // A name without wildcards can fit one entry at most, so the second step already reports the
  // end.
  EXPECT_EQ(DosFindNext(rec), kDosNoMoreFiles);

  // 0x16 is directory, hidden and system together, so one search delivers every kind checked
  // below.
  auto found = SearchAll(dir + "*.*", 0x16);
  // Indexing the map with a name that was not found yields 0. None of the expected attributes is
  // 0, so a missing entry fails as well.
  std::map<std::string, uint8_t> attrs(found.begin(), found.end());
  EXPECT_EQ(attrs["AA"], faDirectory);
  EXPECT_EQ(attrs[".git"], faDirectory | faHidden);
  EXPECT_EQ(attrs[".profile"], faArchive | faHidden);
  EXPECT_EQ(attrs["fifo"], faSysFile);
  EXPECT_EQ(attrs["linkdir"], faDirectory);
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[0].first, ".");  // as on DOS, the two come first outside the root
  EXPECT_EQ(found[1].first, "..");
  EXPECT_EQ(Names(SearchAll("/*.*", 0x10)).count(".."), 0u) << "the root has no way up";
}


// The checks run without privileges because root is not held back by permission bits. They report
// through a number instead of through EXPECT: 0 when all hold, otherwise the number of the first
// that failed.
TEST_F(DosSearch, WhatTheUserMayNotTouch) {
  ::chmod(tmp.Path().c_str(), 0755);
  ::chmod(tmp.File("brief.txt").c_str(), 0444);
  MakeDir(tmp.File("zu"));
  // The file has to be made before the directory loses its permissions, since an ordinary user
  // could not create it afterwards.
  MakeFile(tmp.File("zu/innen.txt"));
  ::chmod(tmp.File("zu").c_str(), 0);
  const int failedRow = AsUnprivileged([&] {
    SearchRec rec;
    if (DosFindFirst(dir + "brief.txt", 0x21, rec) != 0) return 1;
    if (rec.Attr != (faArchive | faReadOnly)) return 2;
    if (DosFindFirst(dir + "zu/*.*", 0x21, rec) != kDosNoAccess) return 3;
    if (!DosIsDirectory(dir + "zu")) return 4;  // still a directory, only unreadable
    return 0;
  });
  EXPECT_EQ(failedRow, 0);
}

TEST_F(DosSearch, ErrorsTellAMissingPathFromAMissingName) {
  struct Row {
    std::string Path;
    uint8_t Attr;
    uint16_t Error;
  };
  // The last part of the path decides nothing until the directory before it has been found. A
  // missing directory, or a file in its place, gives the path error even for a plain name; a
  // directory that exists but holds no fitting entry gives the file error.
  const Row rows[] = {
      {dir + "*.DOC", 0x21, kDosNoFileFound},
      {dir + "readme.txt", 0x21, kDosNoFileFound},  // the host keeps case
      {dir + "AA", 0x21, kDosNoFileFound},          // a directory is no plain file
      {dir + "nix/*.*", 0x21, kDosNoPathFound},
      {dir + "nix/brief.txt", 0x21, kDosNoPathFound},
      {dir + "README.TXT/*.*", 0x21, kDosNoPathFound},
      {dir, 0x10, kDosNoFileFound},  // a path ending in "/" names no entry
  };
  for (const Row& r : rows) {
    SearchRec rec;
    EXPECT_EQ(DosFindFirst(r.Path, r.Attr, rec), r.Error) << r.Path;
  }
}

TEST_F(DosSearch, HostNamesAreCodePage437TextAndBack) {
  auto found = SearchAll(dir + "G*.*", 0x21);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, "Gr\x81\xE1" "e.txt");
  // The name found is code page 437 text, and no host file carries those bytes. DosHostName turns
  // the path back into the host's UTF-8, and the three bytes written in SetUp prove that it is the
  // same file.
  EXPECT_EQ(ReadFileBytes(DosHostName(dir + found[0].first)), "xxx");
  SearchRec rec;
  EXPECT_EQ(DosFindFirst(dir + "Gr\x81\xE1" "e.txt", 0x21, rec), 0);
}

TEST_F(DosSearch, DirectoryTest) {
  struct Row {
    std::string Path;
    bool IsDir;
  };
  // A path ending in "/" is not accepted, and that includes the root itself. Callers have to take
  // the slash off before they ask.
  const Row rows[] = {
      {dir + "AA", true},   {dir + ".git", true},  // named directly, a hidden one is a directory
      {dir + "linkdir", true}, {dir + "AA/", false}, {"/", false},
      {dir + "README.TXT", false}, {dir + "nix", false}, {"", false},
  };
  for (const Row& r : rows) EXPECT_EQ(DosIsDirectory(r.Path), r.IsDir) << r.Path;
}

TEST_F(DosSearch, ASearchGivesItsDirectoryBackOnEveryPath) {
  // The other counts are measured against this one, so descriptors the test program already holds
  // do not matter.
  const int before = OpenFdCount();
  {
    SearchRec rec;
    ASSERT_EQ(DosFindFirst(dir + "*.*", 0x21, rec), 0);
    EXPECT_EQ(OpenFdCount(), before + 1);
    DosFindClose(rec);
    EXPECT_EQ(OpenFdCount(), before);
    // Left open on purpose: the end of the block has to close it through the record's destructor.
    ASSERT_EQ(DosFindFirst(dir + "*.*", 0x21, rec), 0);
  }
  EXPECT_EQ(OpenFdCount(), before) << "left open by the record's end";
  {
    SearchRec rec;
    ASSERT_EQ(DosFindFirst(dir + "*.*", 0x21, rec), 0);
    ASSERT_EQ(DosFindFirst(dir + "*.*", 0x10, rec), 0);  // a new search ends the old one
    EXPECT_EQ(OpenFdCount(), before + 1);
  }
  {
    HaltCatcher catcher;
    // The record is declared outside the try block and is still alive at the check after the
    // catch. Only the stop itself can have closed the directory by then, not the destructor.
    SearchRec rec;
    ASSERT_EQ(DosFindFirst(dir + "*.*", 0x21, rec), 0);
    try {
      Halt(3);
    } catch (const HaltCaught&) {
    }
    EXPECT_EQ(OpenFdCount(), before) << "left open by the end of the program";
  }
  // The destructor has now run on a search the stop had already ended, and the count must not
  // change again.
  EXPECT_EQ(OpenFdCount(), before);
}

}  // namespace
