// The diagnostics report: its lines from a known state, the token kept out of it
// wherever its text turns up, and files that are missing or unreadable said as such.

#include "core/diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_io.hpp"
#include "core/utc_time.hpp"
#include "platform/memory/memory_system_report.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::Bridge;

// Plants a known state in a bridge, runs get_diagnostics and checks the text it returns line by
// line. ReportedBridge ties the settings, the system and shell facts, the state file and the sync
// log together at a fixed time, while lines_of and line_named take the report apart. State has to
// be planted before report() is called, since each call yields the text for that moment. Redaction
// and time formatting are also tested on their own, without a bridge.
constexpr std::uint64_t kNow = 1'700'000'000;  // 2023-11-14T22:13:20Z

// A random-looking token, so that any piece of it in a report is a leak, not chance.
constexpr const char* kToken = "q7ZtW2vLx9RkpB4mHs";

// The settings of a member who is fully set up, so that the report has a value to show on each of
// these lines. The game folder comes from the caller, because the path is quoted in the report.
Settings member_settings(const std::filesystem::path& game) {
  Settings s;
  s.api_base_url = "https://guild.tovrin.test";
  s.saved_variables_path = file_io::path_to_utf8(game / "Quellmoor.lua");
  s.update_interval_minutes = 45;
  s.verified_member = "Aldric";
  s.verified_guild = "Quellmoor Vanguard";
  // 10,000 seconds before kNow, that is 2 h 46 min 40 s, which the report writes as 19:26:40.
  s.verified_at_unix_seconds = 1'699'990'000;
  s.verified_website = "https://guild.tovrin.test";
  s.sync_when_game_saves = false;
  return s;
}

// A bridge with stand-in reports of the system and the shell, and its sync log in its
// state folder.
struct ReportedBridge {
  // kNow fixes the clock, which makes the "Made" line predictable. The context gets the addresses
  // of this object's own members, so a ReportedBridge must stay where it was built: a copy would
  // still point at the reports of the first one.
  explicit ReportedBridge(Settings settings = {}) : bridge(std::move(settings), kNow) {
    bridge.context.system_report = &system;
    bridge.context.shell_report = &shell;
    bridge.context.sync_log = log_path();
    // The tests put the log and the state file in place themselves, so their folder has to exist
    // first.
    std::filesystem::create_directories(bridge.dir / "state");
  }
  std::filesystem::path log_path() const { return bridge.dir / "state" / "sync.log"; }
  // A failed command is noted and gives an empty text, so the caller's checks fail in the ordinary
  // way instead of reading a value that is not there. The result is a JSON string; get unwraps it,
  // where dump would add quotes and escape the line breaks.
  std::string report() {
    auto value = bridge.run("get_diagnostics");
    EXPECT_TRUE(value.ok()) << value.error();
    return value ? value->get<std::string>() : std::string();
  }

  Bridge bridge;
  // Each pair becomes a line "name: value", in this order.
  MemorySystemReport system{{{"Operating system", "Testix 3 (Brindle)"}, {"Session type", "x11"}}};
  MemorySystemReport shell{{{"Tray host", "yes"}, {"Page host", "running"}}};
};

// A line break ends a line and does not start another: "a\nb\n" gives a and b, with no empty line
// after them. Empty lines in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Must come before the next step: npos + 1 wraps to 0, and the loop would start over from the
    // beginning.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The colon and space belong to the match, so "Recorded last success" does not find "Recorded last
// success message". Quoted log lines are indented and cannot match either. A missing line comes
// back as a text that says so, which makes the failed comparison readable.
std::string line_named(const std::string& report, std::string_view name) {
  for (const auto& line : lines_of(report)) {
    if (line.starts_with(std::string(name) + ": ")) return line;
  }
  return "(no line " + std::string(name) + ")";
}

