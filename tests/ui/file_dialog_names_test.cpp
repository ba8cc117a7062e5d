// The file dialog's rules for names, paths and entries, without a screen.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/dos/directory.h"
#include "support.h"
#include "ui/file_dialog.h"

namespace {

// Builds a DOS packed moment: the date in the upper 16 bits, the time in the lower, seconds left
// at 0. 21.06.1994 9:05 gives 14<<9 | 6<<5 | 21 = 0x1CD5 and 9<<11 | 5<<5 = 0x48A0, so 0x1CD548A0.
// The date is cast to unsigned before its shift by 16 because from 2044 on it reaches the top bit,
// too much for a signed int.
uint32_t Packed(int year, int month, int day, int hour, int min) {
  return (uint32_t(((year - 1980) << 9) | (month << 5) | day) << 16) | uint32_t((hour << 11) | (min << 5));
}

TDirEntry File(const std::string& name, int64_t size = 0) { return {0x20, 0, size, name, name}; }
TDirEntry Dir(const std::string& name) { return {kDirAttr, 0, 0, name, name}; }

// The expected order pins the case rule too: "_notiz" after "B.TXT" only works if letters compare
// as capitals, since '_' lies behind 'Z' but before 'a' in ASCII.
TEST(DirEntryOrder, FilesThenDirectoriesThenTheWayUp) {
  std::vector<TDirEntry> entries = {Dir(".."), Dir("ZZ"), File("B.TXT"), Dir("AA"), File("A.TXT"),
                                    File("a.txt"), File("_notiz"), Dir("bin")};
  // std::sort may leave equal entries in either order, so no name may stand twice in the list, and
  // "A.TXT" and "a.txt" must not compare as 0.
  std::sort(entries.begin(), entries.end(),
            [](const TDirEntry& a, const TDirEntry& b) { return DirEntryCompare(a, b) < 0; });
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "a.txt", "B.TXT", "_notiz", "AA", "bin", "ZZ", ".."}));

  struct Row {
    TDirEntry A, B;
    int Result;
  };
  const Row rows[] = {
      {File("A.TXT"), File("A.TXT"), 0},
      {File("X"), Dir("X"), 0},  // the name alone decides equality
      {Dir(".."), File("ZZZ"), 1},
      {File("ZZZ"), Dir(".."), -1},
      {Dir("AA"), File("ZZ"), 1},
      {File("ZZ"), Dir("AA"), -1},
      {File("A"), File("AB"), -1},
  };
  // The result is compared as a number, not by its sign: exactly -1, 0 or 1 is wanted.
  for (const Row& r : rows) EXPECT_EQ(DirEntryCompare(r.A, r.B), r.Result) << r.A.Name << " <> " << r.B.Name;
}

TEST(EntryInfo, NameSizeOrDirectoryDateAndTime) {
  struct Row {
    TDirEntry Entry;
    std::string Line;
  };
  // The empty entry shows what a packed date of 0 turns into: day 0 and month 0 of 1980, printed
  // without any check.
  const Row rows[] = {
      {{0x20, Packed(1994, 6, 21, 9, 5), 1234, "README.TXT", "README.TXT"},
       " README.TXT          1234   21.06.1994   9:05"},
      {{kDirAttr, kDosEpochDateTime, 0, "..", ".."}, " ..           Verzeichnis    1.01.1980   0:00"},
      {{}, "                        0    0.00.1980   0:00"},
      // Up to 14 characters the name fits beside size, date and time in the view's 47 columns.
      {{0x20, Packed(2023, 12, 31, 23, 59), 5000000000LL, "Urlaubsfotos.t", "Urlaubsfotos.t"},
       " Urlaubsfotos.t  5000000000   31.12.2023  23:59"},
      // A longer one takes the row and is shown whole; beyond the row it ends in the cut sign.
      {{0x20, Packed(2023, 12, 31, 23, 59), 5000000000LL, "Urlaubsfotos.tar", "Urlaubsfotos.tar"},
       " Urlaubsfotos.tar"},
      {{kDirAttr, Packed(2023, 12, 31, 23, 59), 0, std::string(60, 'n'), std::string(60, 'n')},
       " " + std::string(45, 'n') + "\xAF"},
  };
  for (const Row& r : rows) EXPECT_EQ(FormatEntryInfo(r.Entry), r.Line) << r.Entry.Name;
  // The usual line is 45 wide. A name of 14 characters beside a size of ten digits pushes date and
  // time two columns right, which fills the 47 exactly.
  EXPECT_EQ(FormatEntryInfo(rows[0].Entry).size(), 45u);
}

