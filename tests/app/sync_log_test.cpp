// The sync log: one line per result and per page failure, rotated at its limit, and
// never in the way of a sync.

#include "app/background/sync_log.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/background/local_time.hpp"
#include "fakes.hpp"

namespace tovrin::app {
namespace {

using testing::TempConfigHome;

// Checks how a moment is written as local time and how the sync log stores its lines. The time
// tests come first because the log tests build their expected lines with the same iso8601 and
// to_local_time. Each log test writes records through a SyncLog and reads the file back with
// lines_of, which opens it in binary so that a stray carriage return would show in the comparison.
// The remaining tests cover rotation, a place that cannot be written and the choice of the path.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LocalTime, Iso8601WithItsOffset) {
  struct Case {
    LocalTime time;
    const char* iso;
    const char* clock;
  };
  const Case cases[] = {
      {{2026, 12, 14, 14, 5, 9, 3600}, "2026-12-14T14:05:09+01:00", "14:05"},
      {{2026, 7, 1, 0, 0, 0, 0}, "2026-07-01T00:00:00+00:00", "00:00"},
      {{2026, 3, 2, 23, 59, 59, -(9 * 3600 + 30 * 60)}, "2026-03-02T23:59:59-09:30", "23:59"},
      {{2026, 1, 5, 8, 3, 0, 5 * 3600 + 45 * 60}, "2026-01-05T08:03:00+05:45", "08:03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iso8601(c.time), c.iso);
    EXPECT_EQ(hours_and_minutes(c.time), c.clock);
  }
}

TEST(LocalTime, TheOffsetLeadsBackToTheSameMoment) {
  // Whatever the machine's zone: the local fields less the offset are the instant.
  for (const std::uint64_t at : {0ull, 1'700'000'000ull, 1'781'000'000ull}) {
    const LocalTime local = to_local_time(at);
    // Counts whole days without the library under test, so a mistake there cannot cancel itself
    // out here. 1970-01-01 gives 0, and 1970-03-01 gives 31 + 28 + 1 - 1 = 59.
    const auto days = [](int y, int m, int d) {
      // Days since the epoch, for the check only (valid from 1970 on).
      long long total = 0;
      for (int year = 1970; year < y; ++year)
        total += (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
      const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      // The leap day is added only once February is a completed month, so dates in January and
      // February of a leap year do not count it.
      for (int month = 1; month < m; ++month)
        total += month_days[month - 1] + (month == 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
      return total + d - 1;
    };
    // The year loop cannot count backwards: 1969-12-31 would come out as day 364 instead of -1.
    if (local.year < 1970) continue;  // a zone west of UTC at the epoch itself
    // The offset is positive east of UTC, so it is subtracted. At instant 0 in a +01:00 zone the
    // clock reads 01:00:00, and 3600 - 3600 gives 0 again.
    const long long seconds = days(local.year, local.month, local.day) * 86400 + local.hour * 3600 + local.minute * 60 +
                              local.second - local.utc_offset_seconds;
    EXPECT_EQ(seconds, static_cast<long long>(at));
  }
}

class SyncLogTest : public ::testing::Test {
 protected:
  std::filesystem::path file() { return folder.config_home().value() / "state" / "com.tovrin.bridge" / "sync.log"; }
  TempConfigHome folder;
};

TEST_F(SyncLogTest, OneLinePerResultAndPageEventWithTheLocalTime) {
  SyncLog log(file());
  log.sync_recorded({true, "Uploaded 2 characters, 0 skills.", 1'700'000'000, SyncReason::Ok});
  // The line feed becomes a space, and the carriage return with the tab after it becomes a single
  // one, so a message cannot spill into a second line.
  log.sync_recorded({false, "Upload failed (500): line one\nline two\r\tend", 1'700'000'060, SyncReason::WebsiteError});
  log.page_event(1'700'000'120, "The page's web process ended; the page is loaded again in 1 s.");
  log.sync_recorded({false, "The sync did not run: the page did not answer.", 1'700'000'180, SyncReason::NotRun});
  log.sync_recorded({false, "No sync token stored.", 1'700'000'240, SyncReason::NoToken});
  // Both download messages begin with the same words; the DownloadFailure value alone picks the
  // word in the line, "download-failed" here and "no-data" for the next.
  log.download_failed(1'700'000'300, "Download failed (500): down", DownloadFailure::Failed);
  log.download_failed(1'700'000'360, "Download failed (404): unknown error", DownloadFailure::NoData);

  const auto lines = lines_of(file());
  ASSERT_EQ(lines.size(), 7u);
  // A failure carries an outcome word and a reason word. NotRun and NoToken share the outcome
  // "not-run", while a website error is "failed"; a success has "ok" and no reason.
  EXPECT_EQ(lines[3],
            iso8601(to_local_time(1'700'000'180)) + " not-run not-run The sync did not run: the page did not answer.");
  EXPECT_EQ(lines[4], iso8601(to_local_time(1'700'000'240)) + " not-run no-token No sync token stored.");
  EXPECT_EQ(lines[5], iso8601(to_local_time(1'700'000'300)) + " download-failed Download failed (500): down");
  EXPECT_EQ(lines[6], iso8601(to_local_time(1'700'000'360)) + " no-data Download failed (404): unknown error");
  EXPECT_EQ(lines[0], iso8601(to_local_time(1'700'000'000)) + " ok Uploaded 2 characters, 0 skills.");
  EXPECT_EQ(lines[1],
            iso8601(to_local_time(1'700'000'060)) + " failed website-error Upload failed (500): line one line two end");
  EXPECT_EQ(lines[2], iso8601(to_local_time(1'700'000'120)) +
                          " page The page's web process ended; the page is loaded again in 1 s.");
  // The other expectations use iso8601 themselves, so this one checks the shape of the timestamp
  // independently.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d ok .*)")));
}

TEST_F(SyncLogTest, AtItsLimitTheLogBecomesTheOldOneAndOnlyOneOldIsKept) {
  const std::string message(90, 'x');
  // The timestamp has 25 characters, so this is 25 + 4 + 90 = 119, one less than the 120 bytes a
  // line takes on disk with its newline.
  const std::size_t line_size =
      iso8601(to_local_time(0)).size() + 4 + message.size();  // " ok " and the newline less one
  // The limit is 119 * 3 + 10 = 367 bytes: three lines take 360 and fit, a fourth does not.
  SyncLog log(file(), /*rotate_at=*/line_size * 3 + 10);
  for (int i = 0; i < 3; ++i) log.sync_recorded({true, message, 0, SyncReason::Ok});
  EXPECT_EQ(lines_of(file()).size(), 3u);
  // This line needs 54 bytes and 360 + 54 is over 367, so the full file is moved aside before the
  // line is written.
  log.sync_recorded({false, "fourth", 0, SyncReason::WebsiteError});
  auto old = file();
  old += ".1";
  EXPECT_EQ(lines_of(old).size(), 3u);
  EXPECT_EQ(lines_of(file()).size(), 1u);
  // The new file grows from 54 to 174 and 294 bytes; the third line would make 414, so the log
  // rotates a second time and "fourth" heads the old file.
  for (int i = 0; i < 3; ++i) log.sync_recorded({true, message, 0, SyncReason::Ok});
  EXPECT_EQ(lines_of(old).size(), 3u) << "the first old file is gone, the second took its place";
  EXPECT_EQ(lines_of(old)[0].substr(lines_of(old)[0].size() - 6), "fourth");
  EXPECT_LE(std::filesystem::file_size(file()), line_size * 3 + 10);
}

TEST_F(SyncLogTest, ALogThatCannotBeWrittenIsSkippedQuietly) {
  // Where the log's folder should be, a file: nothing can be written, nothing fails.
  std::filesystem::create_directories(file().parent_path().parent_path());
  // The temporary stream creates the file and closes it at the end of the statement, before the
  // log tries to use the place as a folder.
  std::ofstream(file().parent_path()) << "in the way";
  SyncLog log(file());
  log.sync_recorded({false, "Failed to fetch", 0, SyncReason::WebsiteError});
  EXPECT_FALSE(std::filesystem::exists(file()));

  SyncLog nowhere(std::nullopt);
  nowhere.sync_recorded({true, "fine", 0, SyncReason::Ok});  // no state folder at all
}

TEST(SyncLogPlace, TheBridgesFolderInTheStateHome) {
  struct StateHome final : AppPaths {
    Result<std::filesystem::path> config_home() override { return std::filesystem::path("/config"); }
    Result<std::filesystem::path> state_home() override { return std::filesystem::path("/state"); }
  } paths;
  EXPECT_EQ(SyncLog::in_state_home(paths).file(), std::filesystem::path("/state/com.tovrin.bridge/sync.log"));
  // Leaves state_home to the base class, whose answer must lead to a log without a file rather
  // than to a fallback under config_home.
  struct NoStateHome final : AppPaths {
    Result<std::filesystem::path> config_home() override { return std::filesystem::path("/config"); }
  } none;
  EXPECT_EQ(SyncLog::in_state_home(none).file(), std::nullopt);
}

}  // namespace
}  // namespace tovrin::app
