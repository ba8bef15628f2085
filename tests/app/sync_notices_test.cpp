// What the member hears of syncs while the window is hidden: the tooltip after every
// result, and one notification per run of failures that matter.

#include "app/background/sync_notices.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/background/local_time.hpp"
#include "app/wiring/bridge_application.hpp"
#include "fakes.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin::app {
namespace {

using testing::FakeShell;
using testing::FakeWindow;
using testing::TempConfigHome;

// Checks when a hidden window's user is told about failing syncs and in which words. The first
// tests drive the counting classes and the tooltip function directly, with records built by failed
// and succeeded. The ApplicationNotices tests then send the page's commands as JSON through a
// BridgeApplication and look at what reached the fake tray, the fake shell and the log file. There
// the window has to be closed first, since a failure recorded while it is shown changes the
// tooltip but raises no notification.
const std::string kUnreachable = "Failed to fetch";
const std::string kDeadline = "The website did not answer within 60 seconds.";
const std::string kServerError = "Upload failed (500): unknown error";

const std::string kTokenRejected = "Token rejected by the website (revoked or expired).";

// The time is fixed because the notices depend on the order of the records and not on the clock;
// the default message is for cases where only the reason matters.
SyncRecord failed(SyncReason reason, const std::string& message = "whatever the page said") {
  return SyncRecord{false, message, 1'700'000'000, reason};
}
SyncRecord succeeded() { return SyncRecord{true, "Uploaded 1 characters, …", 1'700'000'000, SyncReason::Ok}; }

TEST(SyncFailureNotices, TellOncePerRunOfFailuresAndOnlyWhileHidden) {
  struct Step {
    SyncRecord record;
    bool window_shown;
    // The expected answer for this step, given all the steps before it in the same case.
    bool notify;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The reasons fall into three groups. TokenRejected, OtherGuild, AddressChanged and NoToken are
  // told at once, FileUnreadable at the second in a row, and the others at the third failure of
  // any kind in a row. Unreadable, unreachable, unreadable is therefore told at its third step by
  // the general count, not by the file rule. A run already told for passing failures is told once
  // more when a reason from the first group arrives; after that it stays silent until a success.
  const Case cases[] = {
      {"a rejected token while hidden, at once", {{failed(SyncReason::TokenRejected), false, true}}},
      {"a token of another guild while hidden, at once", {{failed(SyncReason::OtherGuild), false, true}}},
      {"the address moved off the token's website, at once", {{failed(SyncReason::AddressChanged), false, true}}},
      {"a file that cannot be read, at the second in a row (a drive still mounting heals itself)",
       {{failed(SyncReason::FileUnreadable), false, false}, {failed(SyncReason::FileUnreadable), false, true}}},
      {"a file read again in between: no two in a row",
       {{failed(SyncReason::FileUnreadable), false, false},
        {failed(SyncReason::Unreachable), false, false},
        {failed(SyncReason::FileUnreadable), false, true}}},  // the third failure in a row
      {"no token stored, at once", {{failed(SyncReason::NoToken), false, true}}},
      {"a rejected token while shown: the page says it", {{failed(SyncReason::TokenRejected), true, false}}},
      {"the reason decides, not the words: a passing failure that quotes a refusal",
       {{failed(SyncReason::WebsiteError, kTokenRejected), false, false}}},
      {"passing failures: on the third in a row",
       {{failed(SyncReason::Unreachable, kUnreachable), false, false},
        {failed(SyncReason::Timeout, kDeadline), false, false},
        {failed(SyncReason::WebsiteError, kServerError), false, true}}},
      {"the page not answering counts as a passing failure",
       {{failed(SyncReason::NotRun), false, false},
        {failed(SyncReason::NotRun), false, false},
        {failed(SyncReason::WebPage), false, true}}},
      {"one notice per run, then nothing until a success",
       {{failed(SyncReason::TokenRejected), false, true},
        {failed(SyncReason::TokenRejected), false, false},
        {failed(SyncReason::Unreachable), false, false},
        {succeeded(), false, false},
        {failed(SyncReason::TokenRejected), false, true}}},
      {"passing failures told, then one that needs the member: told then, once",
       {{failed(SyncReason::Unreachable), false, false},
        {failed(SyncReason::Unreachable), false, false},
        {failed(SyncReason::Unreachable), false, true},
        {failed(SyncReason::TokenRejected), false, true},
        {failed(SyncReason::TokenRejected), false, false},
        {failed(SyncReason::Unreachable), false, false}}},
      {"a success breaks the count of passing failures",
       {{failed(SyncReason::Unreachable), false, false},
        {failed(SyncReason::Unreachable), false, false},
        {succeeded(), false, false},
        {failed(SyncReason::Unreachable), false, false},
        {failed(SyncReason::Unreachable), false, false},
        {failed(SyncReason::Unreachable), false, true}}},
      {"failures seen in the window count towards the run",
       {{failed(SyncReason::Unreachable), true, false},
        {failed(SyncReason::Unreachable), true, false},
        {failed(SyncReason::Unreachable), false, true}}},
  };
  for (const auto& c : cases) {
    // The counts live in the object, so every case needs a fresh one or it would inherit the
    // previous run.
    SyncFailureNotices notices;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // should_notify also counts the record, so it has to be called exactly once per step and in
      // order, for steps with the window shown as well: two failures seen there plus one while
      // hidden make the third.
      EXPECT_EQ(notices.should_notify(c.steps[i].record, c.steps[i].window_shown), c.steps[i].notify)
          << c.name << ", step " << i + 1;
    }
  }
}

TEST(SyncTooltip, TellsTheLastOutcomeWithItsDateWhenNotToday) {
  // Both times go through the machine's own zone, so the expected text is built from to_local_time
  // instead of being written out.
  SyncRecord ok = succeeded();
  EXPECT_EQ(sync_tooltip(ok, ok.at_unix_seconds + 60),
            "Tovrin Bridge \u2014 last sync at " + hours_and_minutes(to_local_time(ok.at_unix_seconds)));
  const auto at = to_local_time(ok.at_unix_seconds);
  char date[16];
  // The date with its trailing space takes 11 characters and the terminator one more, which fits
  // the 16 bytes.
  std::snprintf(date, sizeof date, "%04d-%02d-%02d ", at.year, at.month, at.day);
  // Three days later is a different date in any zone, so the date must appear before the time.
  EXPECT_EQ(sync_tooltip(ok, ok.at_unix_seconds + 3 * 86400),
            "Tovrin Bridge \u2014 last sync at " + std::string(date) + hours_and_minutes(at));
  // A failure shows its message in place of a time.
  EXPECT_EQ(sync_tooltip(failed(SyncReason::TokenRejected, kTokenRejected), ok.at_unix_seconds),
            "Tovrin Bridge \u2014 sync failed: Token rejected by the website (revoked or expired).");
}

TEST(StaleDataNotices, ThreeFailedDownloadsInARowAreToldOnceUntilOneWrites) {
  StaleDataNotices stale;
  // The calls are Failed, NoData, Failed, Failed. NoData neither adds to the count nor resets it,
  // so the last of them is the third failure and returns true.
  EXPECT_FALSE(stale.download_failed(DownloadFailure::Failed));
  EXPECT_FALSE(stale.download_failed(DownloadFailure::NoData)) << "a website that serves no data does not count";
  EXPECT_FALSE(stale.download_failed(DownloadFailure::Failed));
  EXPECT_FALSE(stale.stale());
  EXPECT_TRUE(stale.download_failed(DownloadFailure::Failed));
  EXPECT_TRUE(stale.stale());
  // The return value means "tell now" and is true once per run, whereas stale() describes the
  // state and holds until a download is written.
  EXPECT_FALSE(stale.download_failed(DownloadFailure::Failed)) << "told once";
  stale.download_written();
  EXPECT_FALSE(stale.stale());
  // Writing also cleared the count, so this failure is the first of a new run.
  EXPECT_FALSE(stale.download_failed(DownloadFailure::Failed));
}

// The whole way through the application: a result the page records while the window
// is hidden reaches the tray's tooltip and, for a rejected token, one notification
// whose click brings the window back.
class ApplicationNotices : public ::testing::Test {
 protected:
  // The body runs after all members are built. It uses EXPECT_TRUE because the ASSERT macros
  // return from the function, which a constructor does not allow.
  ApplicationNotices() {
    shell.window = &window;
    EXPECT_TRUE(bridge.setup(shell));
  }

  // Takes the same way as the page: a JSON command in, a JSON reply out, then the posted work.
  // Without running the loop, the checks that follow would look before the tooltip and the
  // notification were made.
  void page_records(bool ok, const std::string& message, const std::string& reason) {
    const auto reply = nlohmann::json::parse(bridge.answer_command(nlohmann::json{
        {"cmd", "record_sync_result"},
        {"args",
         {{"ok", ok}, {"message", message}, {"reason", reason}}}}.dump()));
    // This "ok" says that the command was accepted; it is true as well when the recorded result is
    // a failed sync.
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
  // Declared last because it is built from the members above: they exist before it and are
  // destroyed after it.
  BridgeApplication bridge{{paths, credentials, launch_at_login, clock}, {}, diagnostics};
};

TEST_F(ApplicationNotices, ARejectedTokenWhileHiddenIsToldOnceAndItsClickShowsTheWindow) {
  page_records(false, "Failed to fetch", "unreachable");  // shown: the page says it
  // Closing hides the window, and only from here on can a failure be notified.
  bridge.on_window_event(WindowEvent::CloseRequested, window);
  page_records(false, kTokenRejected, "token-rejected");
  page_records(false, kTokenRejected, "token-rejected");

  // The tooltip is set for each of the three results, whether shown, hidden or repeated.
  EXPECT_EQ(shell.tray.tooltips, (std::vector<std::string>{"Tovrin Bridge \u2014 sync failed: Failed to fetch",
                                                           "Tovrin Bridge \u2014 sync failed: " + kTokenRejected,
                                                           "Tovrin Bridge \u2014 sync failed: " + kTokenRejected}));
  // The first failure came while the window was shown and the third repeats a told one, so only
  // the second notifies.
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0],
            (std::pair<std::string, std::string>{"Tovrin Bridge could not sync", kTokenRejected}));

  // Drops the calls made by closing, so that the list below holds only what the click does.
  window.calls.clear();
  ASSERT_TRUE(shell.notification_clicks[0]);
  shell.notification_clicks[0]();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "restore", "focus_and_raise"}));
  EXPECT_EQ(diagnostics.str(), "");
}

