/*
 * Checks conversion between UTF-8 and UTF-16, for valid text and for broken input. from_utf8 and
 * to_utf8_lossy put U+FFFD in place of what they cannot convert, while to_utf8 returns nullopt.
 */
#include "core/utf16.hpp"

#include <gtest/gtest.h>

namespace tovrin::utf16 {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  const char* texts[] = {"", "plain", "\xC3\x86rth \xC3\xBC", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xF0\x9F\x98\x80 x"};
  for (const char* text : texts) {
    const auto units = from_utf8(text);
    EXPECT_EQ(to_utf8(units), std::optional<std::string>(text)) << text;
  }
  EXPECT_EQ(from_utf8("\xC3\x86"), std::u16string(u"\u00C6"));
  // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its low ten bits 0x200 give
  // 0xDE00.
  EXPECT_EQ(from_utf8("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
  // The literal is split because "\xFFb" would be read as one hex escape.
  EXPECT_EQ(from_utf8("a\xFF"
                      "b"),
            std::u16string(u"a\uFFFDb"));
  EXPECT_EQ(from_utf8("\xC3"), std::u16string(u"\uFFFD"));                      // cut short
  EXPECT_EQ(from_utf8("\xED\xA0\x80"), std::u16string(u"\uFFFD\uFFFD\uFFFD"));  // an encoded surrogate
}

TEST(Utf16, UnpairedSurrogatesAreRefusedOrReplaced) {
  struct Case {
    std::u16string units;
    const char* lossy;
  };
  // A low surrogate before a high one forms no pair, so each is replaced.
  const Case cases[] = {
      {{u'a', char16_t(0xD800)}, "a\xEF\xBF\xBD"},
      {{char16_t(0xDC00), u'b'},
       "\xEF\xBF\xBD"
       "b"},
      {{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf8(c.units), std::nullopt);
    EXPECT_EQ(to_utf8_lossy(c.units), c.lossy);
  }
}

}  // namespace
}  // namespace tovrin::utf16
