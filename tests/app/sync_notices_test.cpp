// What the member hears of syncs while the window is hidden: the tooltip after every
// result, and one notification per run of failures that matter.

#include "app/sync_notices.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/bridge_application.hpp"
#include "app/local_time.hpp"
#include "fakes.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin::app {
namespace {

using testing::FakeShell;
using testing::FakeWindow;
using testing::TempConfigHome;

const std::string kUnreachable = "Failed to fetch";
const std::string kDeadline = "The website did not answer within 60 seconds.";
const std::string kServerError = "Upload failed (500): unknown error";

SyncRecord failed(const std::string& message, bool file_unreadable = false) {
  return SyncRecord{false, message, 1'700'000'000, file_unreadable};
}
SyncRecord succeeded() { return SyncRecord{true, "Uploaded 1 characters, …", 1'700'000'000, false}; }

TEST(SyncFailureNotices, TellOncePerRunOfFailuresAndOnlyWhileHidden) {
  struct Step {
    SyncRecord record;
    bool window_shown;
    bool notify;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a rejected token while hidden, at once", {{failed(std::string(kTokenRejectedMessage)), false, true}}},
      {"a token of another guild while hidden, at once", {{failed(std::string(kOtherGuildMessage)), false, true}}},
      {"the address moved off the token's website, at once",
       {{failed(std::string(kAddressChangedMessage)), false, true}}},
      {"a file that cannot be read, at once", {{failed("Cannot read /games/x.lua: gone", true), false, true}}},
      {"a rejected token while shown: the page says it", {{failed(std::string(kTokenRejectedMessage)), true, false}}},
      {"passing failures: on the third in a row",
       {{failed(kUnreachable), false, false}, {failed(kDeadline), false, false}, {failed(kServerError), false, true}}},
      {"one notice per run, then nothing until a success",
       {{failed(std::string(kTokenRejectedMessage)), false, true},
        {failed(std::string(kTokenRejectedMessage)), false, false},
        {failed(kUnreachable), false, false},
        {succeeded(), false, false},
        {failed(std::string(kTokenRejectedMessage)), false, true}}},
      {"a success breaks the count of passing failures",
       {{failed(kUnreachable), false, false},
        {failed(kUnreachable), false, false},
        {succeeded(), false, false},
        {failed(kUnreachable), false, false},
        {failed(kUnreachable), false, false},
        {failed(kUnreachable), false, true}}},
      {"failures seen in the window count towards the run",
       {{failed(kUnreachable), true, false}, {failed(kUnreachable), true, false}, {failed(kUnreachable), false, true}}},
  };
  for (const auto& c : cases) {
    SyncFailureNotices notices;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(notices.should_notify(c.steps[i].record, c.steps[i].window_shown), c.steps[i].notify)
          << c.name << ", step " << i + 1;
    }
  }
}

TEST(SyncTooltip, TellsTheLastOutcome) {
  SyncRecord ok = succeeded();
  EXPECT_EQ(sync_tooltip(ok), "Tovrin Bridge \u2014 last sync at " + hours_and_minutes(to_local_time(ok.at_unix_seconds)));
  EXPECT_EQ(sync_tooltip(failed(std::string(kTokenRejectedMessage))),
            "Tovrin Bridge \u2014 sync failed: Token rejected by the website (revoked or expired).");
}

// The whole way through the application: a result the page records while the window
// is hidden reaches the tray's tooltip and, for a rejected token, one notification
// whose click brings the window back.
class ApplicationNotices : public ::testing::Test {
 protected:
  ApplicationNotices() {
    shell.window = &window;
    EXPECT_TRUE(bridge.setup(shell));
  }

  void page_records(bool ok, const std::string& message) {
    const auto reply = nlohmann::json::parse(bridge.answer_command(
        nlohmann::json{{"name", "record_sync_result"}, {"args", {{"ok", ok}, {"message", message}}}}.dump()));
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    shell.loop.run_posted();  // the tray and the notices live on the loop
  }

  TempConfigHome paths;
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  testing::FixedClock clock{1'700'000'000};
  std::ostringstream diagnostics;
  FakeWindow window;
  FakeShell shell;
  BridgeApplication bridge{{paths, credentials, launch_at_login, clock}, {}, diagnostics};
};

TEST_F(ApplicationNotices, ARejectedTokenWhileHiddenIsToldOnceAndItsClickShowsTheWindow) {
  page_records(false, "Failed to fetch");  // shown: the page says it
  bridge.on_window_event(WindowEvent::CloseRequested, window);
  page_records(false, std::string(kTokenRejectedMessage));
  page_records(false, std::string(kTokenRejectedMessage));

  EXPECT_EQ(shell.tray.tooltips,
            (std::vector<std::string>{"Tovrin Bridge \u2014 sync failed: Failed to fetch",
                                      "Tovrin Bridge \u2014 sync failed: " + std::string(kTokenRejectedMessage),
                                      "Tovrin Bridge \u2014 sync failed: " + std::string(kTokenRejectedMessage)}));
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0],
            (std::pair<std::string, std::string>{"Tovrin Bridge could not sync", std::string(kTokenRejectedMessage)}));

  window.calls.clear();
  ASSERT_TRUE(shell.notification_clicks[0]);
  shell.notification_clicks[0]();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "restore", "focus_and_raise"}));
  EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(ApplicationNotices, AFileThatCannotBeReadIsToldAtOnce) {
  bridge.on_window_event(WindowEvent::CloseRequested, window);
  // The page's sync: the read fails (no path set), then the page records its text.
  const auto read = nlohmann::json::parse(bridge.answer_command(R"({"name":"read_saved_variables","args":{}})"));
  ASSERT_EQ(read["ok"], false);
  page_records(false, read["error"].get<std::string>());
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0].second, "Set the SavedVariables file path first.");
}

}  // namespace
}  // namespace tovrin::app
