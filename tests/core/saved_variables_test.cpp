// Reading the add-on's SavedVariables file for upload.

#include "core/saved_variables.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::Bridge;

Result<nlohmann::ordered_json> read_with_path(Bridge& bridge, const std::string& path) {
  (void)bridge.state->locked([&](StateData& s) -> Result<void> {
    s.settings.saved_variables_path = path;
    return {};
  });
  return bridge.run("read_saved_variables");
}

TEST(SavedVariables, ReturnsTheTextUnchangedWithItsTime) {
  Bridge bridge;
  const auto file = bridge.dir / "Quellmoor.lua";
  const std::string text = "\xEF\xBB\xBFQuellmoorDB = {\r\n  [\"name\"] = \"Ann\xC3\xA9\",\r\n}\r\n";
  testing::write_bytes(file, text);
  const utimbuf times{1'600'000'000, 1'650'000'000};
  ::utime(file.c_str(), &times);

  const auto result = read_with_path(bridge, file.string());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->at("path"), file.string());
  EXPECT_EQ(result->at("text").get<std::string>(), text) << "BOM and CR LF stay";
  EXPECT_EQ(result->at("modifiedUnixSeconds"), 1'650'000'000);
  EXPECT_EQ(result->begin().key(), "path");

  testing::write_bytes(file, "");
  const timespec before_epoch[2] = {{-100, 0}, {-100, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), before_epoch, 0);
  const auto empty = read_with_path(bridge, file.string());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->at("text"), "");
  EXPECT_EQ(empty->at("modifiedUnixSeconds"), 0) << "times before 1970 read as 0";
}

TEST(SavedVariables, FailuresNameThePathAndTheReason) {
  Bridge bridge;
  const auto dir = bridge.dir.path().string();
  testing::write_bytes(bridge.dir / "latin1.lua", "name = \"Ren\xE9\"\n");
  testing::write_bytes(bridge.dir / "spaced.lua", "x");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"", "Set the SavedVariables file path first."},
      {dir + "/missing.lua", "Cannot read " + dir + "/missing.lua: No such file or directory (os error 2)"},
      {dir + "/no/such/folder.lua", "Cannot read " + dir + "/no/such/folder.lua: No such file or directory (os error 2)"},
      {dir, "Cannot read " + dir + ": Is a directory (os error 21)"},
      {dir + "/latin1.lua", "Cannot read " + dir + "/latin1.lua: stream did not contain valid UTF-8"},
      {" " + dir + "/spaced.lua", "Cannot read  " + dir + "/spaced.lua: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto result = read_with_path(bridge, c.path);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace tovrin
