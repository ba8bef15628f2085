// The schedule and the status record, and the one lock behind them.

#include "core/status.hpp"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/file_io.hpp"

#include "test_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::Bridge;
// A fixed start for the test clock, so that expected times can be written as sums from it or as
// literals.
constexpr std::uint64_t T = 1'700'000'000;

// Default settings carry a 30 minute interval, hence the 1800 seconds. Until a sync is recorded
// the result fields are null, which is kept distinct from false and from an empty message.
TEST(Schedule, StartsOneIntervalAheadWithNoResult) {
  Bridge bridge({}, T);
  const auto status = bridge.run("get_status");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->at("nextUpdateUnixSeconds"), T + 1800);
  EXPECT_TRUE(status->at("lastUpdateUnixSeconds").is_null());
  EXPECT_TRUE(status->at("lastSyncOk").is_null());
  EXPECT_TRUE(status->at("lastSyncMessage").is_null());
}

TEST(Schedule, RecordedResultsMoveTheNextUpdate) {
  // One minute is shorter than the retry delay, so the two rules give different times: after the
  // failure at T + 10 the next update is T + 310, where the interval would give T + 70.
  Settings one_minute;
  one_minute.update_interval_minutes = 1;
  Bridge bridge(one_minute, T);

  bridge.clock.now = T + 10;
  auto failed = bridge.run("record_sync_result", R"({"ok": false, "message": "Upload failed: boom"})");
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->at("nextUpdateUnixSeconds"), T + 10 + 300) << "a retry in five minutes, whatever the interval";
  EXPECT_TRUE(failed->at("lastUpdateUnixSeconds").is_null());
  EXPECT_EQ(failed->at("lastSyncOk"), false);
  EXPECT_EQ(failed->at("lastSyncMessage"), "Upload failed: boom");

  // A success goes back to the interval, 60 seconds here, and sets the last update time that the
  // failure before it left null.
  bridge.clock.now = T + 20;
  auto ok = bridge.run("record_sync_result", R"({"ok": true, "message": "Synced 2 characters"})");
  EXPECT_EQ(ok->at("lastUpdateUnixSeconds"), T + 20);
  EXPECT_EQ(ok->at("nextUpdateUnixSeconds"), T + 20 + 60);

  bridge.clock.now = T + 30;
  auto failed_again = bridge.run("record_sync_result", R"({"ok": false, "message": ""})");
  EXPECT_EQ(failed_again->at("lastUpdateUnixSeconds"), T + 20) << "a failure keeps the last success";
  // An empty message stays an empty string and does not turn into null.
  EXPECT_EQ(failed_again->at("lastSyncMessage"), "");

  // A message is kept to a thousand characters, however much the page sends.
  const auto long_message = nlohmann::json{{"ok", false}, {"message", std::string(3'000'000, 'm')}}.dump();
  auto cut = bridge.run("record_sync_result", long_message);
  ASSERT_TRUE(cut.ok());
  // The ellipsis counts towards the limit: 999 letters and one ellipsis make 1000 characters,
  // although the ellipsis alone takes three bytes in UTF-8.
  EXPECT_EQ(cut->at("lastSyncMessage"), std::string(999, 'm') + "\u2026");
  EXPECT_FALSE(std::filesystem::exists(bridge.settings_path())) << "sync results are never saved";
}

TEST(Schedule, IntervalChangesRestartTheCountdownAndAreSaved) {
  Bridge bridge({}, T);
  struct Case {
    std::uint32_t minutes;
    const char* error;
  };
  // 1 and 1440 are the inclusive limits, with 0 and 1441 just outside them. 1440 comes twice so
  // that the last round sets a value already in effect.
  const Case cases[] = {{0, "Update interval must be between 1 and 1440 minutes."},
                        {1441, "Update interval must be between 1 and 1440 minutes."},
                        {1, nullptr},
                        {1440, nullptr},
                        {1440, nullptr}};
  for (const auto& c : cases) {
    // The clock must move before each round, or a restarted countdown would look like an untouched
    // one. The second 1440 runs at T + 35 and expects T + 35 + 86400, seven seconds later than the
    // round before it.
    bridge.clock.now += 7;
    const auto before = bridge.run("get_status")->dump();
    const auto result = bridge.run("set_update_interval", "{\"minutes\": " + std::to_string(c.minutes) + "}");
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(bridge.run("get_status")->dump(), before) << "nothing changes";
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    const auto status = bridge.run("get_status");
    EXPECT_EQ(status->at("updateIntervalMinutes"), c.minutes);
    EXPECT_EQ(status->at("nextUpdateUnixSeconds"), bridge.clock.now + c.minutes * 60ull)
        << "the same value still restarts the countdown";
    // The comma is part of the searched text, so that 1 cannot match the beginning of 1440.
    EXPECT_NE(testing::read_bytes(bridge.settings_path())
                  .find("\"update_interval_minutes\": " + std::to_string(c.minutes) + ","),
              std::string::npos);
  }
}