TEST(Diagnostics, ReportsEachFactOnItsLine) {
  testing::TempDir game;
  ReportedBridge reported(member_settings(game.path()));
  Bridge& bridge = reported.bridge;
  bridge.launch_at_login.enabled = true;
  bridge.credentials.secret = kToken;
  // The success lies 1000 seconds before kNow, hence 21:56:40 in the report.
  testing::write_bytes(
      bridge.memory_path(),
      R"({"lastSuccessUnixSeconds":1699999000,"lastSuccessMessage":"Uploaded 3 characters.","tokenRejected":false})");
  // The log's times carry an offset of +01:00 and are quoted as they stand, while the report
  // writes its own times in UTC.
  testing::write_bytes(reported.log_path(),
                       "2023-11-14T23:00:00+01:00 ok Uploaded 3 characters.\n"
                       "2023-11-14T23:10:00+01:00 page The page is loaded again after a pause of 1 s.\n");
  // Recorded after the state file is in place, so that there is an earlier success to keep. The
  // raw string needs the delimiter json because the message holds a parenthesis followed by a
  // quote, which would end a plain one.
  ASSERT_TRUE(
      bridge
          .run("record_sync_result", R"json({"ok":false,"message":"Website down (503)","reason":"website-error"})json")
          .ok());
  const std::string log = file_io::path_to_utf8(reported.log_path());
  const std::string state = file_io::path_to_utf8(bridge.memory_path());

  const std::string report = reported.report();
  const std::vector<std::string> expected = {
      "Tovrin Bridge diagnostics",
      "Made: 2023-11-14T22:13:20Z",
      "Version: 0.1.0",
      "Built for: " + lines_of(report)[3].substr(std::string("Built for: ").size()),
      "Operating system: Testix 3 (Brindle)",
      "Session type: x11",
      "Tray host: yes",
      "Page host: running",
      "Website address: https://guild.tovrin.test",
      "SavedVariables file: " + file_io::path_to_utf8(game.path() / "Quellmoor.lua"),
      "Sync interval: 45 minutes",
      "Launch at login: enabled",
      "Sync when the game saves: off",
      "Token stored: yes",
      "Verified member: Aldric",
      "Verified guild: Quellmoor Vanguard",
      "Verified at: 2023-11-14T19:26:40Z",
      "Verified website: https://guild.tovrin.test",
      // What the failure just recorded left there: the last success stays.
      "State file: " + state,
      "Recorded last success: 2023-11-14T21:56:40Z",
      "Recorded last success message: Uploaded 3 characters.",
      "Recorded token rejected: no",
      // A failure retries after a minute, spread by ±20 % (the bridge's spread is 0.5).
      lines_of(report)[22],
      "Last result: failed (website-error): Website down (503)",
      "Sync log: " + log + " (the last 2 lines follow)",
      "  2023-11-14T23:00:00+01:00 ok Uploaded 3 characters.",
      "  2023-11-14T23:10:00+01:00 page The page is loaded again after a pause of 1 s.",
  };
  EXPECT_EQ(lines_of(report), expected) << report;
  EXPECT_TRUE(lines_of(report)[3].starts_with("Built for: ")) << report;
  // A minute spread by 20 % is 48 to 72 seconds, so the time falls between 22:14:08 and 22:14:32,
  // and the hour is the same for any spread.
  EXPECT_TRUE(lines_of(report)[22].starts_with("Next update: 2023-11-14T22:")) << report;
  // lines_of gives the same lines with or without the last line break, so it is checked here.
  EXPECT_TRUE(report.ends_with("\n"));
}

TEST(Diagnostics, AFreshBridgeSaysWhatIsNotThereYet) {
  ReportedBridge reported;
  // With no source for them, the system and shell facts shrink to one line each.
  reported.bridge.context.system_report = nullptr;
  reported.bridge.context.shell_report = nullptr;
  const std::string report = reported.report();
  const std::vector<std::pair<std::string_view, std::string>> expected = {
      {"Operating system", "Operating system: not known to this host"},
      {"Shell", "Shell: none in this process"},
      {"SavedVariables file", "SavedVariables file: not set"},
      {"Launch at login", "Launch at login: not enabled"},
      {"Token stored", "Token stored: no"},
      {"Verified member", "Verified member: none"},
      {"Verified at", "Verified at: never"},
      {"State file",
       "State file: " + file_io::path_to_utf8(reported.bridge.memory_path()) + " (missing: nothing recorded yet)"},
      {"Last result", "Last result: none this run"},
      {"Sync log", "Sync log: " + file_io::path_to_utf8(reported.log_path()) + " (missing: nothing logged yet)"},
  };
  for (const auto& [name, line] : expected) EXPECT_EQ(line_named(report, name), line) << report;
  // Searches the whole text, so it covers the line with the message as well as the one with the
  // time.
  EXPECT_EQ(report.find("Recorded last success"), std::string::npos) << "nothing recorded, nothing quoted";
}

