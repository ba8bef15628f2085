// When the next sync is due: across restarts, clock steps, failures in a row and
// refusals of the token. The clock is the test's: wall and steady time move apart
// where the test steps the wall clock.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/command_table.hpp"
#include "core/game_save_sync.hpp"
#include "core/status.hpp"
#include "core/sync_memory.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::Bridge;
using testing::TempDir;
// The wall clock's reading when a run starts. Times written out in the JSON below are offsets from
// it: 1699998200 is T - 1800, one half-hour interval earlier, and 1700086400 is T + 86400, a day
// later.
constexpr std::uint64_t T = 1'700'000'000;
// The default interval of with_path in seconds, 30 * 60. The two have to change together, as
// expectations such as T + kHalfHour rest on that default.
constexpr std::uint64_t kHalfHour = 1800;

// Sets a path as well as the interval because a bridge without a path takes up nothing from an
// earlier run's record.
Settings with_path(std::uint32_t interval_minutes = 30) {
  Settings settings;
  settings.update_interval_minutes = interval_minutes;
  settings.saved_variables_path = "/games/Quellmoor.lua";
  return settings;
}

std::uint64_t next_update(Bridge& bridge) { return bridge.run("get_status")->at("nextUpdateUnixSeconds"); }

// Records a failed sync. The Result tells whether the recording worked, so a true one means the
// failure was taken in, and its JSON is the status after it. The reason steers what follows:
// "unreachable" leads to an early retry, "no-token" to a wait of a whole interval, and
// "token-rejected" and "other-guild" also set tokenRejected.
Result<nlohmann::ordered_json> fail(Bridge& bridge, std::string_view reason) {
  return bridge.run("record_sync_result",
                    nlohmann::json{{"ok", false}, {"message", "it failed"}, {"reason", reason}}.dump());
}

