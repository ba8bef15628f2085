/*
 * Pins how JSON from the website becomes a WebSyncDataInput: which members may be missing or null,
 * which defaults fill the gaps, and which exact error text a wrong value gives. The helpers parse
 * a JSON literal and pass it to read_web_sync_data; tests of accepted input then compare the
 * resulting records, and tests of refused input compare the error. Reading is all or nothing, so a
 * single bad value anywhere fails the document.
 */
#include "core/web_sync_data.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tovrin {
namespace {

// Text that is not JSON throws in parse before the reader runs, so an error in the Result comes
// from the reader. Number forms are settled by then too: the reader sees the parser's integer or
// double, not the digits as written.
Result<WebSyncDataInput> read(std::string_view json_text) {
  return read_web_sync_data(nlohmann::json::parse(json_text));
}

// EXPECT_TRUE is used because gtest's ASSERT macros need a function returning void. After a
// failure the caller therefore goes on with a default value; the failure is already recorded, even
// if a later comparison with defaults happens to match.
WebSyncDataInput read_ok(std::string_view json_text) {
  auto result = read(json_text);
  EXPECT_TRUE(result.ok()) << json_text << " -> " << (result.ok() ? "" : result.error());
  return result.ok() ? std::move(result).value() : WebSyncDataInput{};
}

TEST(WebSyncDataReader, EmptyObjectTakesEveryDefault) {
  const auto data = read_ok("{}");
  // Equality alone would still pass if a default changed in the struct, so the checks below also
  // state what the defaults are.
  EXPECT_EQ(data, WebSyncDataInput{});
  EXPECT_FALSE(data.synced_at.has_value());
  EXPECT_FALSE(data.max_officer_rank_index.has_value());
  EXPECT_EQ(data.website_url, "");
  EXPECT_TRUE(data.member_tenure.empty());
  EXPECT_TRUE(data.calendar.empty());
  EXPECT_TRUE(data.account_characters.empty());
}

TEST(WebSyncDataReader, ReadsEveryMemberOfEveryRecord) {
  const auto data = read_ok(R"({
    "syncedAt": 1700000000, "websiteUrl": "https://guild.example.com", "discordUrl": "https://discord.gg/x",
    "maxOfficerRankIndex": 2,
    "memberTenure": {"Ann": {"name": "Ann-Realm", "joinedAt": 10, "joinedEstimated": true,
                             "rankChangedAt": 20, "updatedAt": 30, "manualOverride": true}},
    "calendar": [{"id": "e1", "title": "Raid", "category": "raid", "dateKey": "2024-05-01", "time": "20:00",
                  "dateTime": "2024-05-01T20:00", "instanceId": "vault-1", "instanceName": "Ember Vault",
                  "zone": "Cinderpeak", "raidLeader": "Ann", "openAttendance": true, "repeatWeekly": true,
                  "notes": "Bring flasks", "signups": {"accepted": 10, "tentative": 2, "declined": 1}}],
    "accountCharacters": [{"name": "Ann", "realm": "Orrowmere", "level": 70, "className": "Paladin",
                           "isPrimary": true}]
  })");

  // The records are filled by position, so the values must follow the member order of each struct.
  // Numbers differ within a record (10, 20, 30 for the tenure times; 10, 2, 1 for the signups),
  // which makes two swapped members show up as a mismatch.
  WebSyncDataInput expected;
  expected.synced_at = 1700000000;
  expected.website_url = "https://guild.example.com";
  expected.discord_url = "https://discord.gg/x";
  expected.max_officer_rank_index = 2;
  expected.member_tenure["Ann"] = WebTenureRecord{"Ann-Realm", 10, true, 20, 30, true};
  expected.calendar.push_back(WebCalendarEvent{"e1", "Raid", "raid", "2024-05-01", "20:00", "2024-05-01T20:00",
                                               "vault-1", "Ember Vault", "Cinderpeak", "Ann", true, true,
                                               "Bring flasks", WebCalendarSignups{10, 2, 1}});
  expected.account_characters.push_back(WebAccountCharacter{"Ann", "Orrowmere", 70, "Paladin", true});
  EXPECT_EQ(data, expected);
}

