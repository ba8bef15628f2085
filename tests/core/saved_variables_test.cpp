// Reading the add-on's SavedVariables file for upload.

#include "core/saved_variables.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <thread>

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
      {dir + "/no/such/folder.lua",
       "Cannot read " + dir + "/no/such/folder.lua: No such file or directory (os error 2)"},
      {dir, "Cannot read " + dir + ": Is a directory (os error 21)"},
      {dir + "/latin1.lua", "Cannot read " + dir + "/latin1.lua: stream did not contain valid UTF-8"},
      {" " + dir + "/spaced.lua", "Cannot read  " + dir + "/spaced.lua: No such file or directory (os error 2)"},
      // A NUL would end the path early, at another file: no file has such a name.
      {dir + "/spaced.lua" + std::string(1, '\0') + ".bak",
       "Cannot read " + dir + "/spaced.lua" + std::string(1, '\0') + ".bak: the path contains a NUL character"},
      // Only regular files are read: a pipe would wait for a writer for ever, a
      // device would be read without end.
      {dir + "/pipe.lua", "Cannot read " + dir + "/pipe.lua: Not a regular file (a pipe, a socket or a device)"},
      {dir + "/zero.lua", "Cannot read " + dir + "/zero.lua: Not a regular file (a pipe, a socket or a device)"},
      {"/dev/zero", "Cannot read /dev/zero: Not a regular file (a pipe, a socket or a device)"},
  };
  ASSERT_EQ(::mkfifo((bridge.dir / "pipe.lua").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", bridge.dir / "zero.lua");
  for (const auto& c : cases) {
    const auto result = read_with_path(bridge, c.path);
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_EQ(result.error(), c.error);
  }
}

// The game rewrites the file in place (truncate, then write in pieces). A read that
// overlaps such a write must never come back as a success with part of the text.
TEST(SavedVariables, AReadOverlappingAWriteIsNeverHandedOverTorn) {
  Bridge bridge;
  const auto file = bridge.dir / "Quellmoor.lua";
  const std::string versions[] = {std::string(256 * 1024, 'a'), std::string(384 * 1024, 'b')};
  testing::write_bytes(file, versions[0]);

  // A game that saves again and again, each save in pieces a moment apart: the file
  // is mid-write nearly all the time. On a machine too busy to run the game's thread
  // for a tenth of a second, a pause in the write looks like a finished file; the
  // longest such pause is measured so that a torn read can be told apart from that.
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> longest_pause_ms{0};
  std::thread game([&] {
    using Clock = std::chrono::steady_clock;
    for (std::size_t round = 0; !stop; ++round) {
      const std::string& text = versions[round % 2];
      auto last = Clock::now();
      const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) return;
      for (std::size_t at = 0; at < text.size(); at += 16 * 1024) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::write(fd, text.data() + at, 16 * 1024) < 0) break;
        const auto now = Clock::now();
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        if (pause > longest_pause_ms) longest_pause_ms = pause;
        last = now;
      }
      ::close(fd);
    }
  });
  int torn = 0;
  for (int i = 0; i < 5; ++i) {
    const auto result = read_with_path(bridge, file.string());
    if (result.ok()) {
      const auto& text = result->at("text").get_ref<const std::string&>();
      if (text != versions[0] && text != versions[1]) ++torn;
    } else {
      EXPECT_EQ(result.error(),
                "Cannot read " + file.string() +
                    ": the file was being written while it was read; it is read again at the next sync");
    }
  }
  stop = true;
  game.join();
  if (torn > 0) {
    EXPECT_GE(longest_pause_ms, 100) << torn << " torn reads, although the game never paused for 100 ms";
  }

  // Once the game is done, the whole file is read.
  const auto settled = read_with_path(bridge, file.string());
  ASSERT_TRUE(settled.ok()) << settled.error();
  const auto& text = settled->at("text").get_ref<const std::string&>();
  EXPECT_TRUE(text == versions[0] || text == versions[1]);
}

}  // namespace
}  // namespace tovrin