// Every place an outside text reaches the report: a logged line, a recorded message,
// the settings, a system fact.
TEST(Diagnostics, NeverCarriesTheTokenWhereverItsTextTurnsUp) {
  testing::TempDir game;
  ReportedBridge reported(member_settings(game.path()));
  Bridge& bridge = reported.bridge;
  // Stored through the command, as the page would do it; the report must then know this token in
  // order to remove it.
  ASSERT_TRUE(bridge.run("save_token", nlohmann::json{{"token", kToken}}.dump()).ok());
  ASSERT_TRUE(
      bridge
          .run("save_token_verification",
               nlohmann::json{{"memberName", std::string("Aldric ") + kToken}, {"guildName", "Vanguard"}}.dump())
          .ok());
  const std::string echoed = std::string("The website said: bad token ") + kToken + ".";
  // A failure and then a success with the same text: the success becomes the last result and also
  // the recorded last success, so the token is tried in both lines.
  ASSERT_TRUE(bridge.run("record_sync_result", nlohmann::json{{"ok", false}, {"message", echoed}}.dump()).ok());
  ASSERT_TRUE(bridge.run("record_sync_result", nlohmann::json{{"ok", true}, {"message", echoed}}.dump()).ok());
  // Twice in a row with nothing between, so that the second must be found right where the first
  // ends.
  testing::write_bytes(reported.log_path(),
                       std::string("2023-11-14T23:00:00+01:00 failed website-error Bearer ") + kToken + kToken + "\n");
  // Assigned into the same member, so the pointer in the context stays good.
  reported.system = MemorySystemReport({{"Desktop", std::string("X-") + kToken}});

  const std::string report = reported.report();
  const std::string token = kToken;
  // Looks for each run of six characters, 13 of them in this token of 18, so a token that was cut
  // short before it was replaced would be noticed too.
  for (std::size_t at = 0; at + 6 <= token.size(); ++at) {
    EXPECT_EQ(report.find(token.substr(at, 6)), std::string::npos) << "a piece of the token: " << report;
  }
  EXPECT_EQ(line_named(report, "Token stored"), "Token stored: yes");
  // Only the token is replaced; the name around it stays.
  EXPECT_EQ(line_named(report, "Verified member"), "Verified member: Aldric [token]");
  EXPECT_EQ(line_named(report, "Last result"), "Last result: ok: The website said: bad token [token].");
  EXPECT_EQ(line_named(report, "Recorded last success message"),
            "Recorded last success message: The website said: bad token [token].");
  EXPECT_EQ(line_named(report, "Desktop"), "Desktop: X-[token]");
  EXPECT_NE(report.find("  2023-11-14T23:00:00+01:00 failed website-error Bearer [token][token]\n"), std::string::npos)
      << report;
}