// Null is accepted where a member may be absent, and then means just that.
TEST(WebSyncDataReader, NullWhereAllowedIsTheSameAsMissing) {
  // Each entry is compared with the one at the same index in without_nulls. The loop takes its
  // length from this array, so a new case needs its partner below, or the second array is read
  // past its end.
  const char* const documents[] = {
      R"({"syncedAt": null})",
      R"({"maxOfficerRankIndex": null})",
      R"({"memberTenure": {"A": {"joinedAt": null, "rankChangedAt": null, "updatedAt": null}}})",
      R"({"calendar": [{"instanceId": null, "instanceName": null, "zone": null, "raidLeader": null,
                        "notes": null}]})",
      R"({"accountCharacters": [{"realm": null, "level": null, "className": null}]})",
  };
  const char* const without_nulls[] = {
      "{}", "{}", R"({"memberTenure": {"A": {}}})", R"({"calendar": [{}]})", R"({"accountCharacters": [{}]})",
  };
  for (std::size_t i = 0; i < std::size(documents); ++i) {
    EXPECT_EQ(read_ok(documents[i]), read_ok(without_nulls[i])) << documents[i];
  }
}

// Names match by exact case and only at their own level: "WebsiteUrl" and "websiteurl" are both
// unknown, and "syncedAt" means nothing inside a calendar event, so its 1.5 passes there.
TEST(WebSyncDataReader, UnknownMembersAreIgnoredAtEveryLevel) {
  // Values that would be refused in a known member show they are never looked at.
  const auto with_extras = read_ok(R"({
    "extra": {"deep": [1.5, null]}, "WebsiteUrl": 5, "websiteurl": null,
    "memberTenure": {"A": {"joinedAt": 1, "Name": 5, "extra": null}},
    "calendar": [{"id": "e1", "syncedAt": 1.5, "signups": {"accepted": 3, "maybe": "x"}}],
    "accountCharacters": [{"name": "c", "guild": {}}]
  })");
  // The known members beside the extras must still be read, hence joinedAt 1 and accepted 3 remain
  // here.
  const auto plain = read_ok(R"({
    "memberTenure": {"A": {"joinedAt": 1}},
    "calendar": [{"id": "e1", "signups": {"accepted": 3}}],
    "accountCharacters": [{"name": "c"}]
  })");
  EXPECT_EQ(with_extras, plain);
}

TEST(WebSyncDataReader, IntegersCoverTheSigned64BitRange) {
  // Both limits must arrive exactly. A detour through double would round 9223372036854775807 up to
  // 9223372036854775808, which no longer fits. Signup counts have no lower bound in the reader, so
  // negative ones pass unchanged.
  const auto data = read_ok(R"({"syncedAt": -9223372036854775808, "maxOfficerRankIndex": 9223372036854775807,
                                "calendar": [{"signups": {"accepted": -1, "tentative": 0, "declined": -5}}]})");
  EXPECT_EQ(data.synced_at, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(data.max_officer_rank_index, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(data.calendar.at(0).signups, (WebCalendarSignups{-1, 0, -5}));
}

TEST(WebSyncDataReader, MissingSignupsAreZeroAndPartialOnesKeepTheirDefaults) {
  // The first event has no signups object at all, the second has one with a single member; in
  // both, each count not given is zero.
  const auto data = read_ok(R"({"calendar": [{}, {"signups": {"tentative": 4}}]})");
  EXPECT_EQ(data.calendar.at(0).signups, (WebCalendarSignups{0, 0, 0}));
  EXPECT_EQ(data.calendar.at(1).signups, (WebCalendarSignups{0, 4, 0}));
}

TEST(WebSyncDataReader, EmptyTextIsPresentUnlikeMissingOrNull) {
  const auto data = read_ok(R"({"calendar": [{"zone": ""}, {"zone": null}, {}]})");
  // Comparing with a filled optional fails for nullopt, so this proves the empty text was kept as
  // a value.
  EXPECT_EQ(data.calendar.at(0).zone, std::optional<std::string>(""));
  EXPECT_FALSE(data.calendar.at(1).zone.has_value());
  EXPECT_FALSE(data.calendar.at(2).zone.has_value());
}

TEST(WebSyncDataReader, TenureKeysAreOrderedByTheirBytes) {
  // Bytes must compare as unsigned: as a signed char, 0xC3 would be negative and put the last key
  // ahead of the ASCII ones. The empty key is accepted like any other and sorts first.
  const auto data = read_ok(R"({"memberTenure": {"bob": {}, "alice": {}, "\u00c4rger": {}, "Bob": {},
                                                 "_x": {}, "Zed": {}, "": {}}})");
  std::vector<std::string> keys;
  for (const auto& entry : data.member_tenure) keys.push_back(entry.first);
  // Upper-case ASCII before '_' before lower-case, and UTF-8 (0xC3 …) after all ASCII.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "Bob", "Zed", "_x", "alice", "bob", "\u00c4rger"}));
}

