// The window's place as it travels between page hosts: on the command line and in
// the page host's report.

#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page/window_geometry.hpp"

namespace tovrin::app {
namespace {

// Checks that a window's place survives the way to text or JSON and back, and that malformed input
// gives no place at all. The functions are overloaded by direction, so a valid argument is parsed,
// compared and written again. Negative positions are allowed, but width and height must be at
// least 1.
TEST(WindowGeometryArgument, ReadsOnlyAWellFormedPlace) {
  const struct {
    const char* argument;
    std::optional<std::vector<int>> geometry;
  } arguments[] = {
      {"--geometry=10,-20,480,660", std::vector<int>{10, -20, 480, 660}},
      {"--geometry=0,0,1,1", std::vector<int>{0, 0, 1, 1}},
      {"--geometry=10,20,0,660", std::nullopt},
      {"--geometry=10,20,480", std::nullopt},
      {"--geometry=10,20,480,660,1", std::nullopt},
      {"--geometry=a,20,480,660", std::nullopt},
      {"--geometry=", std::nullopt},
      {"--hidden", std::nullopt},
  };
  for (const auto& a : arguments) {
    SCOPED_TRACE(a.argument);
    const auto parsed = geometry_argument(a.argument);
    ASSERT_EQ(parsed.has_value(), a.geometry.has_value());
    // Both sides agree by now, so an empty result was expected and there is nothing to
    // dereference.
    if (!parsed) continue;
    EXPECT_EQ((std::vector<int>{parsed->x, parsed->y, parsed->width, parsed->height}), *a.geometry);
    // Writing the parsed place must give the very same argument.
    EXPECT_EQ(geometry_argument(*parsed), a.argument);
  }
}

TEST(WindowGeometryDetail, ReadsOnlyAWholePlaceThatFitsAWindow) {
  const WindowGeometry place{-8, 12, 640, 480};
  const auto back = geometry_of_detail(geometry_detail(place));
  ASSERT_TRUE(back);
  EXPECT_EQ((std::vector<int>{back->x, back->y, back->width, back->height}), (std::vector<int>{-8, 12, 640, 480}));

  // One rule is broken at a time: not an object, a key absent, a size below 1, a string or a
  // fraction for a number. The last x is 2^32 + 1, which would turn into 1 if it were cut to 32
  // bits, so the range has to be checked before converting.
  for (const char* detail : {
           R"(null)",
           R"([1,2,3,4])",
           R"({"x":1,"y":2,"width":3})",
           R"({"x":1,"y":2,"width":0,"height":4})",
           R"({"x":1,"y":2,"width":3,"height":-4})",
           R"({"x":"1","y":2,"width":3,"height":4})",
           R"({"x":1.5,"y":2,"width":3,"height":4})",
           R"({"x":4294967297,"y":2,"width":3,"height":4})",
       }) {
    EXPECT_FALSE(geometry_of_detail(nlohmann::json::parse(detail))) << detail;
  }
}

}  // namespace
}  // namespace tovrin::app