// An empty secret must leave the text as it is, although an empty text is found at every position.
// A text that holds only the beginning of the secret is not touched.
TEST(Diagnostics, WithoutSecretReplacesEveryOccurrence) {
  struct Case {
    std::string_view text;
    std::string_view secret;
    std::string_view expected;
  };
  const Case cases[] = {
      {"abc", "", "abc"},
      {"", "s", ""},
      {"xSECRETySECRET", "SECRET", "x[token]y[token]"},
      {"SECRETSECRET", "SECRET", "[token][token]"},
      {"SECRE", "SECRET", "SECRE"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_secret(c.text, c.secret), c.expected) << c.text;
}

// A file the report cannot read is one line saying so; the rest of the report stands.
TEST(Diagnostics, FilesThatCannotBeReadAreSaidAsSuch) {
  struct Case {
    const char* name;
    // Lays out the state file and the log; returns nothing.
    void (*lay_out)(const std::filesystem::path& state, const std::filesystem::path& log);
    // Only the beginning of what follows the path, because the system's own error text may come
    // after it. An empty text asks for nothing beyond the path.
    const char* state_says;  // after the path
    const char* log_says;
  };
  const Case cases[] = {
      {"folders where the files should be",
       [](const std::filesystem::path& state, const std::filesystem::path& log) {
         // A folder in the file's place cannot be read as a file even by root, for whom permission
         // bits would not count.
         std::filesystem::create_directories(state);
         std::filesystem::create_directories(log);
       },
       " (could not be read: ", " (could not be read: "},
      {"a malformed state file and an empty log",
       [](const std::filesystem::path& state, const std::filesystem::path& log) {
         // Cut off after the colon, so it is not valid JSON.
         testing::write_bytes(state, "{\"lastSuccessUnixSeconds\": ");
         // The file has bytes in it but no line with text, which still counts as empty.
         testing::write_bytes(log, "\n\n");
       },
       " (malformed: counts as no record)", " (empty)"},
      {"a log too large to read",
       [](const std::filesystem::path& state, const std::filesystem::path& log) {
         testing::write_bytes(state, "{}");
         // One byte over the limit, the smallest size that must be refused.
         testing::write_bytes(log, std::string(kMaxDiagnosticsLogBytes + 1, 'x'));
       },
       "", " (not read: larger than 1024 KiB)"},
  };
  for (const auto& c : cases) {
    ReportedBridge reported;
    // The credentials fail in each case too, so the report has to get past several unreadable
    // sources at once.
    reported.bridge.credentials.failure = "The keyring is locked.";
    c.lay_out(reported.bridge.memory_path(), reported.log_path());
    const std::string report = reported.report();
    const std::string state_line = line_named(report, "State file");
    const std::string log_line = line_named(report, "Sync log");
    EXPECT_TRUE(
        state_line.starts_with("State file: " + file_io::path_to_utf8(reported.bridge.memory_path()) + c.state_says))
        << c.name << ": " << state_line;
    EXPECT_TRUE(log_line.starts_with("Sync log: " + file_io::path_to_utf8(reported.log_path()) + c.log_says))
        << c.name << ": " << log_line;
    // Neither yes nor no: a locked store does not tell whether there is a token.
    EXPECT_EQ(line_named(report, "Token stored"), "Token stored: not known (The keyring is locked.)") << c.name;
    EXPECT_EQ(line_named(report, "Version"), "Version: 0.1.0") << c.name;
  }
}

TEST(Diagnostics, QuotesTheLastFiftyLinesOfTheLog) {
  ReportedBridge reported;
  std::string log;
  for (int i = 1; i <= 60; ++i) log += "2023-11-14T23:00:00+01:00 ok line " + std::to_string(i) + "\n";
  // A line written by something else, with a control character in it, stays one line.
  log += "2023-11-14T23:00:01+01:00 ok forged\rSync log: none";
  // 61 lines in all, the last without a line break. The last 50 are numbers 12 to 60, which makes
  // 49, and the forged one.
  testing::write_bytes(reported.log_path(), log);
  const std::vector<std::string> lines = lines_of(reported.report());
  const auto at = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Sync log: "); });
  ASSERT_NE(at, lines.end());
  EXPECT_TRUE(at->ends_with(" (the last 50 lines follow)")) << *at;
  // The heading and its 50 lines, with nothing after them: the log closes the report.
  ASSERT_EQ(lines.end() - at, 51);
  EXPECT_EQ(*(at + 1), "  2023-11-14T23:00:00+01:00 ok line 12");
  // The carriage return has become a space, so the text after it cannot pass for a line of the
  // report.
  EXPECT_EQ(lines.back(), "  2023-11-14T23:00:01+01:00 ok forged Sync log: none");
}

// Just after a rotation the new log holds a few lines: the rest of the fifty come from
// the old file, in the order they were written.
TEST(Diagnostics, TakesTheLinesBeforeARotationFromTheOldLog) {
  ReportedBridge reported;
  std::string old_log;
  for (int i = 1; i <= 60; ++i) old_log += "2023-11-14T22:00:00+01:00 ok old " + std::to_string(i) + "\n";
  std::filesystem::path old_path = reported.log_path();
  // Appends to the file name, giving sync.log.1; the operator /= would look for a file inside a
  // folder called sync.log.
  old_path += ".1";
  testing::write_bytes(old_path, old_log);
  testing::write_bytes(reported.log_path(),
                       "2023-11-14T23:00:00+01:00 ok new 1\n2023-11-14T23:00:00+01:00 ok new 2\n"
                       "2023-11-14T23:00:00+01:00 ok new 3\n");
  const std::vector<std::string> lines = lines_of(reported.report());
  const auto at = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Sync log: "); });
  ASSERT_NE(at, lines.end());
  // Three lines are new, so 50 - 3 = 47 come from the old file, and the heading says which file
  // they are from.
  EXPECT_EQ(*at, "Sync log: " + file_io::path_to_utf8(reported.log_path()) +
                     " (the last 50 lines follow, the first 47 from " + file_io::path_to_utf8(old_path) + ")");
  ASSERT_EQ(lines.end() - at, 51);
  EXPECT_EQ(*(at + 1), "  2023-11-14T22:00:00+01:00 ok old 14");
  EXPECT_EQ(*(at + 47), "  2023-11-14T22:00:00+01:00 ok old 60");
  EXPECT_EQ(lines.back(), "  2023-11-14T23:00:00+01:00 ok new 3");
}

TEST(UtcTime, WritesIso8601) {
  // The leap year rule at its two century cases: 2000 divides by 400 and has a 29 February, 2100
  // does not, so one second after 28 February it is 1 March. The times in 2100 also lie beyond
  // what a signed 32-bit count of seconds can hold.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951'782'400, "2000-02-29T00:00:00Z"},
      {1'700'000'000, "2023-11-14T22:13:20Z"},
      {4'107'542'399, "2100-02-28T23:59:59Z"},
      {4'107'542'400, "2100-03-01T00:00:00Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(utc_iso8601(seconds), text) << seconds;
}

}  // namespace
}  // namespace tovrin