TEST(WebSyncDataReader, ArraysKeepTheirOrder) {
  // The ids 3, 1, 2 are neither ascending nor descending, so sorting in either direction would be
  // noticed.
  const auto data = read_ok(R"({"calendar": [{"id": "3"}, {"id": "1"}, {"id": "2"}],
                                "accountCharacters": [{"name": "z"}, {"name": "a"}]})");
  // Stops the test on a wrong size, since operator[] below does not check its index.
  ASSERT_EQ(data.calendar.size(), 3u);
  EXPECT_EQ(data.calendar[0].id, "3");
  EXPECT_EQ(data.calendar[1].id, "1");
  EXPECT_EQ(data.calendar[2].id, "2");
  EXPECT_EQ(data.account_characters.at(0).name, "z");
  EXPECT_EQ(data.account_characters.at(1).name, "a");
}

// A tenure name is plain text, not an optional: missing and empty both end as "", in contrast to a
// calendar zone. The single space shows that the reader does not trim.
TEST(WebSyncDataReader, EmptyAndSpaceNamesAreKeptAsGiven) {
  const auto data = read_ok(R"({"memberTenure": {"A": {"name": ""}, "B": {"name": " "}, "C": {}}})");
  EXPECT_EQ(data.member_tenure.at("A").name, "");
  EXPECT_EQ(data.member_tenure.at("B").name, " ");
  EXPECT_EQ(data.member_tenure.at("C").name, "");
}

// One refused document and its complete error text. The detail names the value found and the kind
// expected, but not the member it was found in, so cases for different members can share the same
// text.
struct Refusal {
  const char* document;
  const char* detail;
};

