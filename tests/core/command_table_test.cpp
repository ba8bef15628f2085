// The page's view of the command table: names, argument checks and result shapes.

#include "core/command_table.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::Bridge;

// Drives commands by name and JSON text through a Bridge, as the page does, and compares the exact
// error text or the dumped JSON with what is expected. Each test builds its own Bridge, so no
// settings carry over between tests, but within a test the calls run in order and later
// expectations lean on earlier ones. Outcomes are steered through the bridge's window,
// launch_at_login and context members, and the same members show afterwards what a command really
// did.
TEST(CommandTable, RefusesBadArgumentsBeforeTheCommandRuns) {
  struct Case {
    const char* command;
    const char* args;  // "" for no arguments object at all
    // Compared whole, so the wording is part of the contract with the page: a change to a message
    // needs the same change here.
    const char* error;
  };
  // The numbers sit at the edges of u32: -1 is below the range, and 4294967296 is one past its
  // largest value, 4294967295. An array such as [5] holds no named keys, so it reads as a missing
  // key and not as a wrong type. Command names match exactly: other capitals or a trailing space
  // make an unknown command, and the space shows up in the message as two spaces before "not
  // found".
  const Case cases[] = {
      {"set_update_interval", R"({"minutes": 1.5})",
       "invalid args `minutes` for command `set_update_interval`: invalid type: floating point `1.5`, expected u32"},
      {"set_update_interval", R"({"minutes": -1})",
       "invalid args `minutes` for command `set_update_interval`: invalid value: integer `-1`, expected u32"},
      {"set_update_interval", R"({"minutes": 4294967296})",
       "invalid args `minutes` for command `set_update_interval`: invalid value: integer `4294967296`, expected u32"},
      {"set_update_interval", R"({"minutes": "5"})",
       "invalid args `minutes` for command `set_update_interval`: invalid type: string \"5\", expected u32"},
      {"set_update_interval", "", "command set_update_interval missing required key minutes"},
      {"set_update_interval", "[5]", "command set_update_interval missing required key minutes"},
      {"set_autostart", R"({"enabled": "true"})",
       "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", expected a boolean"},
      {"set_autostart", R"({"enabled": null})",
       "invalid args `enabled` for command `set_autostart`: invalid type: null, expected a boolean"},
      {"set_autostart", R"({"enabled": 1})",
       "invalid args `enabled` for command `set_autostart`: invalid type: integer `1`, expected a boolean"},
      // Both keys are required, read left to right: the address first.
      {"save_sync_config", R"({"apiBaseUrl": "https://guild.example.com"})",
       "command save_sync_config missing required key savedVariablesPath"},
      {"save_sync_config", "{}", "command save_sync_config missing required key apiBaseUrl"},
      {"save_sync_config", "", "command save_sync_config missing required key apiBaseUrl"},
      {"save_sync_config", R"({"savedVariablesPath": "/games/WTF/x.lua"})",
       "command save_sync_config missing required key apiBaseUrl"},
      {"save_sync_config", R"({"apiBaseUrl": null, "savedVariablesPath": "/games/WTF/x.lua"})",
       "invalid args `apiBaseUrl` for command `save_sync_config`: invalid type: null, expected a string"},
      {"save_sync_config", R"({"apiBaseUrl": 5, "savedVariablesPath": null})",
       "invalid args `apiBaseUrl` for command `save_sync_config`: invalid type: integer `5`, expected a string"},
      {"save_sync_config", R"({"apiBaseUrl": "guild.example.com", "savedVariablesPath": null})",
       "invalid args `savedVariablesPath` for command `save_sync_config`: invalid type: null, expected a string"},
      {"save_sync_config", R"({"apiBaseUrl": "guild.example.com", "savedVariablesPath": ["/x.lua"]})",
       "invalid args `savedVariablesPath` for command `save_sync_config`: invalid type: sequence, expected a string"},
      {"save_saved_variables_path", "{}", "command save_saved_variables_path missing required key savedVariablesPath"},
      {"save_saved_variables_path", R"({"apiBaseUrl": "guild.example.com"})",
       "command save_saved_variables_path missing required key savedVariablesPath"},
      {"save_saved_variables_path", R"({"savedVariablesPath": null})",
       "invalid args `savedVariablesPath` for command `save_saved_variables_path`: invalid type: null, expected a "
       "string"},
      {"save_saved_variables_path", R"({"savedVariablesPath": 3})",
       "invalid args `savedVariablesPath` for command `save_saved_variables_path`: invalid type: integer `3`, "
       "expected a string"},
      {"record_sync_result", R"({"message": "x"})", "command record_sync_result missing required key ok"},
      {"record_sync_result", R"({"ok": true, "message": null})",
       "invalid args `message` for command `record_sync_result`: invalid type: null, expected a string"},
      {"save_token", R"({"token": ["a"]})",
       "invalid args `token` for command `save_token`: invalid type: sequence, expected a string"},
      {"save_token_verification", R"({"memberName": "A"})",
       "command save_token_verification missing required key guildName"},
      {"save_token", R"({"token": "a", "verifiedWebsite": 5})",
       "invalid args `verifiedWebsite` for command `save_token`: invalid type: integer `5`, expected a string"},
      {"save_token_verification", R"({"memberName": "A", "guildName": "B", "verifiedWebsite": []})",
       "invalid args `verifiedWebsite` for command `save_token_verification`: invalid type: sequence, expected a "
       "string"},
      {"write_web_sync_data", "{}", "command write_web_sync_data missing required key webData"},
      {"write_web_sync_data", R"({"webData": null})",
       "invalid args `webData` for command `write_web_sync_data`: invalid type: null, expected struct "
       "WebSyncDataInput"},
      {"report_page_activity", "{}", "command report_page_activity missing required key syncing"},
      {"report_download_failure", "{}", "command report_download_failure missing required key message"},
      {"report_page_activity", R"({"syncing": "false"})",
       "invalid args `syncing` for command `report_page_activity`: invalid type: string \"false\", expected a boolean"},
      {"Get_status", "{}", "Command Get_status not found"},
      {"GET_STATUS", "{}", "Command GET_STATUS not found"},
      {"get_status ", "{}", "Command get_status  not found"},
      {"", "{}", "Command  not found"},
  };
  // The ASSERT below leaves the whole test, not just this round, so the first command that is
  // wrongly accepted ends the loop.
  for (const auto& c : cases) {
    // The checks below are the same lines for each case; the trace tells which command and
    // arguments a failure belongs to.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // A new bridge for each case: the folder must still be empty and the status untouched,
    // whatever the case before did.
    Bridge bridge;
    // Taken before the refused call to have something to compare with. As the folder must be empty
    // further down, this also shows that asking for the status writes no file.
    const auto before = bridge.run("get_status");
    const auto result = bridge.run(c.command, c.args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    // Nothing ran: no file written (settings.json, state.json or a temporary one),
    // nothing changed.
    EXPECT_TRUE(std::filesystem::is_empty(bridge.dir.path()));
    // The whole status is compared as text, so a change to any setting it reports is caught, not
    // only to the one the command is about.
    EXPECT_EQ(bridge.run("get_status")->dump(), before->dump());
    EXPECT_FALSE(bridge.launch_at_login.enabled);
  }
}

// Only the keys a command reads are checked. The text "x" for minutes would be refused by
// set_update_interval, but get_status never looks at it.
TEST(CommandTable, IgnoresKeysACommandDoesNotUse) {
  Bridge bridge;
  // The empty text stands for no arguments object at all, which a command without required keys
  // accepts.
  const auto plain = bridge.run("get_status", "");
  const auto extra = bridge.run("get_status", R"({"verbose": true, "minutes": "x"})");
  // Stops here if either call failed, since the lines below read the values.
  ASSERT_TRUE(plain.ok() && extra.ok());
  EXPECT_EQ(plain->dump(), extra->dump());
  // An empty message is still a string and passes the check; the unknown key x may even be null.
  EXPECT_TRUE(bridge.run("record_sync_result", R"({"ok": false, "message": "", "x": null})").ok());
}

// The order matters: the status at the end reports what the calls before it saved, namely the path
// "p" and autostart turned on.
TEST(CommandTable, EncodesEachKindOfResult) {
  Bridge bridge;
  EXPECT_EQ(bridge.run("get_sync_config")->dump(),
            R"({"apiBaseUrl":"http://localhost:3001","savedVariablesPath":"","verifiedWebsite":null})");
  EXPECT_EQ(bridge.run("save_sync_config", R"({"apiBaseUrl":"","savedVariablesPath":"p"})")->dump(), "null");
  // No token stored is an answer, null, and not an error.
  EXPECT_EQ(bridge.run("get_token")->dump(), "null");
  EXPECT_EQ(bridge.run("has_token")->dump(), "false");
  // Answers with the state after the change, not with null like the other saving commands here.
  EXPECT_EQ(bridge.run("set_autostart", R"({"enabled": true})")->dump(), "true");
  EXPECT_EQ(bridge.run("get_autostart")->dump(), "true");
  EXPECT_EQ(bridge.run("minimize_to_tray")->dump(), "null");
  EXPECT_TRUE(bridge.window.hidden);
  // Compared as text, so the order of the keys counts as well as their values. The next update
  // lies 1800 seconds after 1700000000, which is the interval of 30 minutes.
  EXPECT_EQ(
      bridge.run("get_status")->dump(),
      R"({"updateIntervalMinutes":30,"lastUpdateUnixSeconds":null,"nextUpdateUnixSeconds":1700001800,)"
      R"("syncEngineReady":true,"apiBaseUrl":"http://localhost:3001","savedVariablesPath":"p",)"
      R"("lastSyncOk":null,"lastSyncMessage":null,"autostartEnabled":true,"verifiedMember":null,)"
      R"("verifiedGuild":null,"verifiedAtUnixSeconds":null,"verifiedWebsite":null,)"
      R"("syncDue":false,"tokenRejected":false,"lastSyncReason":null,"addonDataProblem":null,"releaseCheck":null,"newRelease":null})");
}

TEST(WindowCommands, MinimizeToTrayNeedsTheWindow) {
  Bridge bridge;
  bridge.window.hide_failure = "window is being destroyed";
  EXPECT_EQ(bridge.run("minimize_to_tray").error(), "window is being destroyed");
  // The hide failure set above is still in place, so the other message shows that a missing window
  // is noticed before hiding is tried.
  bridge.context.main_window = nullptr;
  EXPECT_EQ(bridge.run("minimize_to_tray").error(), "Bridge window is unavailable.");
}

TEST(WindowCommands, PageActivityReachesWhoeverListens) {
  // Keeps what it hears in plain lists, in order of arrival, so that the checks at the end can
  // compare whole sequences and notice an extra call as well as a missing one. It is declared
  // before the bridge and so outlives it, which the raw pointer in the context needs.
  struct Listener final : PageActivity {
    void syncing_changed(bool syncing, bool by_member) override { reports.emplace_back(syncing, by_member); }
    void sync_recorded(const SyncRecord& record) override {
      // The reason is kept as its code, so a result recorded without one shows which reason was
      // filled in.
      recorded.push_back(std::string(reason_code(record.reason)) + " " + record.message);
    }
    void download_failed(const std::string& message, DownloadFailure how) override {
      downloads.push_back((how == DownloadFailure::NoData ? "no-data " : "failed ") + message);
    }
    void download_written() override { ++written; }
    std::vector<std::pair<bool, bool>> reports;
    std::vector<std::string> recorded;
    std::vector<std::string> downloads;
    int written = 0;
  } listener;
  Bridge bridge;
  // Nobody listening (a headless host): the report is taken and changes nothing.
  EXPECT_EQ(bridge.run("report_page_activity", R"({"syncing": true})")->dump(), "null");
  // From here on reports are heard; the one sent before this line must not turn up later.
  bridge.context.page_activity = &listener;
  EXPECT_EQ(bridge.run("report_page_activity", R"({"syncing": true})")->dump(), "null");
  EXPECT_EQ(bridge.run("report_page_activity", R"({"syncing": false})")->dump(), "null");
  EXPECT_EQ(bridge.run("report_page_activity", R"({"syncing": true, "byMember": true})")->dump(), "null");
  // byMember may be left out and then counts as false, but when it is given it must be a boolean.
  EXPECT_EQ(
      bridge.run("report_page_activity", R"({"syncing": true, "byMember": "yes"})").error(),
      "invalid args `byMember` for command `report_page_activity`: invalid type: string \"yes\", expected a boolean");
  // Three entries for five calls: the one before anybody listened and the refused one left
  // nothing.
  EXPECT_EQ(listener.reports, (std::vector<std::pair<bool, bool>>{{true, false}, {false, false}, {true, true}}));

  // Results and failed downloads are heard too, with their reasons and their messages
  // kept short.
  ASSERT_TRUE(bridge.run("record_sync_result", R"({"ok": false, "message": "Upload failed (500): down"})"));
  // A reason given by the page is taken as it is; the call above leaves it out and gets
  // website-error.
  ASSERT_TRUE(bridge.run("record_sync_result", R"({"ok": false, "message": "slow", "reason": "timeout"})"));
  EXPECT_EQ(bridge.run("record_sync_result", R"({"ok": false, "message": "?", "reason": "gremlins"})").error(),
            "invalid args `reason` for command `record_sync_result`: unknown sync reason `gremlins`");
  // 5000 characters, far over what is kept: the listener gets 999 of them and an ellipsis, 1000
  // characters in all.
  const auto long_reason = nlohmann::json{{"message", std::string(5000, 'd')}}.dump();
  EXPECT_EQ(bridge.run("report_download_failure", long_reason)->dump(), "null");
  // The text says that the download failed, yet the listener hears NoData: the reason decides, not
  // the message.
  EXPECT_EQ(
      bridge
          .run("report_download_failure", R"({"message": "Download failed (404): unknown error", "reason": "no-data"})")
          ->dump(),
      "null");
  EXPECT_FALSE(bridge.run("report_download_failure", R"({"message": "x", "reason": "gremlins"})"));
  // The refused reason "gremlins" is missing here: a refused result never reaches the listener.
  EXPECT_EQ(listener.recorded, (std::vector<std::string>{"website-error Upload failed (500): down", "timeout slow"}));
  EXPECT_EQ(listener.downloads, (std::vector<std::string>{"failed " + std::string(999, 'd') + "\u2026",
                                                          "no-data Download failed (404): unknown error"}));
}

TEST(AutostartCommands, ReportWhatTheServiceSaysAndItsErrors) {
  Bridge bridge;
  // Turning off what is already off is no error; the answer is simply the state.
  EXPECT_EQ(bridge.run("set_autostart", R"({"enabled": false})")->dump(), "false");

  bridge.launch_at_login.change_failure = "Read-only file system (os error 30)";
  // The service's own text reaches the page unchanged.
  EXPECT_EQ(bridge.run("set_autostart", R"({"enabled": true})").error(), "Read-only file system (os error 30)");
  EXPECT_FALSE(bridge.launch_at_login.enabled);

  // Without this reset the next change would fail first and the failing query would never be
  // reached.
  bridge.launch_at_login.change_failure.reset();
  bridge.launch_at_login.query_failure = "entry unreadable";
  EXPECT_EQ(bridge.run("get_autostart").error(), "entry unreadable");
  // The change is made, but the answer afterwards fails: the command fails.
  EXPECT_EQ(bridge.run("set_autostart", R"({"enabled": true})").error(), "entry unreadable");
  // The failed command does not undo the change, so an error from set_autostart does not prove
  // that nothing happened.
  EXPECT_TRUE(bridge.launch_at_login.enabled);
  // The status takes a failing query as "not enabled".
  EXPECT_EQ(bridge.run("get_status")->at("autostartEnabled"), false);
}

}  // namespace
}  // namespace tovrin
