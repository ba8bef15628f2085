/*
 * Checks that encode_json writes the same text as the library's dump() for valid values, and
 * replaces bytes that are not UTF-8, on which a plain dump() throws.
 */
#include "core/json_encode.hpp"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(JsonEncode, MatchesTheLibrarysCompactText) {
  std::string every_byte_below_0x80;
  for (int c = 0; c < 0x80; ++c) every_byte_below_0x80 += static_cast<char>(c);
  const nlohmann::ordered_json values[] = {
      nullptr,
      true,
      -12,
      18446744073709551615u,
      1.5,
      "",
      every_byte_below_0x80,
      "\xEF\xBB\xBF\xC3\xA9\xF0\x9F\x98\x80 \"quoted\" back\\slash\r\n",
      nlohmann::ordered_json::parse(R"({"z":1,"a":[null,{"k\n":"v\u0001"}],"m":{}, "e": []})"),
  };
  for (const auto& value : values) EXPECT_EQ(encode_json(value), value.dump()) << value.dump();
}

TEST(JsonEncode, BadBytesBecomeReplacementCharacters) {
  // E9 opens a three-byte UTF-8 sequence, but the slash after it cannot continue one: only E9
  // becomes EF BF BD, and the slash stays.
  EXPECT_EQ(encode_json(nlohmann::ordered_json{{"error", "Cannot read /g\xE9/x: gone"}}),
            "{\"error\":\"Cannot read /g\xEF\xBF\xBD/x: gone\"}");
}

}  // namespace
}  // namespace tovrin
