// Command-line helpers: keyword matching, upper case, number text.
#include <gtest/gtest.h>

#include "address/address_book.h"
#include "common/common.h"

namespace {

// Checks the helpers one at a time against fixed inputs and exact results. Keywords match by
// leading part in any case, so "wor" fits both WORKS and WORD, which give the same kind, and an
// empty word gives cvText. Upper-casing works on single bytes, with the umlauts as DOS code page
// values.
TEST(KeywordToConversion, LeadingPartsInAnyCase) {
  struct Row {
    const char* Word;
    TConversion Kind;
  };
  const Row rows[] = {
      {"t", cvText},       {"Tex", cvText},          {"TEXT", cvText},       {"k", cvKanvero},
      {"kan", cvKanvero},  {"Kanvero", cvKanvero},   {"w", cvWordWorks},     {"wor", cvWordWorks},
      {"Works", cvWordWorks}, {"WORD", cvWordWorks}, {"d", cvDBase},         {"dbase", cvDBase},
      {"loco", cvLocoScript}, {"LOCOSCRIPT", cvLocoScript}, {"", cvText},    {"TEXTE", cvUnknown},
      {"DBASE4", cvUnknown},  {"x", cvUnknown},       {"l\x94", cvUnknown},
  };
  for (const Row& r : rows) EXPECT_EQ(KeywordToConversion(r.Word), r.Kind) << r.Word;
}

TEST(MatchKeyword, AbbreviationRules) {
  EXPECT_TRUE(MatchKeyword("", "TEXT"));
  EXPECT_TRUE(MatchKeyword("wOr", "WORKS"));
  EXPECT_FALSE(MatchKeyword("WORKSS", "WORKS"));  // longer than the keyword
  EXPECT_FALSE(MatchKeyword("WX", "WORKS"));
}

TEST(UpCaseChar, LettersAndTheThreeUmlauts) {
  EXPECT_EQ(UpCaseChar('a'), 'A');
  EXPECT_EQ(UpCaseChar('z'), 'Z');
  EXPECT_EQ(UpCaseChar(0x84), 0x8E);  // ä
  EXPECT_EQ(UpCaseChar(0x81), 0x9A);  // ü
  EXPECT_EQ(UpCaseChar(0x94), 0x99);  // ö
  // '{' directly follows 'z', so it catches a letter range that is one too wide.
  for (uint8_t unchanged : {uint8_t(0xE1), uint8_t(0x82), uint8_t('1'), uint8_t('A'), uint8_t('{'), uint8_t(0x87)})
    EXPECT_EQ(UpCaseChar(unchanged), unchanged) << int(unchanged);
  // The literal is split because a hex escape takes every hex digit after it: "\xE1e" would be
  // read as one number.
  std::string s = "m\x81ller-stra\xE1" "e";
  UpCaseString(s);
  EXPECT_EQ(s, "M\x9ALLER-STRA\xE1" "E");
}

TEST(NumberToText, SignedSixteenBit) {
  EXPECT_EQ(NumberToText(0), "0");
  EXPECT_EQ(NumberToText(5), "5");
  EXPECT_EQ(NumberToText(-32768), "-32768");
  EXPECT_EQ(NumberToText(32767), "32767");
}

TEST(CmdLineErrors, MessagesFitAndCodesMatchTheTable) {
  // Indexed by the code's numeric value, so the order of TCmdLineError matters: code 5 must give
  // exit code 3.
  const int expected[] = {0, 2, 1, 1, 1, 3, 4, 1, 5, 6, 7, 8};
  for (int code = ceHelpText; code <= ceTransferIncomplete; ++code) {
    EXPECT_EQ(CmdLineErrorExitCode(TCmdLineError(code)), expected[code]);
    EXPECT_LE(std::string(CmdLineErrorMessage(TCmdLineError(code))).size(), 60u + 10u);
  }
}

}  // namespace
