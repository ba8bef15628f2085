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

// Texts from outside (a website's names and messages) are kept to a length the
// window and the tray can show; the cut never splits a character.
TEST(Shorten, CutsBetweenCodePointsAndEndsWithAnEllipsis) {
  struct Case { const char* input; std::size_t max; const char* code_points; const char* utf16; };
  const Case cases[] = {
      {"", 3, "", ""},
      {"abc", 3, "abc", "abc"},                                    // fits exactly
      {"abcd", 3, "ab\u2026", "ab\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026", "\u00e9\u00e9\u2026"},  // two bytes each, one unit
      {"a\U0001F600b", 3, "a\U0001F600b", "a\u2026"},              // the emoji takes two UTF-16 units
      {"a\U0001F600", 3, "a\U0001F600", "a\U0001F600"},
      {"\U0001F600\U0001F600", 3, "\U0001F600\U0001F600", "\U0001F600\u2026"},
      {"abc", 1, "\u2026", "\u2026"},                        // nothing fits beside the ellipsis
      {"abc", 0, "", ""},
      {"ab\xFF" "cd", 4, "ab\xFF\u2026", "ab\xFF\u2026"},              // an invalid byte counts one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten(c.input, c.max), c.code_points) << c.input << " / " << c.max;
    EXPECT_EQ(shorten_utf16(c.input, c.max), c.utf16) << c.input << " / " << c.max;
  }
}

}  // namespace
}  // namespace tovrin::text