// The new interval stays in the shared state when writing the file fails: the caller gets the
// error, yet the status already shows 5. After a failed save, memory and disk can therefore
// differ.
TEST(Schedule, AFailedSaveKeepsTheNewIntervalInEffect) {
  Bridge bridge({}, T);
  std::filesystem::create_directory(bridge.settings_path());  // a folder cannot be replaced by a file
  const auto result = bridge.run("set_update_interval", R"({"minutes": 5})");
  ASSERT_FALSE(result.ok());
  // The system's own text for writing over a folder ("Is a directory", "Access is denied").
  EXPECT_EQ(result.error(), file_io::replace_file(bridge.settings_path(), "{}").error());
  EXPECT_EQ(bridge.run("get_status")->at("updateIntervalMinutes"), 5);
}

// Trimming covers the wide space U+3000 too, and a name that is blank after trimming is shown as
// null. The settings are handed straight to the Bridge because the commands that save a path would
// trim its spaces away.
TEST(Status, ShowsVerificationNamesTrimmedAndReadinessByLength) {
  Settings s;
  s.verified_member = "  Ann \u3000";
  s.verified_guild = " \t ";
  s.saved_variables_path = "   ";
  Bridge bridge(s);
  const auto status = bridge.run("get_status");
  EXPECT_EQ(status->at("verifiedMember"), "Ann");
  EXPECT_TRUE(status->at("verifiedGuild").is_null());
  EXPECT_EQ(status->at("syncEngineReady"), true) << "spaces only still count as a path";
}

// Each setting the record shows, with a value other than its default, in its place
// among the state's values.
TEST(Status, ShowsTheSettingsInTheirPlaces) {
  Settings s;
  s.update_interval_minutes = 45;
  s.api_base_url = "https://guild.example.com/ember";
  s.saved_variables_path = "/games/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua";
  s.verified_member = " Orlin ";
  s.verified_guild = "Ember Watch";
  s.verified_at_unix_seconds = T - 60;
  s.sync_when_game_saves = false;
  s.verified_website = "https://guild.example.com/ember";
  Bridge bridge(s, T);
  // The record is compared as one text, so the order of the keys counts, and an added, renamed or
  // moved field fails here. The next update is 1700000000 + 45 * 60 = 1700002700.
  EXPECT_EQ(
      bridge.run("get_status")->dump(),
      R"({"updateIntervalMinutes":45,"lastUpdateUnixSeconds":null,"nextUpdateUnixSeconds":1700002700,)"
      R"("syncEngineReady":true,"apiBaseUrl":"https://guild.example.com/ember",)"
      R"("savedVariablesPath":"/games/WTF/Account/ORLIN/SavedVariables/Quellmoor.lua",)"
      R"("lastSyncOk":null,"lastSyncMessage":null,"autostartEnabled":false,"verifiedMember":"Orlin",)"
      R"("verifiedGuild":"Ember Watch","verifiedAtUnixSeconds":1699999940,)"
      R"("verifiedWebsite":"https://guild.example.com/ember",)"
      R"("syncDue":false,"tokenRejected":false,"lastSyncReason":null,"addonDataProblem":null,"releaseCheck":null,"newRelease":null})");
}

