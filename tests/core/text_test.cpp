#include "core/text.hpp"

#include <gtest/gtest.h>

namespace tovrin::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceFromBothEnds) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\nabc\n", "abc"},
      {"\u00A0abc\u3000", "abc"},  // no-break space, ideographic space
      {"\u2028a b\u2029", "a b"},  // white space inside stays
      {"\u200Babc", "\u200Babc"},  // zero-width space is not White_Space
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
  struct Case {
    const char* input;
    std::size_t max;
    const char* code_points;
    const char* utf16;
  };
  const Case cases[] = {
      {"", 3, "", ""},
      {"abc", 3, "abc", "abc"},  // fits exactly
      {"abcd", 3, "ab\u2026", "ab\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026", "\u00e9\u00e9\u2026"},  // two bytes each, one unit
      {"a\U0001F600b", 3, "a\U0001F600b", "a\u2026"},                               // the emoji takes two UTF-16 units
      {"a\U0001F600", 3, "a\U0001F600", "a\U0001F600"},
      {"\U0001F600\U0001F600", 3, "\U0001F600\U0001F600", "\U0001F600\u2026"},
      {"abc", 1, "\u2026", "\u2026"},  // nothing fits beside the ellipsis
      {"abc", 0, "", ""},
      {"ab\xFF"
       "cd",
       4, "ab\xFF\u2026", "ab\xFF\u2026"},  // an invalid byte counts one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten(c.input, c.max), c.code_points) << c.input << " / " << c.max;
    EXPECT_EQ(shorten_utf16(c.input, c.max), c.utf16) << c.input << " / " << c.max;
  }
}

// What a website or a path says reaches the sync log, the tooltip and notices as one
// plain line: nothing in it can break the line, forge another or turn the text around.
TEST(PlainLine, ControlsSeparatorsAndDirectionMarksBecomeOneSpace) {
  struct Case {
    const char* what;
    std::string input;
    const char* expected;
  };
  const Case cases[] = {
      {"plain text stays", "Upload failed (500): Vexmoor & Sons <b>down</b>",
       "Upload failed (500): Vexmoor & Sons <b>down</b>"},
      {"line feeds and tabs", "first\r\nsecond\tthird", "first second third"},
      {"a run of spaces and controls", "a  \n\n  \x01 b", "a b"},
      {"the ends lose them", "\n  Kelvane  \t", "Kelvane"},
      {"NUL and DEL",
       std::string("a\0b\x7f"
                   "c",
                   5),
       "a b c"},
      {"C1 controls, U+0085 among them", "a\u0085b\u0080c\u009fd", "a b c d"},
      {"line and paragraph separators", "ok\u2028forged line\u2029x", "ok forged line x"},
      {"direction marks", "a\u200eb\u200fc\u061cd", "a b c d"},
      {"embeddings, overrides, isolates", "\u202atxt.exe\u202e\u2066\u2069\u202c", "txt.exe"},
      {"other invisible characters stay", "a\u200bb\u00a0c", "a\u200bb\u00a0c"},
      {"invalid UTF-8 becomes U+FFFD", "caf\xe9 \xed\xa0\x80", "caf\ufffd \ufffd\ufffd\ufffd"},
      {"nothing but controls", "\r\n\u2028", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto line = plain_line(c.input);
    EXPECT_EQ(line, c.expected);
    EXPECT_TRUE(is_valid_utf8(line));
  }
  EXPECT_EQ(without_bidi_controls("Ash\u200evelde\u061c\u202e"), "Ashvelde");
}

}  // namespace
}  // namespace tovrin::text
