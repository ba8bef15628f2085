// The bridge's side of the release notice: what the member is told of the page's
// check (a notice per newer version, whose click opens its page in the browser), what
// the sync log keeps, and the page's "open the release page" reaching the browser.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/background/release_notice.hpp"
#include "app/wiring/bridge_application.hpp"
#include "app/wiring/release_feed.hpp"
#include "fakes.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"

namespace tovrin::app {
namespace {

using testing::FakeShell;
using testing::FixedClock;
using testing::TempConfigHome;

constexpr const char* kFeed = "http://127.0.0.1:4100/releases/latest";

std::string check(const std::string& tag, const std::string& url = "http://127.0.0.1:4100/releases/tag") {
  const nlohmann::json answer{{"tag_name", tag}, {"html_url", url}};
  return nlohmann::json{{"cmd", "check_release"}, {"args", {{"status", 200}, {"body", answer.dump()}}}}.dump();
}

std::string log_of(AppPaths& paths) {
  std::ifstream in(*paths.state_home() / "com.tovrin.bridge" / "sync.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReleaseNotice, ANewerVersionIsToldOnceAndItsClickOpensThePage) {
  TempConfigHome paths;
  MemoryCredentialStore credentials;
  MemoryLaunchAtLogin launch_at_login;
  FixedClock clock{1'700'000'000};
  std::ostringstream diagnostics;
  BridgeApplication bridge{
      {paths, credentials, launch_at_login, clock, nullptr, nullptr, nullptr, kFeed}, {}, diagnostics};
  FakeShell shell;
  ASSERT_TRUE(bridge.setup(shell));

  const auto status = nlohmann::json::parse(bridge.answer_command(R"({"cmd":"get_status"})"));
  EXPECT_EQ(status["value"]["releaseCheck"], kFeed) << "the feed handed in reaches the page";

  const auto reply = nlohmann::json::parse(bridge.answer_command(check("v0.4.0")));
  EXPECT_EQ(reply["value"]["version"], "0.4.0");
  shell.loop.run_posted();
  ASSERT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(shell.notifications[0].first, "Tovrin Bridge 0.4.0 is available");
  EXPECT_EQ(shell.notifications[0].second, std::string(kReleaseNoticeBody));
  EXPECT_EQ(shell.action_labels, std::vector<std::string>{"Open the release page"});
  ASSERT_TRUE(shell.notification_clicks[0]);
  shell.notification_clicks[0]();
  EXPECT_EQ(shell.opened_in_browser, std::vector<std::string>{"http://127.0.0.1:4100/releases/tag"});

  // The same version again: no second notice. The page's button opens it too.
  (void)bridge.answer_command(check("v0.4.0"));
  shell.loop.run_posted();
  EXPECT_EQ(shell.notifications.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(bridge.answer_command(R"({"cmd":"open_release_page"})"))["ok"], true);
  EXPECT_EQ(shell.opened_in_browser.size(), 2u);

  // A page elsewhere is neither told nor opened; the log says why, once a check.
  (void)bridge.answer_command(check("v0.5.0", "https://downloads.example.net/tovrin"));
  shell.loop.run_posted();
  EXPECT_EQ(shell.notifications.size(), 1u);
  const std::string log = log_of(paths);
  EXPECT_NE(log.find(" release Tovrin Bridge 0.4.0 is available: http://127.0.0.1:4100/releases/tag\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" release The release check failed: the feed's html_url `https://downloads.example.net/tovrin` "
                     "is not an https:// address on the feed's host.\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(diagnostics.str(), "");
}

TEST(ReleaseFeed, TheEnvironmentOverridesTheBuildAndEmptyTurnsItOff) {
  EXPECT_EQ(release_feed_address("https://releases.example.org/latest", std::nullopt),
            "https://releases.example.org/latest");
  EXPECT_EQ(release_feed_address("https://releases.example.org/latest", " http://127.0.0.1:4100/feed \n"),
            "http://127.0.0.1:4100/feed");
  EXPECT_EQ(release_feed_address("https://releases.example.org/latest", ""), "");
  EXPECT_EQ(release_feed_address("", std::nullopt), "");
}

}  // namespace
}  // namespace tovrin::app