// A download that failed after a good upload stays in the status, in the core's
// short form, until a data file is written again: the page shows it across reloads.
// A website that serves no data is no problem of the add-on's file and changes
// nothing, nor does a refused write or another sync's result.
TEST(Status, KeepsTheAddonDataProblemUntilADataFileIsWritten) {
  Bridge bridge;
  // The add-on folder is worked out from the saved SavedVariables path: no other path is
  // configured, so both must lie under the same game folder. The add-on folder itself is not
  // created yet, which makes the first write below fail.
  const fs::path game = bridge.dir / "Game";
  const fs::path addon = game / "Interface" / "AddOns" / "Quellmoor";
  fs::create_directories(game / "WTF" / "Account" / "NAME" / "SavedVariables");
  const auto config = nlohmann::json{
      {"savedVariablesPath", (game / "WTF" / "Account" / "NAME" / "SavedVariables" / "Quellmoor.lua").string()}};
  ASSERT_TRUE(bridge.run("save_saved_variables_path", config.dump()));
  // Asks for a new status on each call and returns a copy of the value, since at() refers into a
  // result that is gone when the lambda ends.
  const auto problem = [&] { return bridge.run("get_status")->at("addonDataProblem"); };
  EXPECT_TRUE(problem().is_null());

  ASSERT_TRUE(
      bridge.run("report_download_failure", R"({"message": "The website serves no data.", "reason": "no-data"})"));
  EXPECT_TRUE(problem().is_null());

  const auto long_reason = nlohmann::json{{"message", std::string(5000, 'd')}, {"reason", "download-failed"}};
  ASSERT_TRUE(bridge.run("report_download_failure", long_reason.dump()));
  EXPECT_EQ(problem(), std::string(999, 'd') + "\u2026");
  ASSERT_TRUE(bridge.run("report_download_failure", R"({"message": "Download failed (500): down"})"));
  EXPECT_EQ(problem(), "Download failed (500): down") << "the latest reason, without a reason code as with one";

  // The same report was made above with no problem recorded. Repeated now, it shows that it does
  // not clear an existing problem either.
  ASSERT_TRUE(
      bridge.run("report_download_failure", R"({"message": "The website serves no data.", "reason": "no-data"})"));
  ASSERT_TRUE(bridge.run("record_sync_result", R"({"ok": true, "message": "Uploaded.", "reason": "ok"})"));
  ASSERT_FALSE(bridge.run("write_web_sync_data", R"({"webData": {}})")) << "no add-on folder yet";
  EXPECT_EQ(problem(), "Download failed (500): down");
  // The record returned by record_sync_result must carry the problem too, not just the one from
  // get_status.
  EXPECT_EQ(bridge.run("record_sync_result", R"({"ok": true, "message": "Uploaded.", "reason": "ok"})")
                ->at("addonDataProblem"),
            "Download failed (500): down");

  // With the folder in place the same write succeeds, and that success clears the problem.
  fs::create_directories(addon);
  ASSERT_TRUE(bridge.run("write_web_sync_data", R"({"webData": {}})"));
  EXPECT_TRUE(problem().is_null());
}

// The exception passes through locked() to its caller, but the lock remembers it. Later commands
// that need the state are refused, because the change may have stopped halfway.
TEST(BridgeLock, AnExceptionInsideThePoisonsItForGood) {
  Bridge bridge;
  EXPECT_THROW((void)bridge.state->locked([](StateData& state) -> Result<void> {
    state.settings.update_interval_minutes = 7;  // half-changed state
    throw std::runtime_error("fault while holding the lock");
  }),
               std::runtime_error);

  // Commands that only read are refused as well as those that change something: get_status would
  // otherwise show the 7 minutes left by the broken change.
  for (const char* command : {"get_status", "get_sync_config", "read_saved_variables", "clear_token"}) {
    const auto result = bridge.run(command);
    ASSERT_FALSE(result.ok()) << command;
    EXPECT_EQ(result.error(), "poisoned lock: another task failed inside") << command;
  }
  // 5 is within the allowed range, so the error can come only from the lock and not from the check
  // of the value.
  const auto args_result = bridge.run("set_update_interval", R"({"minutes": 5})");
  EXPECT_EQ(args_result.error(), "poisoned lock: another task failed inside");
  // Commands that need no lock still work.
  EXPECT_TRUE(bridge.run("get_autostart").ok());
}

}  // namespace
}  // namespace tovrin
