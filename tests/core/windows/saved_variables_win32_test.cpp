// Reading the SavedVariables file on Windows: backslash paths beyond ASCII, the
// file time from the system, and the system's texts for what fails.

#include "core/saved_variables.hpp"

#include <gtest/gtest.h>

#include "../test_support.hpp"
#include "win32_test_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::Bridge;
using testing::system_text;

// Stores the path in the shared settings, then runs the command, which takes no path argument
// here. Each call overwrites the path of the one before, so one bridge serves several cases.
Result<nlohmann::ordered_json> read_with_path(Bridge& bridge, const std::string& path) {
  (void)bridge.state->locked([&](StateData& s) -> Result<void> {
    s.settings.saved_variables_path = path;
    // An empty Result<void> reports success to locked; the outcome is dropped because this
    // callback cannot fail.
    return {};
  });
  return bridge.run("read_saved_variables");
}

TEST(Win32SavedVariables, ReturnsTheTextUnchangedWithItsTime) {
  Bridge bridge;
  const std::string folder = file_io::path_to_utf8(bridge.dir.path()) + "\\WTF \xC3\x86rth \xE6\x9D\xB1";
  ASSERT_TRUE(file_io::create_directories(file_io::path_from_utf8(folder)).ok());
  const std::string path = folder + "\\Quellmoor.lua";
  // Starts with the UTF-8 byte order mark and uses CR LF, the two things a text-mode or cleaning
  // read would change.
  const std::string text = "\xEF\xBB\xBFQuellmoorDB = {\r\n  [\"name\"] = \"Ann\xC3\xA9\",\r\n}\r\n";
  testing::write_bytes(file_io::path_from_utf8(path), text);
  // Set after the write, which would otherwise stamp the current time. The extra 5,000,000 ticks
  // are half a second, which rounding down drops.
  ASSERT_TRUE(testing::set_last_write_ticks(file_io::path_from_utf8(path),
                                            testing::ticks_of_unix_seconds(1'650'000'000) + 5'000'000));

  const auto result = read_with_path(bridge, path);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->at("path"), path);
  EXPECT_EQ(result->at("text").get<std::string>(), text) << "BOM and CR LF stay";
  EXPECT_EQ(result->at("modifiedUnixSeconds"), 1'650'000'000);

  // Ten ticks are one microsecond before 1970. The second read must show the new time, so the file
  // is looked at again on each run.
  ASSERT_TRUE(testing::set_last_write_ticks(file_io::path_from_utf8(path), testing::kTicksAtUnixEpoch - 10));
  const auto old = read_with_path(bridge, path);
  ASSERT_TRUE(old.ok()) << old.error();
  EXPECT_EQ(old->at("modifiedUnixSeconds"), 0) << "times before 1970 read as 0";
}

TEST(Win32SavedVariables, FailuresNameThePathAndTheSystemsText) {
  Bridge bridge;
  const std::string dir = file_io::path_to_utf8(bridge.dir.path());
  // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it, so the text is
  // invalid.
  testing::write_bytes(bridge.dir / "latin1.lua", "name = \"Ren\xE9\"\n");
  // Asked of the system at run time, so the test does not fix which code opening a folder gives.
  const DWORD folder_code = testing::open_error(bridge.dir.path(), GENERIC_READ);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {dir + "\\missing.lua", "Cannot read " + dir + "\\missing.lua: " + system_text(ERROR_FILE_NOT_FOUND)},
      {dir + "\\no\\such\\folder.lua",
       "Cannot read " + dir + "\\no\\such\\folder.lua: " + system_text(ERROR_PATH_NOT_FOUND)},
      {dir, "Cannot read " + dir + ": " + system_text(folder_code)},
      {dir + "\\latin1.lua", "Cannot read " + dir + "\\latin1.lua: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    const auto result = read_with_path(bridge, c.path);
    ASSERT_FALSE(result.ok()) << c.path;
    // Compares the whole message, so the path must appear exactly as it was set, backslashes
    // included.
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace tovrin
