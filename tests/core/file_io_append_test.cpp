// Appending to a log and moving it aside, as the sync log does.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/file_io.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

// A failed read comes back as its error in angle brackets, so a mismatch in the tests shows the
// reason and nothing dereferences a failed result.
std::string content_of(const std::filesystem::path& path) {
  auto read = file_io::read_file(path);
  return read ? *read : "<" + read.error() + ">";
}

TEST(FileAppend, CreatesTheFileThenAddsAtItsEnd) {
  testing::TempDir dir;
  const auto log = dir / "sync.log";
  ASSERT_TRUE(file_io::append_file(log, "first\n"));
  ASSERT_TRUE(file_io::append_file(log, "second\n"));
  EXPECT_EQ(content_of(log), "first\nsecond\n");
}

TEST(FileAppend, RefusesWhatIsNoFile) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a folder");
  // The length 9 keeps the NUL inside the third path; built without it, the string would end at
  // "sync", a name that could be created in the working directory.
  for (const auto& path :
       {dir / "a folder", dir / "missing folder" / "sync.log", std::filesystem::path(std::string("sync\0.log", 9))}) {
    EXPECT_FALSE(file_io::append_file(path, "line\n")) << path;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "a folder"));
}

TEST(FileMove, ReplacesTheFileAtTheNewName) {
  testing::TempDir dir;
  std::ofstream(dir / "sync.log") << "new";
  std::ofstream(dir / "sync.log.1") << "old";
  ASSERT_TRUE(file_io::move_file(dir / "sync.log", dir / "sync.log.1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "sync.log"));
  EXPECT_EQ(content_of(dir / "sync.log.1"), "new");

  // The first move used up sync.log, so this one has no source; it has to fail without touching
  // the file already at the new name.
  const auto missing = file_io::move_file(dir / "sync.log", dir / "sync.log.1");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
  EXPECT_EQ(content_of(dir / "sync.log.1"), "new");
}

}  // namespace
}  // namespace tovrin
