// Clearing stale temporary files on POSIX: a link of a temporary's name is never
// followed and never removed, whatever it points at, and a temporary that cannot be
// removed does not stop the write.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "child_process.hpp"
#include "core/file_io.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Sets the last write of path itself (a link's own, not its target's) two minutes back.
void age_without_following(const fs::path& path) {
  const auto back = std::chrono::system_clock::now() - std::chrono::minutes(2);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(back.time_since_epoch()).count();
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(FileReplaceTemporariesPosix, ALinkOfATemporarysNameIsNeverFollowedOrRemoved) {
  TempDir dir;
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "elsewhere");
  const auto target = dir / "config" / "state.json";
  const auto pointed_at = dir / "elsewhere" / ".state.json.a1b2c3d4e5.tmp";
  write_bytes(pointed_at, "Brannoc's notes");
  age_without_following(pointed_at);

  const auto to_file = dir / "config" / ".state.json.f6g7h8i9j0.tmp";
  const auto to_folder = dir / "config" / ".state.json.k1l2m3n4o5.tmp";
  const auto dangling = dir / "config" / ".state.json.p6q7r8s9t0.tmp";
  fs::create_symlink(pointed_at, to_file);
  fs::create_directory_symlink(dir / "elsewhere", to_folder);
  fs::create_symlink(dir / "missing", dangling);
  for (const auto& link : {to_file, to_folder, dangling}) age_without_following(link);

  ASSERT_TRUE(file_io::replace_file(target, "{}\n"));
  for (const auto& link : {to_file, to_folder, dangling}) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link << " is still there";
  }
  EXPECT_EQ(read_bytes(pointed_at), "Brannoc's notes") << "what a link points at is untouched";
  EXPECT_EQ(read_bytes(target), "{}\n");
}

// A shared folder (the sticky bit) where another user's stranded temporary may not be
// removed by this member: it stays, and the write goes on as usual.
TEST(FileReplaceTemporariesPosix, ATemporaryThatCannotBeRemovedDoesNotStopTheWrite) {
  TempDir dir;
  const auto folder = dir / "shared";
  fs::create_directories(folder);
  const auto stale = folder / ".settings.json.u1v2w3x4y5.tmp";
  write_bytes(stale, "another member's");
  age_without_following(stale);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(folder.c_str(), 01777);

  const auto target = folder / "settings.json";
  const auto outcome = testing::run_in_child(
      [&] {
        const auto written = file_io::replace_file(target, "{\"after\": true}\n");
        return written.ok() ? std::string("written") : written.error();
      },
      {.max_file_size = std::nullopt, .unprivileged = true});
  EXPECT_EQ(outcome, "written");
  EXPECT_EQ(read_bytes(target), "{\"after\": true}\n");
  EXPECT_EQ(read_bytes(stale), "another member's");
}

}  // namespace
}  // namespace tovrin
