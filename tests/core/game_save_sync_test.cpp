// A settled save of the game's file makes the next sync due at once.

#include "core/game_save_sync.hpp"

#include <gtest/gtest.h>

#include "core/file_io.hpp"
#include "core/status.hpp"
#include "core/sync_reason.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::Bridge;
constexpr std::uint64_t T = 1'700'000'000;

std::uint64_t next_update(Bridge& bridge) { return bridge.run("get_status")->at("nextUpdateUnixSeconds"); }

TEST(GameSaveSync, ASaveMakesTheNextSyncDueNowUnlessSwitchedOff) {
  Bridge bridge({}, T);
  bridge.clock.now = T + 60;
  ASSERT_TRUE(note_game_save(*bridge.state, bridge.clock).ok());
  EXPECT_EQ(next_update(bridge), T + 60);

  ASSERT_TRUE(bridge.run("set_sync_when_game_saves", R"({"enabled": false})").ok());
  EXPECT_EQ(bridge.run("get_sync_when_game_saves").value(), false);
  EXPECT_NE(testing::read_bytes(bridge.settings_path()).find("\"sync_when_game_saves\": false"), std::string::npos);
  ASSERT_TRUE(bridge.run("record_sync_result", R"({"ok": true, "message": ""})").ok());
  bridge.clock.now = T + 90;
  ASSERT_TRUE(note_game_save(*bridge.state, bridge.clock).ok());
  EXPECT_EQ(next_update(bridge), T + 60 + 1800) << "switched off, a save changes nothing";

  ASSERT_TRUE(bridge.run("set_sync_when_game_saves", R"({"enabled": true})").ok());
  EXPECT_EQ(bridge.run("get_sync_when_game_saves").value(), true);
  EXPECT_EQ(testing::read_bytes(bridge.settings_path()).find("sync_when_game_saves"), std::string::npos)
      << "the default is not written";
  EXPECT_EQ(bridge.run("set_sync_when_game_saves", "{}").error(),
            "command set_sync_when_game_saves missing required key enabled");
}

// The page reads the file, uploads, then records the result. A save in between is
// not in that upload, so the sync after it is due at once.
TEST(GameSaveSync, ASaveDuringASyncIsNotLost) {
  Bridge bridge({}, T);
  const auto file = bridge.dir / "Quellmoor.lua";
  testing::write_bytes(file, "QuellmoorDB = {}\n");
  // Built as JSON, so that a Windows path's backslashes are escaped.
  const nlohmann::json args{{"apiBaseUrl", ""}, {"savedVariablesPath", file_io::path_to_utf8(file)}};
  ASSERT_TRUE(bridge.run("save_sync_config", args.dump()).ok());

  for (const bool ok : {true, false}) {
    bridge.clock.now += 100;
    ASSERT_TRUE(bridge.run("read_saved_variables").ok());
    ASSERT_TRUE(note_game_save(*bridge.state, bridge.clock).ok());
    bridge.clock.now += 5;
    const auto recorded = bridge.run(
        "record_sync_result", ok ? R"({"ok": true, "message": ""})" : R"({"ok": false, "message": "Upload failed"})");
    EXPECT_EQ(recorded->at("nextUpdateUnixSeconds"), bridge.clock.now) << ok;

    // The sync that follows uploads the saved file: back to the usual schedule.
    bridge.clock.now += 30;
    ASSERT_TRUE(bridge.run("read_saved_variables").ok());
    const auto after = bridge.run("record_sync_result", R"({"ok": true, "message": ""})");
    EXPECT_EQ(after->at("nextUpdateUnixSeconds"), bridge.clock.now + 1800) << ok;
  }
}

// The bridge records a due sync the page never started (its web process hung) as
// not run. That sync read nothing, so the save that made it due is still to go up,
// but by the retry's rules: five minutes on, not at once, which would ask the same
// hung page again every time the bridge gave up on it.
TEST(GameSaveSync, ASyncThatNeverReadTheFileIsRetriedOnTheSchedulesTerms) {
  Bridge bridge({}, T);
  const auto file = bridge.dir / "Quellmoor.lua";
  testing::write_bytes(file, "QuellmoorDB = {}\n");
  const nlohmann::json args{{"apiBaseUrl", ""}, {"savedVariablesPath", file_io::path_to_utf8(file)}};
  ASSERT_TRUE(bridge.run("save_sync_config", args.dump()).ok());
  bridge.clock.now += 100;
  ASSERT_TRUE(bridge.run("read_saved_variables").ok());
  ASSERT_TRUE(bridge.run("record_sync_result", R"({"ok": true, "message": ""})").ok());

  bridge.clock.now += 100;
  ASSERT_TRUE(note_game_save(*bridge.state, bridge.clock).ok());
  EXPECT_EQ(next_update(bridge), bridge.clock.now);
  bridge.clock.now += 120;
  const auto recorded =
      record_sync_result(bridge.context, false, "The sync did not run: the page did not answer.", SyncReason::NotRun);
  ASSERT_TRUE(recorded.ok());
  EXPECT_EQ(recorded->next_update_unix_seconds, bridge.clock.now + 300);

  // The retry reads the file: a save after that read is due again at once.
  bridge.clock.now += 300;
  ASSERT_TRUE(bridge.run("read_saved_variables").ok());
  ASSERT_TRUE(note_game_save(*bridge.state, bridge.clock).ok());
  bridge.clock.now += 5;
  const auto after = bridge.run("record_sync_result", R"({"ok": false, "message": "Upload failed"})");
  EXPECT_EQ(after->at("nextUpdateUnixSeconds"), bridge.clock.now);
}

}  // namespace
}  // namespace tovrin
