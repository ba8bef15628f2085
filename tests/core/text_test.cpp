#include "core/text.hpp"

#include <gtest/gtest.h>

namespace tovrin::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceFromBothEnds) {
  struct Case { const char* input; const char* expected; };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\nabc\n", "abc"},
      {"\u00A0abc\u3000", "abc"},          // no-break space, ideographic space
      {"\u2028a b\u2029", "a b"},          // white space inside stays
      {"\u200Babc", "\u200Babc"},          // zero-width space is not White_Space
      {"\u0085x\u202F\u205F", "x"},
      {"\xFF abc \xFF", "\xFF abc \xFF"},  // invalid bytes stop the trim
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(WhiteSpace, AllTwentyFiveCodePointsAndNoOthers) {
  int count = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += is_white_space(cp) ? 1 : 0;
  EXPECT_EQ(count, 25);
  EXPECT_TRUE(contains_white_space("a\u00A0b"));
  EXPECT_TRUE(contains_white_space("a\tb"));
  EXPECT_FALSE(contains_white_space("a\u200Bb"));
}

TEST(Utf8, StrictValidation) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("\xEF\xBB\xBFplain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xE9"));              // Latin-1 é
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // cut short
}

TEST(Utf8, Utf16Length) {
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1u);
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);  // outside the BMP: a surrogate pair
}

}  // namespace
}  // namespace tovrin::text
