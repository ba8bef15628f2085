/*
 * Plays the page's part in the release check: the tests hand the check_release command a feed
 * answer as text, so no network is touched, and then compare the reply, the status and the record
 * passed to the page activity. The feed must be set in the bridge's state first, and FeedBridge
 * does that along with wiring in a recording listener and browser. What a check finds lasts in the
 * state and in state.json, so later steps of a test, and a restarted bridge, build on earlier
 * answers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/command_table.hpp"
#include "core/release_check.hpp"
#include "core/status.hpp"
#include "core/sync_memory.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::Bridge;

constexpr const char* kFeed = "https://releases.example.org/tovrin/latest.json";
constexpr std::uint64_t T = 1'700'000'000;
constexpr std::uint64_t kDay = 24 * 60 * 60;

class RecordedChecks final : public PageActivity {
 public:
  void syncing_changed(bool, bool) override {}
  void release_checked(const ReleaseCheckRecord& record) override { records.push_back(record); }
  std::vector<ReleaseCheckRecord> records;
};

class RecordedBrowser final : public WebBrowser {
 public:
  Result<void> open(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::vector<std::string> opened;
};

// A bridge with the feed set, whose checks and browser are watched.
struct FeedBridge : Bridge {
  // The context keeps the addresses of checks and browser, which are members of this object, so a
  // FeedBridge must stay where it was built: a copy's context would still point into the original.
  FeedBridge() {
    (void)state->locked([](StateData& data) -> Result<void> {
      data.release_feed = kFeed;
      return {};
    });
    context.page_activity = &checks;
    context.web_browser = &browser;
  }
  Result<nlohmann::ordered_json> answer(const nlohmann::json& feed_answer, int status = 200) {
    return answer_text(feed_answer.dump(), status);
  }
  // The body goes in as a JSON string, so text that is not JSON itself still reaches the command
  // inside well-formed arguments.
  Result<nlohmann::ordered_json> answer_text(const std::string& body, int status = 200) {
    return run("check_release", nlohmann::json{{"status", status}, {"body", body}}.dump());
  }
  nlohmann::ordered_json status() { return *run("get_status"); }
  RecordedChecks checks;
  RecordedBrowser browser;
};

nlohmann::json release(const char* tag, const std::string& url = "https://releases.example.org/tovrin/tag") {
  return {{"tag_name", tag}, {"html_url", url}, {"name", "Tovrin Bridge"}};
}

// This bridge is 0.1.0. Each answer is the first the bridge reads: what it replies,
// whether the member is told (a notice) and what the sync log is given.
TEST(ReleaseCheck, ReadsTheFeedsAnswer) {
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* shown;  // the reply's and the status's newRelease version, or nothing
    bool failed;        // a line for the sync log
  };
  // Takes the answer by value and returns JSON, so calls can be nested to set two keys; without
  // returns text, ready to be a body.
  auto with = [](nlohmann::json answer, const char* key, nlohmann::json value) {
    answer[key] = std::move(value);
    return answer;
  };
  auto without = [](nlohmann::json answer, const char* key) {
    answer.erase(key);
    return answer.dump();
  };
  // There are three outcomes: a newer release is shown, a valid answer with nothing to offer is
  // passed over quietly, and a malformed or refused one is a failure. A draft flag of true is
  // quiet, but the text "no" in its place fails. Build metadata is ignored: 0.2.0+build.4 is shown
  // as 0.2.0, and 0.1.0+b.2 equals 0.1.0. The last body is padded with as many x's as the limit
  // has bytes, so the JSON around them takes it over.
  const Case cases[] = {
      {"newer", release("v0.2.0").dump(), 200, "0.2.0", false},
      {"newer without the v", release("0.1.1").dump(), 200, "0.1.1", false},
      {"newer patch of two digits", release("v0.1.10").dump(), 200, "0.1.10", false},
      {"newer with build metadata", release("0.2.0+build.4").dump(), 200, "0.2.0", false},
      {"the same", release("v0.1.0").dump(), 200, nullptr, false},
      {"the same with build metadata", release("0.1.0+b.2").dump(), 200, nullptr, false},
      {"older", release("v0.0.9").dump(), 200, nullptr, false},
      {"a pre-release of this version", release("0.1.0-rc.1").dump(), 200, nullptr, false},
      {"marked as a pre-release", with(release("v0.3.0"), "prerelease", true).dump(), 200, nullptr, false},
      {"a draft", with(release("v0.3.0"), "draft", true).dump(), 200, nullptr, false},
      {"neither draft nor pre-release, said so",
       with(with(release("v0.3.0"), "draft", false), "prerelease", false).dump(), 200, "0.3.0", false},
      {"a draft flag as text", with(release("v0.3.0"), "draft", "no").dump(), 200, nullptr, true},
      {"not 200", release("v0.2.0").dump(), 404, nullptr, true},
      {"a redirect's status", release("v0.2.0").dump(), 302, nullptr, true},
      {"garbage", "<html>Moved</html>", 200, nullptr, true},
      {"empty", "", 200, nullptr, true},
      {"an array", "[" + release("v0.2.0").dump() + "]", 200, nullptr, true},
      {"a text", R"("v0.2.0")", 200, nullptr, true},
      {"no tag_name", without(release("v0.2.0"), "tag_name"), 200, nullptr, true},
      {"no html_url", without(release("v0.2.0"), "html_url"), 200, nullptr, true},
      {"a tag_name as a number", with(release("v0.2.0"), "tag_name", 2).dump(), 200, nullptr, true},
      {"a tag_name that is no version", release("v0.2").dump(), 200, nullptr, true},
      {"a tag_name of garbage", release("latest").dump(), 200, nullptr, true},
      {"an html_url on another host", release("v0.2.0", "https://downloads.example.net/tovrin").dump(), 200, nullptr,
       true},
      {"an html_url over http on a host that is not loopback",
       release("v0.2.0", "http://releases.example.org/tovrin").dump(), 200, nullptr, true},
      {"an html_url that is no web address", release("v0.2.0", "file:///tmp/setup.exe").dump(), 200, nullptr, true},
      {"over 1 MiB", with(release("v0.2.0"), "body", std::string(kMaxReleaseAnswerBytes, 'x')).dump(), 200, nullptr,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new bridge, since a release found by one would still be in the status and
    // in state.json for the next.
    FeedBridge bridge;
    const auto reply = bridge.answer_text(c.body, c.status);
    // Even a refused answer is a successful command: the failure travels in the record, and the
    // reply is null.
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(bridge.checks.records.size(), 1u);
    const ReleaseCheckRecord& record = bridge.checks.records[0];
    EXPECT_EQ(record.at_unix_seconds, T);
    EXPECT_EQ(!record.failure.empty(), c.failed) << record.failure;
    if (c.failed) {
      EXPECT_EQ(record.failure.rfind("The release check failed: ", 0), 0u) << record.failure;
    }
    const auto status = bridge.status();
    EXPECT_EQ(status["releaseCheck"], nullptr) << "checked: the next check is a day away";
    if (c.shown == nullptr) {
      EXPECT_EQ(*reply, nullptr);
      EXPECT_EQ(status["newRelease"], nullptr);
      EXPECT_FALSE(record.to_announce);
    } else {
      EXPECT_EQ((*reply)["version"], c.shown);
      EXPECT_EQ(status["newRelease"], *reply);
      ASSERT_TRUE(record.to_announce);
      EXPECT_EQ(record.to_announce->version, c.shown);
      EXPECT_EQ(record.to_announce->url, "https://releases.example.org/tovrin/tag");
    }
  }
}

// The feed's address in releaseCheck is the page's cue to ask, and null means not now. A failure
// text replaces status and body; it is logged with a prefix and a closing full stop. The failed
// check uses up the day, so a feed that is down is not asked again at each status.
TEST(ReleaseCheck, APageWithoutAnAnswerIsLoggedAndCountsAsTheDaysCheck) {
  FeedBridge bridge;
  EXPECT_EQ(bridge.status()["releaseCheck"], kFeed);
  ASSERT_TRUE(bridge.run("check_release", R"({"failure": "the feed did not answer within 30 seconds"})"));
  ASSERT_EQ(bridge.checks.records.size(), 1u);
  EXPECT_EQ(bridge.checks.records[0].failure, "The release check failed: the feed did not answer within 30 seconds.");
  EXPECT_EQ(bridge.status()["releaseCheck"], nullptr);
}

TEST(ReleaseCheck, WithoutAFeedNothingIsAskedOrTaken) {
  Bridge bridge;
  EXPECT_EQ(bridge.run("get_status")->at("releaseCheck"), nullptr);
  EXPECT_FALSE(bridge.run("check_release", nlohmann::json{{"status", 200}, {"body", release("v0.2.0").dump()}}.dump()));
  EXPECT_FALSE(bridge.run("check_release", "{}")) << "status and body are needed without a failure";
}

// The check's day and what it found are in state.json: a restart neither asks again
// before a day has passed nor tells of the same version twice.
TEST(ReleaseCheck, OnceADayAndOnceAVersionAcrossARestart) {
  FeedBridge bridge;
  ASSERT_TRUE(bridge.answer(release("v0.2.0")));
  ASSERT_EQ(bridge.checks.records.size(), 1u);
  ASSERT_TRUE(bridge.checks.records[0].to_announce);

  const SyncMemory remembered = read_sync_memory(bridge.memory_path());
  EXPECT_EQ(remembered.release.checked_unix_seconds, T);
  EXPECT_EQ(remembered.release.announced, "0.2.0");

  // Stands for a new start of the bridge: a new state that knows the earlier run only through
  // state.json. The feed is set by hand again, as FeedBridge did for the first state.
  auto restart = [&](std::uint64_t now) {
    auto state = std::make_unique<BridgeState>(
        bridge.settings_path(), Settings{},
        SyncStart{{now, now}, read_sync_memory(bridge.memory_path()), bridge.memory_path(), {}});
    (void)state->locked([](StateData& data) -> Result<void> {
      data.release_feed = kFeed;
      return {};
    });
    return state;
  };
  auto status_at = [](BridgeState& state, std::uint64_t now) {
    return to_json(*state.locked([&](StateData& data) -> Result<BridgeStatus> {
      return snapshot_status(data, Moment{now, now});
    }));
  };

  auto next = restart(T + 3600);
  const auto later = status_at(*next, T + 3600);
  EXPECT_EQ(later["releaseCheck"], nullptr) << "checked an hour ago";
  EXPECT_EQ(later["newRelease"],
            (nlohmann::ordered_json{{"version", "0.2.0"}, {"url", "https://releases.example.org/tovrin/tag"}}));
  // The day is 86,400 seconds: after 86,399 the feed is not asked, after 86,400 it is. A last
  // check lying more than a day in the future counts as due too; otherwise a clock set back would
  // silence the check until it caught up.
  EXPECT_EQ(status_at(*next, T + kDay - 1)["releaseCheck"], nullptr);
  EXPECT_EQ(status_at(*next, T + kDay)["releaseCheck"], kFeed) << "a day later";
  EXPECT_EQ(status_at(*next, T - kDay - 1)["releaseCheck"], kFeed) << "a clock stepped back over a day";

  testing::ManualClock clock(T + kDay);
  RecordedChecks checks;
  CommandContext context{*next, clock, bridge.credentials, bridge.launch_at_login, nullptr, nullptr, nullptr, &checks};
  ASSERT_TRUE(
      run_command(context, "check_release", nlohmann::json{{"status", 200}, {"body", release("v0.2.0").dump()}}));
  ASSERT_EQ(checks.records.size(), 1u);
  EXPECT_FALSE(checks.records[0].to_announce) << "0.2.0 was told in the earlier run";
  // The check time moves on even though nothing was announced, so the next day is counted from
  // here.
  EXPECT_EQ(read_sync_memory(bridge.memory_path()).release.checked_unix_seconds, T + kDay);
}

TEST(ReleaseCheck, ASkippedVersionIsNeverToldAgainANewerOneIs) {
  FeedBridge bridge;
  ASSERT_TRUE(bridge.answer(release("v0.2.0")));
  // Skipping clears the shown release at once, and without it open_release_page has no address to
  // open.
  const auto skipped = bridge.run("skip_release", R"({"version": "0.2.0"})");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(*skipped, nullptr);
  EXPECT_EQ(bridge.status()["newRelease"], nullptr);
  EXPECT_EQ(read_sync_memory(bridge.memory_path()).release.skipped, "0.2.0");
  EXPECT_FALSE(bridge.run("open_release_page")) << "nothing to open";

  // Skipped before it was ever told: never told.
  FeedBridge fresh;
  ASSERT_TRUE(fresh.run("skip_release", R"({"version": "v0.2.0"})"));
  ASSERT_TRUE(fresh.answer(release("v0.2.0")));
  EXPECT_FALSE(fresh.checks.records.back().to_announce);
  EXPECT_EQ(fresh.status()["newRelease"], nullptr);
  // The clock has not moved since the last answer. The day's wait governs only what the status
  // asks for; an answer handed in sooner is still taken.
  ASSERT_TRUE(fresh.answer(release("v0.3.0")));
  ASSERT_TRUE(fresh.checks.records.back().to_announce);
  EXPECT_EQ(fresh.checks.records.back().to_announce->version, "0.3.0");
  EXPECT_EQ(fresh.status()["newRelease"]["version"], "0.3.0");

  EXPECT_FALSE(fresh.run("skip_release", R"({"version": "soon"})"));
  EXPECT_EQ(fresh.status()["newRelease"]["version"], "0.3.0") << "a refused skip changes nothing";
}

TEST(ReleaseCheck, TheReleasePageOpensInTheBrowserOnlyForTheReleaseShown) {
  FeedBridge bridge;
  // The command takes no address from the page; it opens the one kept from an earlier answer, so
  // before any answer it is refused.
  EXPECT_FALSE(bridge.run("open_release_page"));
  ASSERT_TRUE(bridge.answer(release("v0.2.0")));
  ASSERT_TRUE(bridge.run("open_release_page"));
  EXPECT_EQ(bridge.browser.opened, std::vector<std::string>{"https://releases.example.org/tovrin/tag"});

  // A newer answer that then fails keeps what was found; an older one clears it.
  ASSERT_TRUE(bridge.answer_text("not json"));
  // An unreadable answer says nothing about releases, so 0.2.0 stays; v0.1.0 is a valid answer
  // saying that nothing is newer than this bridge.
  EXPECT_EQ(bridge.status()["newRelease"]["version"], "0.2.0");
  ASSERT_TRUE(bridge.answer(release("v0.1.0")));
  EXPECT_EQ(bridge.status()["newRelease"], nullptr);
}

}  // namespace
}  // namespace tovrin