// Starts a bridge from a given state.json and looks at the schedule at the very moment of the
// start, so what is seen comes from the record alone. The steady clock starts at 5000, far from T,
// so a mix-up of the two clocks would show in the expected times.
TEST(ScheduleAcrossRestarts, TakesUpWhereTheLastRunLeftOff) {
  struct Case {
    const char* what;
    const char* file;  // state.json as found at start, nullptr: none
    bool path_set;
    std::uint64_t expected_next;
    // JSON rather than a number, so that a case can expect null where no success is known.
    nlohmann::json expected_last_update;
  };
  // The next sync is the last success plus the interval, held between a minute and an interval
  // from the start. 1699999000 + 1800 is T + 800 and stands; 1699990000 + 1800 is already past and
  // becomes T + 60; 1700050000 + 1800 is too far ahead and becomes T + 1800, while the success
  // itself is still shown as recorded.
  const Case cases[] = {
      {"no record: one interval ahead", nullptr, true, T + kHalfHour, nullptr},
      {"an old success: a minute after start", R"({"lastSuccessUnixSeconds": 1699990000})", true, T + 60,
       1'699'990'000},
      {"a recent success: at that success plus the interval", R"({"lastSuccessUnixSeconds": 1699999000})", true,
       1'699'999'000 + kHalfHour, 1'699'999'000},
      {"a success exactly an interval ago: a minute after start", R"({"lastSuccessUnixSeconds": 1699998200})", true,
       T + 60, 1'699'998'200},
      {"a success in the future (the clock stepped back): at most an interval ahead",
       R"({"lastSuccessUnixSeconds": 1700050000})", true, T + kHalfHour, 1'700'050'000},
      {"no SavedVariables path: nothing to take up", R"({"lastSuccessUnixSeconds": 1699990000})", false, T + kHalfHour,
       nullptr},
      {"malformed JSON counts as no record", R"({"lastSuccessUnixSeconds": 16999)", true, T + kHalfHour, nullptr},
      {"a time of the wrong type counts as no record", R"({"lastSuccessUnixSeconds": "1699990000"})", true,
       T + kHalfHour, nullptr},
      {"a negative time counts as no record", R"({"lastSuccessUnixSeconds": -5})", true, T + kHalfHour, nullptr},
      {"not an object counts as no record", R"([1699990000])", true, T + kHalfHour, nullptr},
      {"an empty file counts as no record", "", true, T + kHalfHour, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto file = dir / "state.json";
    // A null file leaves the path missing, which is a different case from the empty file written
    // for "".
    if (c.file != nullptr) testing::write_bytes(file, c.file);
    // Built directly, as the Bridge helper starts with an empty record and would not take up the
    // file. The last member of SyncStart, which spreads the retries, stays empty: no failure is
    // recorded here.
    BridgeState state(dir / "settings.json", c.path_set ? with_path() : Settings{},
                      SyncStart{{T, 5000}, read_sync_memory(file), file, {}});
    const auto status = state.locked([](StateData& data) -> Result<BridgeStatus> {
      return snapshot_status(data, Moment{T, 5000});
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->next_update_unix_seconds, c.expected_next);
    EXPECT_EQ(to_json(*status)["lastUpdateUnixSeconds"], c.expected_last_update);
    // Holds for an overdue success too: it is due a minute after the start, not at once.
    EXPECT_FALSE(status->sync_due);
  }
}

// A record holding a value this bridge never writes is not believed at all, as a
// malformed file is not: no last success, no refusal of the token, the schedule one
// interval ahead. A field left out is only absent.
TEST(ScheduleAcrossRestarts, ARecordWithAValueTheBridgeNeverWritesCountsAsNone) {
  // The record is refused in two places. read_sync_memory turns away wrong types and times past
  // 2^53, while a time that is merely too far ahead, up to 2^53 itself, passes the reader and is
  // refused when BridgeState compares it with the start's clock. The test therefore goes through
  // both and judges the status that comes out.
  struct Case {
    const char* what;
    std::string file;
    // Whether the record as a whole stands. One bad field also discards the good ones beside it.
    bool believed;
  };
  const std::string message = R"("lastSuccessMessage": "Uploaded 3 characters.")";
  // Takes the time as raw JSON text, so that a case can hold what no 64-bit integer could: a
  // fraction, a quoted number, null or 2^64. The refusal is true here, so a discarded record shows
  // as tokenRejected turning false.
  const auto at = [&](std::string_view seconds) {
    return "{\"lastSuccessUnixSeconds\": " + std::string(seconds) + ", " + message + ", \"tokenRejected\": true}";
  };
  // Keeps a good time in the record, so the added fields alone decide whether it is believed.
  const auto with = [](std::string_view field) {
    return "{\"lastSuccessUnixSeconds\": 1699999000, " + std::string(field) + "}";
  };
  // The limits are tested on both sides: 1700086400 is T + 86400 and believed, one second more is
  // not; a message of kMaxSyncMessageLength characters is believed, one character more is not.
  // 1699999000.0 is refused although its value is whole, because the JSON parser reads it as a
  // floating-point number. A release version and its address have to come together.
  const Case cases[] = {
      {"as the bridge writes it", at("1699999000"), true},
      {"a success an hour ahead (the clock stepped back)", at("1700003600"), true},
      {"a success a day ahead, the most a clock stepped back explains", at("1700086400"), true},
      {"a success a day and a second ahead", at("1700086401"), false},
      {"a success ten years ahead", at("2015360000"), false},
      {"the largest number the page reads exactly, 2^53", at("9007199254740992"), false},
      {"past 2^53", at("9007199254740993"), false},
      {"the largest unsigned 64-bit number", at("18446744073709551615"), false},
      {"past 64 bits", at("18446744073709551616"), false},
      {"a negative time", at("-1"), false},
      {"a time with a fraction", at("1699999000.5"), false},
      {"a whole time written as a fraction", at("1699999000.0"), false},
      {"a time as text", at("\"1699999000\""), false},
      {"a time of null", at("null"), false},
      {"a message of the wrong type", with(R"("lastSuccessMessage": 3, "tokenRejected": true)"), false},
      {"a message of null", with(R"("lastSuccessMessage": null, "tokenRejected": true)"), false},
      {"a message as long as a recorded one is kept",
       with("\"lastSuccessMessage\": \"" + std::string(kMaxSyncMessageLength, 'q') + "\", \"tokenRejected\": true"),
       true},
      {"a message longer than a recorded one is kept",
       with("\"lastSuccessMessage\": \"" + std::string(kMaxSyncMessageLength + 1, 'q') + "\", \"tokenRejected\": true"),
       false},
      {"a refusal of the wrong type", with(message + R"(, "tokenRejected": "true")"), false},
      {"a refusal as a number", with(message + R"(, "tokenRejected": 1)"), false},
      {"a refusal of null", with(message + R"(, "tokenRejected": null)"), false},
      {"a release check as the bridge writes it",
       with(message + R"(, "tokenRejected": true, "releaseCheckedUnixSeconds": 1699999000, "releaseVersion": "0.2.0",)"
                      R"( "releaseUrl": "https://releases.example.org/r/0.2.0", "releaseAnnounced": "0.2.0",)"
                      R"( "releaseSkipped": "")"),
       true},
      {"a release check time as text", with(message + R"(, "tokenRejected": true, "releaseCheckedUnixSeconds": "1")"),
       false},
      {"a release check time past 2^53",
       with(message + R"(, "tokenRejected": true, "releaseCheckedUnixSeconds": 9007199254740993)"), false},
      {"a release version that is no version", with(message + R"(, "tokenRejected": true, "releaseSkipped": "1.2")"),
       false},
      {"an announced version as a number", with(message + R"(, "tokenRejected": true, "releaseAnnounced": 2)"), false},
      {"a release address that is no web address",
       with(message + R"(, "tokenRejected": true, "releaseVersion": "0.2.0", "releaseUrl": "file:///tmp/x")"), false},
      {"a release version without its address", with(message + R"(, "tokenRejected": true, "releaseVersion": "0.2.0")"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto file = dir / "state.json";
    testing::write_bytes(file, c.file);
    const SyncMemory read = read_sync_memory(file);
    BridgeState state(dir / "settings.json", with_path(), SyncStart{{T, 5000}, read, file, {}});
    const auto status = state.locked([](StateData& data) -> Result<BridgeStatus> {
      return snapshot_status(data, Moment{T, 5000});
    });
    ASSERT_TRUE(status);
    const auto json = to_json(*status);
    if (c.believed) {
      // The outcome of the last success is shown as this run's last sync, next to a refusal that
      // came after it: both come from the record and do not exclude each other.
      ASSERT_TRUE(json["lastUpdateUnixSeconds"].is_number_unsigned());
      EXPECT_EQ(json["lastSyncOk"], true);
      EXPECT_EQ(json["tokenRejected"], true);
      // An upper bound, because the believed cases differ: a success at 1699999000 gives T + 800,
      // and those ahead of the clock are held to T + 1800.
      EXPECT_LE(status->next_update_unix_seconds, T + kHalfHour);
    } else {
      EXPECT_EQ(json["lastUpdateUnixSeconds"], nullptr);
      EXPECT_EQ(json["lastSyncOk"], nullptr);
      EXPECT_EQ(json["lastSyncMessage"], nullptr);
      EXPECT_EQ(json["tokenRejected"], false);
      EXPECT_EQ(status->next_update_unix_seconds, T + kHalfHour) << "as with no record";
    }
    EXPECT_FALSE(status->sync_due);
    EXPECT_EQ(testing::read_bytes(file), c.file) << "the file is left as it was until the next sync";
  }
}

// The fields the bridge may leave out (an earlier version, no success yet) are only
// absent; the rest of the record stands.
TEST(SyncMemoryFile, AFieldLeftOutIsOnlyAbsent) {
  // Checks the reader by itself, without a BridgeState, so no clock has a say in the result.
  struct Case {
    const char* what;
    const char* file;
    SyncMemory expected;
  };
  // The expected values are positional: time of the last success, its message, the refusal, then
  // the release check with its time, the release found, the version announced and the version
  // skipped. Reordering the fields of SyncMemory or ReleaseMemory would silently change what the
  // strings here mean. A key the reader does not know is passed over and does not spoil the
  // record.
  const Case cases[] = {
      {"no success yet", R"({"lastSuccessMessage": "", "tokenRejected": true})", {std::nullopt, "", true, {}}},
      {"no message", R"({"lastSuccessUnixSeconds": 1699999000, "tokenRejected": true})", {1'699'999'000, "", true, {}}},
      {"no refusal",
       R"({"lastSuccessUnixSeconds": 1699999000, "lastSuccessMessage": "Uploaded."})",
       {1'699'999'000, "Uploaded.", false, {}}},
      {"an empty object", "{}", {}},
      {"a key of a later version",
       R"({"lastSuccessUnixSeconds": 1699999000, "nextThing": [1, 2]})",
       {1'699'999'000, "", false, {}}},
      {"2^53 itself, which only the clock can refuse",
       R"({"lastSuccessUnixSeconds": 9007199254740992})",
       {kMaxRememberedUnixSeconds, "", false, {}}},
      {"no release check yet (an earlier version's record)",
       R"({"tokenRejected": false, "releaseSkipped": "0.3.0"})",
       {std::nullopt, "", false, {std::nullopt, std::nullopt, "", "0.3.0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::write_bytes(dir / "state.json", c.file);
    EXPECT_EQ(read_sync_memory(dir / "state.json"), c.expected);
  }
}

// Takes a success from one run to the next through the file, with a failure in between that must
// leave no trace in it.
TEST(ScheduleAcrossRestarts, ASuccessIsRememberedAndShownFromTheNextStart) {
  Bridge bridge(with_path(), T);
  ASSERT_TRUE(bridge.run("record_sync_result", R"({"ok": true, "message": "Uploaded 3 characters.", "reason": "ok"})"));
  ASSERT_TRUE(fail(bridge, "timeout")) << "a later failure does not change what is remembered";
  const SyncMemory memory = read_sync_memory(bridge.memory_path());
  EXPECT_EQ(memory.last_success_unix_seconds, T);
  EXPECT_EQ(memory.last_success_message, "Uploaded 3 characters.");
  EXPECT_FALSE(memory.token_rejected);

  // Ten minutes later by the wall clock, but with a steady clock that has begun again at 42. The
  // schedule can therefore not rest on the old steady time: it is worked out from the remembered
  // wall time, T + 1800, which is 1200 seconds after this start.
  BridgeState next_run(bridge.settings_path(), with_path(), SyncStart{{T + 600, 42}, memory, {}, {}});
  const auto status = next_run.locked([](StateData& data) -> Result<BridgeStatus> {
    return snapshot_status(data, Moment{T + 600, 42});
  });
  const auto json = to_json(*status);
  EXPECT_EQ(json["lastUpdateUnixSeconds"], T);
  EXPECT_EQ(json["lastSyncOk"], true);
  EXPECT_EQ(json["lastSyncMessage"], "Uploaded 3 characters.");
  EXPECT_EQ(json["nextUpdateUnixSeconds"], T + kHalfHour);
}

// Remembering is a side matter: when it fails, the command still succeeds and the schedule moves
// as usual within the run.
TEST(ScheduleAcrossRestarts, AStateFileThatCannotBeWrittenChangesNothing) {
  Bridge bridge(with_path(), T);
  // The record belongs in state/state.json, so a plain file named "state" blocks its folder. This
  // has to come before the first recorded sync, since write_bytes throws if a folder of that name
  // is already there.
  testing::write_bytes(bridge.dir / "state", "a file where the folder should be");
  auto recorded = bridge.run("record_sync_result", R"({"ok": true, "message": "fine"})");
  ASSERT_TRUE(recorded) << recorded.error();
  EXPECT_EQ(recorded->at("lastSyncOk"), true);
  EXPECT_EQ(recorded->at("nextUpdateUnixSeconds"), T + kHalfHour);
}

// The steps are a year and an hour, back and on. Waiting is measured by the steady clock, and only
// the time shown is put in terms of the wall clock, so a step moves the number shown but not the
// moment a sync falls due.
TEST(ScheduleAndTheWallClock, TheNextSyncIsNeverFurtherThanItsIntervalFromNow) {
  for (const std::int64_t step : {-86'400 * 365, -3600, 3600, 86'400 * 365}) {
    SCOPED_TRACE(step);
    Bridge bridge(with_path(), T);
    // Adding to now moves both clocks, as the steady reading is now plus an offset; step_wall
    // corrects that offset so that the steady reading stays. After these 600 seconds 1200 of the
    // interval remain, whatever the step.
    bridge.clock.now += 600;
    bridge.clock.step_wall(step);
    const auto now = bridge.clock.now;
    EXPECT_EQ(next_update(bridge), now + kHalfHour - 600) << "shown in the wall clock's new reading";
    EXPECT_FALSE(bridge.run("get_status")->at("syncDue"));
    bridge.clock.now += kHalfHour - 600;
    EXPECT_TRUE(bridge.run("get_status")->at("syncDue")) << "due after the interval, whatever the wall clock did";

    ASSERT_TRUE(fail(bridge, "unreachable"));
    bridge.clock.step_wall(-step);
    EXPECT_EQ(next_update(bridge), bridge.clock.now + 300) << "a retry stays five minutes away";
  }
}

// A bridge over a clock whose wall and steady seconds tick over 550 ms apart.
struct TickingBridge {
  // The wall clock begins 300 ms into a second and the steady one 850 ms. The steady clock ticks
  // over after 150 ms, the wall clock after 700 ms, so between those two moments the difference of
  // their whole seconds reads one less than before and after.
  static constexpr std::uint64_t kWallMs = T * 1000 + 300;
  static constexpr std::uint64_t kSteadyMs = 86'400'000 + 850;

  // Members are initialised in the order they are declared, so dir and clock have to stay above
  // state, and state above context. The context gets no window here, unlike the one in Bridge.
  TickingBridge()
      : state(dir / "settings.json", with_path(),
              SyncStart{read_moment(clock), {}, dir / "state" / "state.json", [] { return 0.5; }}),
        context{state, clock, credentials, launch_at_login, nullptr} {}

  Result<nlohmann::ordered_json> run(std::string_view name, std::string_view args = "{}") {
    return run_command(context, name, nlohmann::json::parse(args));
  }
  std::uint64_t next_update() { return run("get_status")->at("nextUpdateUnixSeconds"); }
  // What the status says at each tenth of the next five seconds, each clock ticking
  // over five times meanwhile: one number, or the first that differs. It ends at the
  // moment of a second it began at.
  std::uint64_t next_update_over_a_while() {
    const auto first = next_update();
    for (int i = 0; i < 50; ++i) {
      clock.advance_ms(100);
      const auto again = next_update();
      // Ends early, with the clocks wherever they are. A caller notices a flicker by asking twice:
      // if the number goes back and forth, the second call starts from the one returned here and
      // comes back with another.
      if (again != first) return again;
    }
    return first;
  }

  TempDir dir;
  testing::TickingClock clock{kWallMs, kSteadyMs};
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  BridgeState state;
  CommandContext context;
};

// Guards against a shown time that is worked out anew from the two clocks at each reading, which
// would jump by a second as they tick over.
TEST(ScheduleAndTheWallClock, TheNextUpdateReadsTheSameUntilTheScheduleMoves) {
  struct Case {
    const char* what;
    std::function<void(TickingBridge&)> step;
    // False demands the same time before and after the step. True asks for no particular new time,
    // just that it holds still afterwards.
    bool moves;
  };
  // Drops the Result because some cases are commands that are refused on purpose. The captured
  // pointers are to string literals, which outlive the returned function.
  const auto command = [](const char* name, const char* args = "{}") {
    return [name, args](TickingBridge& bridge) { (void)bridge.run(name, args); };
  };
  // A due time that has passed stays as it is: after 1890 more seconds the status still names the
  // old moment and does not follow the clock. Reading, saving settings or tokens and refused
  // commands leave the time alone; a recorded sync, a new interval and a save of the game set it
  // anew.
  const Case cases[] = {
      {"nothing but time", [](TickingBridge&) {}, false},
      {"time past the due time", [](TickingBridge& b) { b.clock.advance_ms((kHalfHour + 90) * 1000); }, false},
      {"get_status", command("get_status"), false},
      {"get_sync_config", command("get_sync_config"), false},
      {"save_sync_config",
       command("save_sync_config", R"({"apiBaseUrl": "guild.example.com", "savedVariablesPath": "/games/x.lua"})"),
       false},
      {"save_saved_variables_path", command("save_saved_variables_path", R"({"savedVariablesPath": "/games/y.lua"})"),
       false},
      {"a refused save_sync_config", command("save_sync_config", R"({"savedVariablesPath": "/games/x.lua"})"), false},
      {"read_saved_variables", command("read_saved_variables"), false},
      {"save_token", command("save_token", R"({"token": "tok-ember"})"), false},
      {"save_token_verification",
       command("save_token_verification", R"({"memberName": "Ysolde", "guildName": "Emberwatch"})"), false},
      {"has_token", command("has_token"), false},
      {"get_token", command("get_token"), false},
      {"clear_token", command("clear_token"), false},
      {"set_autostart", command("set_autostart", R"({"enabled": true})"), false},
      {"get_autostart", command("get_autostart"), false},
      {"set_sync_when_game_saves", command("set_sync_when_game_saves", R"({"enabled": false})"), false},
      {"get_sync_when_game_saves", command("get_sync_when_game_saves"), false},
      {"report_page_activity", command("report_page_activity", R"({"syncing": true, "byMember": true})"), false},
      {"report_download_failure", command("report_download_failure", R"({"message": "Download failed"})"), false},
      {"minimize_to_tray", command("minimize_to_tray"), false},
      {"find_saved_variables", command("find_saved_variables"), false},
      {"a refused interval", command("set_update_interval", R"({"minutes": 0})"), false},
      {"a success", command("record_sync_result", R"({"ok": true, "message": "fine"})"), true},
      {"a failure", command("record_sync_result", R"({"ok": false, "message": "down"})"), true},
      {"no token", command("record_sync_result", R"({"ok": false, "message": "none", "reason": "no-token"})"), true},
      {"a new interval", command("set_update_interval", R"({"minutes": 45})"), true},
      {"a save of the game", [](TickingBridge& b) { ASSERT_TRUE(note_game_save(b.state, b.clock)); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TickingBridge bridge;
    const auto before = bridge.next_update_over_a_while();
    EXPECT_EQ(bridge.next_update_over_a_while(), before);
    // Puts the step at another point of the second. The wall clock is then 570 ms and the steady
    // one 120 ms into theirs, so the steady one has ticked over and the difference of whole
    // seconds reads one less than at the start. A schedule set here has to hold still just as one
    // set at the start does.
    bridge.clock.advance_ms(270);
    c.step(bridge);
    const auto after = bridge.next_update_over_a_while();
    EXPECT_EQ(bridge.next_update_over_a_while(), after);
    if (!c.moves) {
      EXPECT_EQ(after, before);
    }
  }
}

TEST(ScheduleAndTheWallClock, AStepOfTheWallClockMovesTheNextUpdate) {
  TickingBridge bridge;
  // Signed, because the steps back take the expected time below where it began.
  const auto before = static_cast<std::int64_t>(bridge.next_update_over_a_while());
  struct Step {
    std::int64_t seconds;
    // Zero for a step of one second, which cannot be told from the clocks ticking over apart.
    std::int64_t moved;  // how far the next update moves
  };
  std::int64_t moved = 0;
  // Each step falls at the moment of a second the schedule last moved at, where the
  // clocks' difference reads as it did then, so the new time is exactly the step
  // away. A second either way is what reading the clocks a moment apart does too.
  for (const auto& step :
       {Step{3600, 3600}, Step{-86'400, -86'400}, Step{-1, 0}, Step{1, 0}, Step{3, 3}, Step{-5, -5}}) {
    SCOPED_TRACE(step.seconds);
    bridge.clock.step_wall(step.seconds);
    moved += step.moved;
    // The sums run 3600, then -82800 three times, -82797 and -82802. After the step of -1 the
    // difference of whole seconds reads one or two below the one the time was set with, depending
    // on the point in the second, and the time shown must still hold; the step of 1 then undoes it
    // before the larger steps follow.
    EXPECT_EQ(static_cast<std::int64_t>(bridge.next_update_over_a_while()), before + moved);
    EXPECT_EQ(static_cast<std::int64_t>(bridge.next_update_over_a_while()), before + moved);
  }
}

// The first wait is a fixed 300 seconds. From the second failure on it doubles, is capped at the
// larger of an hour and the interval, and is then spread by 20 % either way. The cap comes before
// the spread, so a wait can exceed it: the fifth would be 4800, is capped to 3600 and at the
// longest becomes 4320.
TEST(ScheduleRetries, BackOffAfterTheFirstRetryUpToTheLargerOfAnHourAndTheInterval) {
  struct Case {
    const char* what;
    std::uint32_t interval_minutes;
    // 0.0 multiplies a wait by 0.8, 0.5 leaves it as it is and 1.0 multiplies it by 1.2.
    double spread;
    std::vector<std::uint64_t> waits;  // after each failure in a row
  };
  const Case cases[] = {
      {"in the middle of the spread", 30, 0.5, {300, 600, 1200, 2400, 3600, 3600, 3600}},
      {"the shortest of the spread", 30, 0.0, {300, 480, 960, 1920, 2880, 2880}},
      {"the longest of the spread", 30, 1.0, {300, 720, 1440, 2880, 4320, 4320}},
      {"a day's interval caps at a day",
       1440,
       0.5,
       {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 76800, 86400, 86400}},
      {"a one-minute interval still backs off to an hour", 1, 0.5, {300, 600, 1200, 2400, 3600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bridge bridge(with_path(c.interval_minutes), T);
    // Can be set after the bridge is built, because its state asks for the value through a
    // function instead of keeping a copy.
    bridge.spread = c.spread;
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      // Moves time on so that a wait counted from the start or from an earlier failure would give
      // a wrong number.
      bridge.clock.now += 1000;
      // The reason alternates to show that the row is counted across different reasons, and that a
      // refused token is retried at the same pace.
      auto failed = fail(bridge, i % 2 == 0 ? "token-rejected" : "website-error");
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->at("nextUpdateUnixSeconds"), bridge.clock.now + c.waits[i]) << "failure " << i + 1;
    }
  }
}

// The reset is seen in the wait after the next failure, not in the command's own effect on the
// schedule. With four failures behind it a fifth would wait an hour; after a reset it counts as
// the first and waits 300 seconds.
TEST(ScheduleRetries, StartAfreshAfterASuccessASyncNowASavedConnectionAVerifiedTokenOrAnInterval) {
  struct Case {
    const char* what;
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {"a success", "record_sync_result", R"({"ok": true, "message": "fine"})"},
      {"the member's Sync now", "report_page_activity", R"({"syncing": true, "byMember": true})"},
      {"a saved connection", "save_sync_config", R"({"apiBaseUrl": "", "savedVariablesPath": "/games/Quellmoor.lua"})"},
      {"a path found at the first open", "save_saved_variables_path", R"({"savedVariablesPath": "/games/Other.lua"})"},
      {"a verified token", "save_token_verification", R"({"memberName": "Ysolde", "guildName": "Emberwatch"})"},
      {"a new token", "save_token", R"({"token": "tok-new"})"},
      {"a changed interval", "set_update_interval", R"({"minutes": 45})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bridge bridge(with_path(), T);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(fail(bridge, "unreachable"));
    EXPECT_EQ(next_update(bridge), T + 2400) << "backed off";
    ASSERT_TRUE(bridge.run(c.command, c.args));
    ASSERT_TRUE(fail(bridge, "unreachable"));
    EXPECT_EQ(next_update(bridge), T + 300);
  }

  // A sync the page starts on its own (due, a save of the game) does not.
  Bridge bridge(with_path(), T);
  // Without byMember the row goes on: after waits of 300 and 600 seconds the third failure waits
  // 1200.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(fail(bridge, "unreachable"));
  ASSERT_TRUE(bridge.run("report_page_activity", R"({"syncing": true})"));
  ASSERT_TRUE(fail(bridge, "unreachable"));
  EXPECT_EQ(next_update(bridge), T + 1200);
}

TEST(ScheduleRetries, NoTokenStoredWaitsAnIntervalAndDoesNotBackOff) {
  Bridge bridge(with_path(), T);
  auto recorded = fail(bridge, "no-token");
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->at("nextUpdateUnixSeconds"), T + kHalfHour);
  EXPECT_EQ(recorded->at("lastSyncOk"), false);
  EXPECT_EQ(recorded->at("lastSyncReason"), "no-token");
  // Waits 300 seconds like a first failure. Had the missing token counted in the row, this would
  // be the second and wait 600.
  ASSERT_TRUE(fail(bridge, "unreachable"));
  EXPECT_EQ(next_update(bridge), T + 300);
}

// The ok flag outranks the reason. A failure whose reason is missing, null or the contradictory
// "ok" is put down to the website, and a success drops whatever reason came with it.
TEST(ScheduleRetries, AFailureWithoutAReasonIsTheWebsitesAndASuccessIsAlwaysOk) {
  Bridge bridge(with_path(), T);
  EXPECT_EQ(bridge.run("record_sync_result", R"({"ok": false, "message": "x"})")->at("lastSyncReason"),
            "website-error");
  EXPECT_EQ(bridge.run("record_sync_result", R"({"ok": false, "message": "x", "reason": "ok"})")->at("lastSyncReason"),
            "website-error");
  EXPECT_EQ(
      bridge.run("record_sync_result", R"({"ok": true, "message": "x", "reason": "timeout"})")->at("lastSyncReason"),
      "ok");
  EXPECT_EQ(bridge.run("record_sync_result", R"({"ok": false, "message": "x", "reason": null})")->at("lastSyncReason"),
            "website-error");
}

// Both kinds of refusal set the same flag, in the status and in the record on disk, but differ in
// what happens to the member's verification.
TEST(RejectedToken, StopsUploadsUntilATokenIsVerifiedAndSurvivesARestart) {
  for (const char* refusal : {"token-rejected", "other-guild"}) {
    SCOPED_TRACE(refusal);
    Bridge bridge(with_path(), T);
    ASSERT_TRUE(bridge.run("save_token", R"({"token": "tok-ysolde"})"));
    ASSERT_TRUE(bridge.run("save_token_verification", R"({"memberName": "Ysolde", "guildName": "Emberwatch"})"));
    auto refused = fail(bridge, refusal);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->at("tokenRejected"), true);
    EXPECT_TRUE(read_sync_memory(bridge.memory_path()).token_rejected) << "remembered for the next start";
    // A revoked token loses its verification (and the settings file says so); a token
    // of another guild is still the member's, just not for this website.
    const bool revoked = std::string_view(refusal) == "token-rejected";
    EXPECT_EQ(refused->at("verifiedMember").is_null(), revoked);
    EXPECT_EQ(refused->at("verifiedWebsite").is_null(), false) << "the website it belongs to stays";
    EXPECT_EQ(load_settings(bridge.settings_path())->verified_member.empty(), revoked);

    // Verifying clears the flag in the file as well as in the status; otherwise the next start
    // would bring the refusal back.
    auto verified = bridge.run("save_token_verification", R"({"memberName": "Ysolde", "guildName": "Emberwatch"})");
    EXPECT_EQ(verified->at("tokenRejected"), false);
    EXPECT_FALSE(read_sync_memory(bridge.memory_path()).token_rejected);
  }

  // Forgetting the token forgets the refusal too; a success clears it as well.
  Bridge bridge(with_path(), T);
  // No token was saved on this bridge: the refusal is recorded on the report alone, and
  // clear_token succeeds with nothing stored.
  ASSERT_TRUE(fail(bridge, "token-rejected"));
  ASSERT_TRUE(bridge.run("clear_token"));
  EXPECT_EQ(bridge.run("get_status")->at("tokenRejected"), false);
  ASSERT_TRUE(fail(bridge, "other-guild"));
  EXPECT_EQ(bridge.run("record_sync_result", R"({"ok": true, "message": "fine"})")->at("tokenRejected"), false);
}

TEST(SyncMemoryFile, IsReplacedWholeAndReadBackAsWritten) {
  TempDir dir;
  const auto file = dir / "nested" / "state.json";
  // Fills the fields with values other than their defaults, so that one lost on the way would
  // show. The curly quotes check that text beyond ASCII survives.
  const SyncMemory memory{
      1'700'000'123, "Uploaded 2 characters, \u201cquoted\u201d.", true,
      ReleaseMemory{1'700'000'100, Release{"0.2.0", "https://releases.example.org/0.2.0"}, "0.2.0", "0.1.5"}};
  // The folder "nested" does not exist yet, so writing has to create it.
  ASSERT_TRUE(write_sync_memory(file, memory));
  EXPECT_EQ(read_sync_memory(file), memory);
  // Parsed without read_sync_memory, so that a mistake made alike in writing and reading would not
  // cancel itself out.
  const auto json = nlohmann::json::parse(testing::read_bytes(file));
  EXPECT_EQ(json["lastSuccessUnixSeconds"], 1'700'000'123) << "an integer, for any reader";
  EXPECT_EQ(read_sync_memory(dir / "missing.json"), SyncMemory{});
  // One byte over the size limit. Like the missing file and the folder, it gives the default
  // record and not an error.
  testing::write_bytes(dir / "huge.json", std::string(kMaxSyncMemoryBytes + 1, ' '));
  EXPECT_EQ(read_sync_memory(dir / "huge.json"), SyncMemory{});
  EXPECT_EQ(read_sync_memory(dir.path()), SyncMemory{}) << "a folder is no record";
}

}  // namespace
}  // namespace tovrin
