// The terminal's character set when the locale names one that is not UTF-8: texts in that set
// with "?" for what it lacks, and its bytes read as its characters.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "platform/console/terminal_charset.h"
#include "support.h"

namespace {

TEST(TerminalCharset, ALatin1LocaleGetsLatin1WithQuestionMarksForTheRest) {
  // The set is looked at once, at the first use: this test binary uses it nowhere else.
  setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = before != nullptr ? before : "C";
  if (std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1") == nullptr)
    GTEST_SKIP() << "the locale de_DE.ISO-8859-1 is not installed here (scripts/install-deps.sh makes it)";
  std::setlocale(LC_CTYPE, saved.c_str());

  EXPECT_EQ(TerminalCharset(), "ISO-8859-1");
  EXPECT_FALSE(TerminalCharsetUsesUtf8());
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), saved) << "the program's locale is left alone";
  const struct {
    std::string Cp437, Terminal;
  } texts[] = {
      {"f\x81r Notepad", "f\xFCr Notepad"},  // ü
      {"Gr\x81\xE1" "e", "Gr\xFC\xDF" "e"},  // ü, ß
      {"\xC4\xCD\xDA", "???"},               // line drawing: Latin-1 has none
      {"\x01 \xF8", "? \xB0"},               // a control byte as its glyph (none), the degree sign
  };
  for (const auto& t : texts) EXPECT_EQ(Cp437ToTerminal(t.Cp437, true), t.Terminal) << t.Cp437;
  const char32_t* upper = TerminalCharsetUpperHalf();
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper[0xE4 - 0x80], U'\u00e4');
  EXPECT_EQ(upper[0xDF - 0x80], U'\u00df');
  EXPECT_TRUE(TerminalCharsetHas(U'\u00fc'));
  EXPECT_FALSE(TerminalCharsetHas(U'\u2500'));
}

// The command face in that locale: its texts in Latin-1; without a locale, UTF-8.
TEST(TerminalCharset, TheCommandFaceWritesInTheLocalesSet) {
  if (std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1") == nullptr)
    GTEST_SKIP() << "the locale de_DE.ISO-8859-1 is not installed here (scripts/install-deps.sh makes it)";
  std::setlocale(LC_CTYPE, "C");
  const struct {
    std::string Lang, Umlaut;
  } cases[] = {{"de_DE.ISO-8859-1", "f\xFCr Notepad"}, {"C", "f\xC3\xBCr Notepad"}, {"C.UTF-8", "f\xC3\xBCr Notepad"}};
  for (const auto& c : cases) {
    RunOptions o;
    o.Env = {"LANG=" + c.Lang};
    o.Unset = {"LC_ALL", "LC_CTYPE"};
    const RunResult r = RunProgram(VeskaBinary(), {"/?"}, o);
    EXPECT_NE(r.Out.find(c.Umlaut), std::string::npos) << c.Lang << ":\n" << r.Out;
  }
}

}  // namespace