// "Invalid type" means the wrong kind of JSON value; "invalid value" means an integer outside the
// signed range, such as 9223372036854775808, one past the maximum. A double is refused even when
// it is whole: 1e3 is reported as `1000.0`. Members that accept null are still described by their
// main kind, so a false zone gives "expected a string".
TEST(WebSyncDataReader, RefusesWrongKindsWithTheReadersDetail) {
  const Refusal cases[] = {
      // The document itself, the compact array form included.
      {"null", "invalid type: null, expected struct WebSyncDataInput"},
      {R"("x")", R"(invalid type: string "x", expected struct WebSyncDataInput)"},
      {"[]", "invalid type: sequence, expected struct WebSyncDataInput"},
      {"7", "invalid type: integer `7`, expected struct WebSyncDataInput"},
      // Texts.
      {R"({"websiteUrl": null})", "invalid type: null, expected a string"},
      {R"({"discordUrl": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"discordUrl": ["x"]})", "invalid type: sequence, expected a string"},
      {R"({"calendar": [{"id": null}]})", "invalid type: null, expected a string"},
      {R"({"calendar": [{"zone": false}]})", "invalid type: boolean `false`, expected a string"},
      {R"({"accountCharacters": [{"name": {}}]})", "invalid type: map, expected a string"},
      // Booleans accept nothing but true and false.
      {R"({"calendar": [{"openAttendance": "true"}]})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"calendar": [{"repeatWeekly": null}]})", "invalid type: null, expected a boolean"},
      {R"({"accountCharacters": [{"isPrimary": 1}]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"memberTenure": {"A": {"manualOverride": 0}}})", "invalid type: integer `0`, expected a boolean"},
      // Integers: no fractions, no exponents, no text, no null where none is allowed.
      {R"({"syncedAt": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"syncedAt": 5.0})", "invalid type: floating point `5.0`, expected i64"},
      {R"({"syncedAt": 1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"maxOfficerRankIndex": -0.5})", "invalid type: floating point `-0.5`, expected i64"},
      {R"({"syncedAt": "5"})", R"(invalid type: string "5", expected i64)"},
      {R"({"accountCharacters": [{"level": true}]})", "invalid type: boolean `true`, expected i64"},
      {R"({"calendar": [{"signups": {"accepted": null}}]})", "invalid type: null, expected i64"},
      {R"({"memberTenure": {"A": {"updatedAt": 9223372036854775808}}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"calendar": [{"signups": {"declined": 18446744073709551615}}]})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      // Past the unsigned 64-bit range the JSON parser already holds a double, so the
      // number is refused as one; it is never rounded into range.
      {R"({"syncedAt": 18446744073709551616})", "invalid type: floating point `18446744073709551616.0`, expected i64"},
      // Collections and records.
      {R"({"memberTenure": []})", "invalid type: sequence, expected a map"},
      {R"({"memberTenure": null})", "invalid type: null, expected a map"},
      {R"({"calendar": null})", "invalid type: null, expected a sequence"},
      {R"({"calendar": {}})", "invalid type: map, expected a sequence"},
      {R"({"accountCharacters": "Ann"})", R"(invalid type: string "Ann", expected a sequence)"},
      {R"({"memberTenure": {"A": "x"}})", R"(invalid type: string "x", expected struct WebTenureRecord)"},
      {R"({"memberTenure": {"A": null}})", "invalid type: null, expected struct WebTenureRecord"},
      {R"({"calendar": ["x"]})", R"(invalid type: string "x", expected struct WebCalendarEvent)"},
      {R"({"calendar": [["e1", "Raid"]]})", "invalid type: sequence, expected struct WebCalendarEvent"},
      {R"({"calendar": [{"signups": null}]})", "invalid type: null, expected struct WebCalendarSignups"},
      {R"({"calendar": [{"signups": [1, 2, 3]}]})", "invalid type: sequence, expected struct WebCalendarSignups"},
      {R"({"accountCharacters": [null]})", "invalid type: null, expected struct WebAccountCharacter"},
      // The text found is shown escaped.
      {R"({"syncedAt": "a\"b\\c\nd"})", R"(invalid type: string "a\"b\\c\nd", expected i64)"},
  };
  for (const auto& c : cases) {
    const auto result = read(c.document);
    // error() is read only once the result is known to be a failure. A document accepted by
    // mistake ends the test here, leaving the later cases unchecked.
    ASSERT_FALSE(result.ok()) << c.document;
    EXPECT_EQ(result.error(), c.detail) << c.document;
  }
}

TEST(WebSyncDataReader, AFaultAfterGoodRecordsRejectsTheWholeDocument) {
  // Two good events come before the bad id, and the tenure records are valid too. The Result still
  // holds only the error, so a caller has no partly read data to apply.
  const auto result = read(R"({"calendar": [{"id": "ok"}, {"id": "ok"}, {"id": 3}],
                               "memberTenure": {"A": {}, "B": {}}})");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace tovrin
