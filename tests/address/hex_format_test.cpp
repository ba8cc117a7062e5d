// The HEX format: its lines as written, and read back with digits that make no byte.
#include <gtest/gtest.h>

#include "address/desktop_formats.h"
#include "address_test_support.h"

namespace {

const Form kHex = Form(cvHex);

TEST(HexFormat, WritesEachFieldsBytesAsDigits) {
  EXPECT_EQ(WriteRecords(kHex, {Rec({"Anna", "", "\x81"})}), "416E6E61;;81;;;;\r\n");
}

TEST(HexFormat, ReadsLowerCaseAndSkipsWhatMakesNoByte) {
  const std::vector<TAddressRecord> read = ReadRecords(kHex, "416e6e61;4 2x;8\r\n;;;;;;;;;\n");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Fields[0].View(), "Anna");
  EXPECT_EQ(read[0].Fields[1].View(), "B");
  EXPECT_EQ(read[0].Fields[2].View(), "");
  EXPECT_EQ(read[1].Fields[6].View(), "");
}

}  // namespace