// Whatever a website or a path says, the sync log, the tooltip and the notice read it
// as one plain line; markup stays text here (a notice server that reads markup gets it
// escaped by the shell, which alone knows the server).
TEST_F(ApplicationNotices, OutsideTextsReachTheLogTheTooltipAndTheNoticeAsOnePlainLine) {
  struct Case {
    const char* what;
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"line breaks", "Upload failed (500): line one\r\nline two", "Upload failed (500): line one line two"},
      {"a forged line", "Upload failed (500): down\u20282026-12-14T10:00:00+00:00 ok Uploaded",
       "Upload failed (500): down 2026-12-14T10:00:00+00:00 ok Uploaded"},
      {"C1 controls", "Upload failed (503): a\u0085b\u009b31mc", "Upload failed (503): a b 31mc"},
      {"direction controls", "Upload failed (500): \u202egnp.eteled\u202c \u200fx\u061c",
       "Upload failed (500): gnp.eteled x"},
      {"markup and a path with &", "Could not read /home/m/Games & Co/<b>Quellmoor</b>.lua",
       "Could not read /home/m/Games & Co/<b>Quellmoor</b>.lua"},
  };
  bridge.on_window_event(WindowEvent::CloseRequested, window);
  const auto log = paths.config_home().value() / "state" / "com.tovrin.bridge" / "sync.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case expects exactly one notification, so those of the previous case have to go.
    shell.notifications.clear();
    page_records(false, c.message, "token-rejected");  // told at once
    EXPECT_EQ(shell.tray.tooltips.back(), "Tovrin Bridge \u2014 sync failed: " + c.line);
    ASSERT_EQ(shell.notifications.size(), 1u);
    EXPECT_EQ(shell.notifications[0].second, c.line);
    std::ifstream in(log);
    // The getline that fails at the end of the file empties its string, so the last full line is
    // kept in a second one.
    std::string last, line;
    while (std::getline(in, line)) last = line;
    // Only the end is compared, because the line starts with a timestamp in the machine's zone.
    EXPECT_TRUE(last.ends_with(" failed token-rejected " + c.line)) << last;
    // A success ends the run; without it the rejected token of the next case would count as
    // already told.
    page_records(true, "Uploaded 1 characters.", "ok");  // the next failure is told again
  }
}

TEST_F(ApplicationNotices, AFileThatCannotBeReadTwiceInARowIsTold) {
  bridge.on_window_event(WindowEvent::CloseRequested, window);
  // The page's sync: the read fails (no path set), then the page records its text.
  for (int sync = 0; sync < 2; ++sync) {
    const auto read = nlohmann::json::parse(bridge.answer_command(R"({"cmd":"read_saved_variables","args":{}})"));
    ASSERT_EQ(read["ok"], false);
    page_records(false, read["error"].get<std::string>(), "file-unreadable");
    // Zero notifications after the first failed read and one after the second.
    EXPECT_EQ(shell.notifications.size(), static_cast<std::size_t>(sync)) << "sync " << sync + 1;
  }
  ASSERT_EQ(shell.notifications.size(), 1u);
  // The text is the error that the read command returned, passed on by the page unchanged.
  EXPECT_EQ(shell.notifications[0].second, "Set the SavedVariables file path first.");
}

}  // namespace
}  // namespace tovrin::app
