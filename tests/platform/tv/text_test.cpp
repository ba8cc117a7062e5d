// The framework's pure text helpers: static text layout, FormatStr, sorted collections, keys.
#include <gtest/gtest.h>

#include "platform/screen/ncurses.h"
#include "platform/tv/tv.h"

namespace {

// Expected lines are written as {indent, text}: the indent is the number of columns to leave free
// for centring, and the text itself carries no padding.
struct LayoutCase {
  const char* name;
  std::string text;
  int width;
  std::vector<TTextLine> lines;
};

// Names the case in test listings.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class StaticTextLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StaticTextLayout, Lines) {
  const LayoutCase& c = GetParam();
  std::vector<TTextLine> got = LayoutStaticText(c.text, c.width);
  // A wrong line count ends the test here, because the loop below uses positions from got to index
  // c.lines.
  ASSERT_EQ(got.size(), c.lines.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, c.lines[i].text) << "line " << i;
    EXPECT_EQ(got[i].indent, c.lines[i].indent) << "line " << i;
  }
}

// A hex escape swallows all hex digits that follow it, so "\x03" stands as a literal of its own
// before "abcd". As the first byte it centres with half of the free columns, rounded down: width 9
// less 4 characters leaves 5, so the indent is 2. A \r ends a line; a \n directly after it is
// dropped but elsewhere stays in the text, and a \r at the very end adds no empty line.
INSTANTIATE_TEST_SUITE_P(
    Texts, StaticTextLayout,
    ::testing::Values(
        LayoutCase{"BreaksAtTheLastBlankThatFits", "aaa bbb ccc", 7, {{0, "aaa bbb"}, {0, "ccc"}}},
        LayoutCase{"BlankRightAfterTheWidthKeepsTheWholeLine", "abcdefg hij", 7,
                   {{0, "abcdefg"}, {0, "hij"}}},
        LayoutCase{"LongWordIsCut", "abcdefghij", 4, {{0, "abcd"}, {0, "efgh"}, {0, "ij"}}},
        LayoutCase{"LineEndEndsALine", "ab\rcd", 10, {{0, "ab"}, {0, "cd"}}},
        LayoutCase{"EmptyLines", "ab\r\rcd\r", 10, {{0, "ab"}, {0, ""}, {0, "cd"}}},
        LayoutCase{"LineFeedAfterLineEndSkipped", "ab\r\ncd\n", 10, {{0, "ab"}, {0, "cd\n"}}},
        LayoutCase{"CentreRoundsDown", "\x03" "abcd", 9, {{2, "abcd"}}},
        LayoutCase{"CentringHoldsForWrappedLines", "\x03" "aa bbbb cc", 6,
                   {{2, "aa"}, {1, "bbbb"}, {2, "cc"}}},
        LayoutCase{"CentringEndsAtTheLineEnd", "\x03" "ab\rcd", 6, {{2, "ab"}, {0, "cd"}}},
        LayoutCase{"CentreByteInsideALineIsACharacter", "a\x03" "b", 6, {{0, "a\x03" "b"}}},
        LayoutCase{"BlanksAtAWrapAreDropped", "aaa   bbb", 4, {{0, "aaa"}, {0, "bbb"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The params mix strings, numbers and characters in one list and are used up in the order of the
// conversions in format.
struct FormatCase {
  std::string format;
  TFormatParams params;
  std::string expected;
};

// Names the case in test listings.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << "\"" << c.format << "\""; }

class Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Format, Substitutes) {
  EXPECT_EQ(FormatStr(GetParam().format, GetParam().params), GetParam().expected);
}

// A width is a minimum: "README.TXT" has 10 characters and gets two blanks in %-12s, while
// "longer" passes %-3s uncut. Zero padding goes between sign and digits, so -42 in %05d is
// "-0042", five characters in all. A conversion without a parameter gives an empty string or 0,
// and a lone % at the end stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Format,
    ::testing::Values(
        FormatCase{"plain", {}, "plain"},
        FormatCase{"%s!", {"abc"}, "abc!"},
        FormatCase{"[%-12s]", {"README.TXT"}, "[README.TXT  ]"},
        FormatCase{"[%12s]", {"A"}, "[           A]"},
        FormatCase{"[%-11s]", {"Verzeichnis"}, "[Verzeichnis]"},
        FormatCase{"[%-3s]", {"longer"}, "[longer]"},
        FormatCase{"[%11d]", {1234}, "[       1234]"},
        FormatCase{"%2d.%02d.%4d", {1, 1, 1980}, " 1.01.1980"},
        FormatCase{"%2d:%02d", {9, 5}, " 9:05"},
        FormatCase{"[%-5d]", {-42}, "[-42  ]"},
        FormatCase{"[%05d]", {-42}, "[-0042]"},
        FormatCase{"%d%%", {50}, "50%"},
        FormatCase{"%x/%X", {255, 255}, "ff/FF"},
        FormatCase{"%c%c", {'o', 'k'}, "ok"},
        FormatCase{"%s und %d", {}, " und 0"},
        FormatCase{"%ld", {int64_t(3000000000LL)}, "3000000000"},
        FormatCase{"Ende %", {}, "Ende %"}));

// Records of a key and a name, ordered by key; the collection owns them.
struct Rec {
  int key;
  std::string name;
};

class RecCollection : public TSortedCollection {
 public:
  using TSortedCollection::TSortedCollection;
  // FreeAll has to run in this destructor. In the base class destructor the override of FreeItem
  // and the freed counter no longer exist, so a virtual call there would not reach them.
  ~RecCollection() override { FreeAll(); }
  // Comparing instead of subtracting the keys gives the right sign even where x - y would overflow
  // an int.
  int Compare(void* a, void* b) override {
    int x = static_cast<Rec*>(a)->key, y = static_cast<Rec*>(b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // The cast back to Rec is what lets delete run the destructor of name; the count lets a test see
  // which inserts were thrown away.
  void FreeItem(void* item) override {
    ++freed;
    delete static_cast<Rec*>(item);
  }
  int freed = 0;
};

std::vector<int> Keys(const TCollection& c) {
  std::vector<int> k;
  for (size_t i = 0; i < c.Count(); ++i) k.push_back(static_cast<Rec*>(c.At(i))->key);
  return k;
}

TEST(SortedCollection, InsertKeepsOrderAndDropsDuplicates) {
  RecCollection c(5, 5);
  // The second 10 and the second 30 meet an equal key and go straight to FreeItem, which makes
  // freed 2 while four records stay. The count is read before the destructor frees the rest.
  for (int k : {30, 10, 20, 10, 40, 30}) c.Insert(new Rec{k, "r"});
  EXPECT_EQ(Keys(c), (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(c.freed, 2) << "the equal ones were freed, not kept";
}

// With duplicates set, an equal record goes behind those already there. The keys 2, 1, 2 become 1,
// 2, 2, and since the keys alone cannot tell the two apart, the names are compared.
TEST(SortedCollection, DuplicatesAllowedKeepArrivalOrder) {
  RecCollection c;
  c.duplicates = true;
  c.Insert(new Rec{2, "first"});
  c.Insert(new Rec{1, "x"});
  c.Insert(new Rec{2, "second"});
  ASSERT_EQ(Keys(c), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(static_cast<Rec*>(c.At(1))->name, "first");
  EXPECT_EQ(static_cast<Rec*>(c.At(2))->name, "second");
}

struct SearchCase {
  int key;
  bool found;
  size_t index;
};

// Names the case in test listings.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.key; }

class SortedSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SortedSearch, EqualOrFirstAfter) {
  RecCollection c;
  for (int k : {10, 20, 30}) c.Insert(new Rec{k, ""});
  // The search key lives on the stack and is only compared. Inserting it would make the collection
  // delete memory that never came from new.
  Rec key{GetParam().key, ""};
  // No case expects 99, so a Search that fails to write the index is noticed.
  size_t index = 99;
  EXPECT_EQ(c.Search(&key, index), GetParam().found);
  EXPECT_EQ(index, GetParam().index);
}

// For a key that is not there, the index is where it would be inserted: 15 belongs before 20 at
// index 1, and 31 belongs at 3, one past the last record.
INSTANTIATE_TEST_SUITE_P(Keys, SortedSearch,
                         ::testing::Values(SearchCase{5, false, 0}, SearchCase{10, true, 0},
                                           SearchCase{15, false, 1}, SearchCase{30, true, 2},
                                           SearchCase{31, false, 3}));

TEST(SortedCollection, EmptySearch) {
  RecCollection c;
  Rec key{1, ""};
  size_t index = 7;
  EXPECT_FALSE(c.Search(&key, index));
  EXPECT_EQ(index, 0u);
}

// 0x84 is negative where char is signed and would then sort before "A". Compared as unsigned
// bytes, 0x41 < 0x61 < 0x84 holds and the umlaut comes last; a prefix such as "a" comes before
// "ab".
TEST(StringCollection, UnsignedByteOrder) {
  TStringCollection c;
  for (const char* s : {"b", "\x84" "a", "a", "ab", "A"}) c.InsertString(s);
  ASSERT_EQ(c.Count(), 5u);
  EXPECT_EQ(c.StrAt(0), "A");
  EXPECT_EQ(c.StrAt(1), "a");
  EXPECT_EQ(c.StrAt(2), "ab");
  EXPECT_EQ(c.StrAt(3), "b");
  EXPECT_EQ(c.StrAt(4), "\x84" "a");
}

// The hot key is the character between tildes in upper case, or 0 without tildes. CStrLen leaves
// the tildes out: the text with F10 has 14 bytes, two of them tildes, hence 12.
TEST(HotKeys, LettersAndAltCodes) {
  EXPECT_EQ(HotKey("O~K~"), 'K');
  EXPECT_EQ(HotKey("~d~Base"), 'D');
  EXPECT_EQ(uint8_t(HotKey("~\x94~ffnen")), 0x99) << "umlauts compare in upper case";
  EXPECT_EQ(HotKey("Abbruch"), 0);
  EXPECT_EQ(CStrLen("~F10~ f\x81r Men\x81"), 12);
  EXPECT_EQ(GetAltCode('x'), kbAltX);
  EXPECT_EQ(GetAltCode('I'), kbAltI);
  // Byte 0xF0 stands for Alt+Space in both directions, so a plain blank is not what GetAltChar
  // returns for it. A key that is no Alt combination, such as Enter, gives 0.
  EXPECT_EQ(GetAltCode(char(0xF0)), kbAltSpace);
  EXPECT_EQ(GetAltChar(kbAltX), 'X');
  EXPECT_EQ(uint8_t(GetAltChar(kbAltSpace)), 0xF0);
  EXPECT_EQ(GetAltChar(kbEnter), 0);
  EXPECT_EQ(GetAltChar(GetAltCode('7')), '7');
}

// The flag function separates ncurses key codes from characters, whose number ranges overlap:
// 0x108 + 10 with true is F10. With false the code is a Unicode character and key is its code page
// 437 byte, so 0xE4 becomes 0x84, and a character outside that page becomes '?'.
struct CursesKeyCase {
  int code;
  bool function;
  uint16_t key;
};

// Names the case in test listings.
void PrintTo(const CursesKeyCase& c, std::ostream* os) { *os << c.code; }

class CursesKeys : public ::testing::TestWithParam<CursesKeyCase> {};

TEST_P(CursesKeys, BiosCode) {
  EXPECT_EQ(NcursesKeyFromCurses(GetParam().code, GetParam().function), GetParam().key);
}

// ncurses' key numbers (KEY_F0 is 0410 octal, KEY_DOWN 0402, ...): the header stays in the
// platform, so the numbers are written here.
INSTANTIATE_TEST_SUITE_P(
    Keys, CursesKeys,
    ::testing::Values(CursesKeyCase{0x108 + 10, true, kbF10}, CursesKeyCase{0x108 + 1, true, kbF1},
                      CursesKeyCase{0x102, true, kbDown}, CursesKeyCase{0x103, true, kbUp},
                      CursesKeyCase{0x104, true, kbLeft}, CursesKeyCase{0x105, true, kbRight},
                      CursesKeyCase{0x106, true, kbHome}, CursesKeyCase{0x168, true, kbEnd},
                      CursesKeyCase{0x153, true, kbPgUp}, CursesKeyCase{0x152, true, kbPgDn},
                      CursesKeyCase{0x14A, true, kbDel}, CursesKeyCase{0x107, true, kbBack},
                      CursesKeyCase{0x161, true, kbShiftTab}, CursesKeyCase{0x157, true, kbEnter},
                      CursesKeyCase{'\r', false, kbEnter}, CursesKeyCase{'\t', false, kbTab},
                      CursesKeyCase{0x7F, false, kbBack}, CursesKeyCase{27, false, kbEsc},
                      CursesKeyCase{'a', false, 'a'}, CursesKeyCase{0xE4, false, 0x84},  // ä
                      CursesKeyCase{0xDF, false, 0xE1},                                 // ß
                      CursesKeyCase{0x20AC, false, '?'}));                              // €

}  // namespace
