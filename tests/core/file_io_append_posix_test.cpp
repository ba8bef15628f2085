// A pipe where a log should be: the append neither waits for a reader nor writes.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/file_io.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

TEST(FileAppend, APipeInTheFilesPlaceIsRefusedAtOnce) {
  testing::TempDir dir;
  const auto pipe = dir / "sync.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto appended = file_io::append_file(pipe, "line\n");
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), "No such device or address (os error 6)");
}

}  // namespace
}  // namespace tovrin
