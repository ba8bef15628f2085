// How deeply a JSON text nests, measured before anything parses it.

#include "core/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

TEST(JsonDepth, CountsArraysAndObjectsButNotBracketsInStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool deeper;
  };
  // Limits sit on both sides of the real depth: {"a":[{"b":[]}]} opens four levels, so 4 is enough
  // and 3 is exceeded. An escaped quote must not end a string early, unclosed openers still count,
  // and leading closers must not make the three openers after them look deeper than 3.
  const Case cases[] = {
      {"{}", 0, true},
      {"{}", 1, false},
      {R"({"a":[{"b":[]}]})", 4, false},
      {R"({"a":[{"b":[]}]})", 3, true},
      {R"(["[[[[", "{{{{"])", 1, false},
      {R"(["\"[[[[", "\\", [1]])", 1, true},
      {R"(["\"[[[[", "\\", [1]])", 2, false},
      {"[][][][]", 1, false},
      {std::string(129, '[') + std::string(129, ']'), 128, true},
      {std::string(128, '[') + std::string(128, ']'), 128, false},
      {std::string(100'000, '['), 128, true},
      {"]]]]" + std::string(3, '['), 3, false},
      {"not json at all", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_nests_deeper_than(c.text, c.limit), c.deeper) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace tovrin