TEST(NameChecks, WildcardsRelativePathsAndStripping) {
  struct Row {
    std::string Text;
    bool Wild, Relative;
  };
  // Leading blanks don't count. Only "/", a lone "~" or "~/" at the start makes a path absolute,
  // so "~anna" stays an ordinary relative name.
  const Row rows[] = {
      {"*.*", true, true},       {"brief?.txt", true, true}, {"brief.txt", false, true},
      {"", false, true},         {"   ", false, true},       {"a", false, true},
      {"/etc/", false, false},   {"  /etc", false, false},   {"~", false, false},
      {"~/post", false, false},  {"~anna", false, true},     {"sub/../x", false, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(HasWildcards(r.Text), r.Wild) << "'" << r.Text << "'";
    EXPECT_EQ(IsRelativePath(r.Text), r.Relative) << "'" << r.Text << "'";
  }
  // A dot left alone once its wildcards are gone goes too (".*" becomes ""), but a "." that had no
  // wildcard stays.
  const std::pair<std::string, std::string> strips[] = {
      {"", ""}, {".*", ""}, {".???", ""}, {".TXT", ".TXT"}, {".T?T", ".TT"}, {"*", ""}, {".", "."},
  };
  for (auto& [in, out] : strips) EXPECT_EQ(StripWildcards(in), out) << in;
}

class NamesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(tmp.File("post").c_str(), 0755);
    ::mkdir(tmp.File(".config").c_str(), 0755);
    WriteFileBytes(tmp.File("brief.txt"), "x");
    // The slash at the end lets the rows append names directly, and this is also the form in which
    // CompleteFileName gets its directory.
    dir = tmp.Path() + "/";
  }
  TempDir tmp;
  std::string dir;
};

TEST_F(NamesOnDisk, DirectoryPathsAndFileNames) {
  struct Row {
    std::string Path;
    bool ValidDir, ValidFile;
  };
  // A file name is valid when its folder exists, whether or not the file does. The name with a NUL
  // is built with its length of 3; without that it would end at "a" and pass as valid. 300
  // characters are more than a usual host file system takes for one name.
  const Row rows[] = {
      {dir, true, false},
      {dir + "post", true, true},  // a name may be a directory's; the dialog enters those first
      {dir + "post/", true, false},
      {dir + ".config/", true, false},
      {dir + "fehlt/", false, false},
      {dir + "fehlt/brief.txt", false, false},
      {dir + "brief.txt/", false, false},
      {"/", true, false},
      {dir + "neu.txt", false, true},
      {dir + "Brief an Anna, 2.+3. Teil.txt", false, true},  // legal on the host
      {dir + "liste", false, true},
      {dir + std::string("a\0b", 3), false, false},
      {dir + std::string(300, 'x'), false, false},
      {"neu.txt", false, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsValidDirPath(r.Path), r.ValidDir) << r.Path;
    EXPECT_EQ(IsValidFileName(r.Path), r.ValidFile) << r.Path;
  }
}

TEST_F(NamesOnDisk, TypedTextIsCompletedToAFullPath) {
  const char* oldHome = std::getenv("HOME");
  // Copied before HOME is set anew, because the pointer from getenv may no longer hold the old
  // value afterwards.
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", tmp.Path().c_str(), 1);
  struct Row {
    std::string Text, Mask, Result;
  };
  // A name without an extension gets the mask's, stripped of wildcards: "brief" with "*.T?T" takes
  // ".TT", with "*.*" nothing. A path that ends in a slash gets the whole mask, and a pattern
  // typed by the user wins over it. Where ".." leads depends on where the temporary folder lies,
  // so those results are computed.
  const Row rows[] = {
      {"", "*.*", dir + "*.*"},                            // an empty line shows the pattern again
      {"   ", "*.TXT", dir + "*.TXT"},
      {"brief", "*.*", dir + "brief"},                     // no lone dot on the host
      {"brief", "*.TXT", dir + "brief.TXT"},
      {"brief", "*.T?T", dir + "brief.TT"},
      {"b*", "*.TXT", dir + "b*.TXT"},
      {".md", "*.*", dir + ".md"},                         // a hidden name, not an extension
      {"  brief.txt  ", "*.*", dir + "brief.txt"},
      {"x", "*.*", dir + "x"},
      {"post", "*.*", dir + "post"},                       // an existing directory as it stands
      {"post/", "*.TXT", dir + "post/*.TXT"},
      {"post/*.md", "*.*", dir + "post/*.md"},
      {"post/../brief.txt", "*.*", dir + "brief.txt"},
      {"..", "*.*", DosExpandPath(dir + "..")},
      {"../*.*", "*.TXT", DosExpandPath(dir + "..") + "/*.*"},
      {"/etc/", "*.*", "/etc/*.*"},
      {"/", "*.*", "/*.*"},
      {"~/brief.txt", "*.*", dir + "brief.txt"},
      {"~", "*.*", tmp.Path()},
      {"fehlt/neu", "*.*", dir + "fehlt/neu"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CompleteFileName(r.Text, dir, r.Mask), r.Result) << "'" << r.Text << "' " << r.Mask;
  }
  ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
