/*
 * Pins down the settings file as text: rendering is compared byte for byte, parsing is checked on
 * accepted and refused input, and the trip over the disk goes through save_settings and
 * load_settings in a temporary folder. The hand-written cases come first; the last three tests
 * walk kSettingsFields instead, so a key added to that table is exercised as soon as its member
 * type has a sample_for overload. An absent verified_website and a null one mean different things,
 * and many expected values turn on that. Error texts are compared whole, position included, so a
 * change in how the parser counts lines or columns shows up here.
 */
#include "core/settings.hpp"

#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/settings_fields.hpp"
#include "core/settings_reader.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// The values are picked for what JSON has to escape or keep: backslashes, quotes, a tab and a
// non-ASCII letter. verified_website stays unset, so the file must say null and must not come back
// with the address filled in.
Settings sample_settings() {
  Settings s;
  s.update_interval_minutes = 15;
  s.api_base_url = "https://guild.example.com/sub";
  s.saved_variables_path = "C:\\Games\\Jeu \"é\"\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua";
  s.verified_member = "Ann\u00e9";
  // One real tab character, which the file must hold as a backslash followed by a t.
  s.verified_guild = "Tab\there";
  s.verified_at_unix_seconds = 1700000000;
  return s;
}

TEST(SettingsFile, IsWrittenInItsExactLayout) {
  // The layout is two spaces of indent, one space after each colon and no newline after the last
  // brace. Quotes, backslashes and the tab are escaped, while é goes out as plain UTF-8.
  EXPECT_EQ(render_settings_json(sample_settings()),
            "{\n"
            "  \"update_interval_minutes\": 15,\n"
            "  \"api_base_url\": \"https://guild.example.com/sub\",\n"
            "  \"saved_variables_path\": \"C:\\\\Games\\\\Jeu "
            "\\\"\u00e9\\\"\\\\WTF\\\\Account\\\\NAME\\\\SavedVariables\\\\Quellmoor.lua\",\n"
            "  \"verified_member\": \"Ann\u00e9\",\n"
            "  \"verified_guild\": \"Tab\\there\",\n"
            "  \"verified_at_unix_seconds\": 1700000000,\n"
            "  \"verified_website\": null\n"
            "}");
  // With defaults, an empty string is written as "" and an unset optional as null, so a reader can
  // tell the two apart.
  EXPECT_EQ(render_settings_json(Settings{}),
            "{\n"
            "  \"update_interval_minutes\": 30,\n"
            "  \"api_base_url\": \"http://localhost:3001\",\n"
            "  \"saved_variables_path\": \"\",\n"
            "  \"verified_member\": \"\",\n"
            "  \"verified_guild\": \"\",\n"
            "  \"verified_at_unix_seconds\": null,\n"
            "  \"verified_website\": null\n"
            "}");
  // sync_when_game_saves is written only while it is off.
  Settings no_sync_on_save;
  no_sync_on_save.sync_when_game_saves = false;
  no_sync_on_save.verified_website = "https://guild.example.com";
  // The extra key takes its place before verified_website instead of being appended, so the order
  // of keys stays fixed whether or not it is written.
  EXPECT_EQ(render_settings_json(no_sync_on_save),
            "{\n"
            "  \"update_interval_minutes\": 30,\n"
            "  \"api_base_url\": \"http://localhost:3001\",\n"
            "  \"saved_variables_path\": \"\",\n"
            "  \"verified_member\": \"\",\n"
            "  \"verified_guild\": \"\",\n"
            "  \"verified_at_unix_seconds\": null,\n"
            "  \"sync_when_game_saves\": false,\n"
            "  \"verified_website\": \"https://guild.example.com\"\n"
            "}");
}

TEST(SettingsFile, SavedSettingsLoadBackIdentical) {
  TempDir dir;
  const auto path = dir / "settings.json";
  Settings no_sync_on_save;
  no_sync_on_save.sync_when_game_saves = false;
  no_sync_on_save.verified_website = "https://other.example.com";
  // Here the website equals the address, which is also what a file without the key would yield,
  // but it is written out explicitly. The plain sample covers the opposite case: a written null
  // has to load as none.
  Settings pinned = sample_settings();
  pinned.verified_website = pinned.api_base_url;
  // All three go to the same path, so the second and third saves also have to replace a file that
  // is already there.
  for (const Settings& s : {pinned, no_sync_on_save, sample_settings()}) {
    ASSERT_TRUE(save_settings(path, s).ok());
    const auto loaded = load_settings(path);
    // The streamed error() is evaluated only when the check fails, so it is not called on a result
    // that loaded.
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, s);
  }
}

// Where a token found in the keyring may go. A file without verified_website: the
// token it was used with counts as verified for the address the file holds, and a
// later change of the address does not take the token along. Without a file the token
// is no website's, and a saved file keeps saying so ("null") until a token is stored.
TEST(SettingsFile, TheTokensWebsiteIsTheFilesOrNone) {
  TempDir dir;
  const auto path = dir / "settings.json";
  const std::string without_website =
      R"({"update_interval_minutes": 30, "api_base_url": "https://guild.example.com/sub", "verified_member": "Ann"})";
  const struct {
    const char* name;
    std::string text;  // empty: no file
    std::optional<std::string> website;
  } cases[] = {
      {"a file without the key", without_website, "https://guild.example.com/sub"},
      {"a file without the key, with the default address", R"({"update_interval_minutes": 30})",
       "http://localhost:3001"},
      {"none recorded",
       R"({"update_interval_minutes": 30, "api_base_url": "https://a.example.com", )"
       R"("verified_website": null})",
       std::nullopt},
      {"one recorded", R"({"verified_website": "https://b.example.com", "update_interval_minutes": 30})",
       "https://b.example.com"},
      {"no file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each pass ends by saving to this path, so without the removal the "no file" case would load
    // what the previous case left. Removing a file that does not exist is no error, which the
    // first pass relies on.
    std::filesystem::remove(path);
    if (!c.text.empty()) write_bytes(path, c.text);
    const auto loaded = load_settings(path);
    ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
    EXPECT_EQ(loaded->verified_website, c.website) << c.name;
    // Saved and loaded again, it stays as it was.
    ASSERT_TRUE(save_settings(path, *loaded).ok());
    EXPECT_EQ(load_settings(path)->verified_website, c.website) << c.name;
  }
}

TEST(SettingsFile, ReadsAnyLayoutAndFillsMissingKeys) {
  struct Case {
    const char* text;
    Settings expected;
  };
  Settings only_interval;
  Settings empty_url;
  // An empty address in the file is kept as it is and not replaced by the default. The website
  // derived from it is then an empty string, which is not the same as none.
  empty_url.api_base_url = "";
  Settings edges;
  edges.update_interval_minutes = 1440;
  // The largest 64-bit value, 2^64 - 1. It comes back exact only if the number is read as an
  // integer, since a double cannot hold it.
  edges.verified_at_unix_seconds = 18446744073709551615u;
  Settings one;
  one.update_interval_minutes = 1;
  Settings no_sync_on_save;
  no_sync_on_save.sync_when_game_saves = false;
  // A file without verified_website gives the token the address the file holds.
  for (Settings* without_website : {&only_interval, &empty_url, &edges, &one, &no_sync_on_save}) {
    without_website->verified_website = without_website->api_base_url;
  }
  // The table copies each Settings, so the loop above has to run before it is built. Only the case
  // with an explicit null expects a plain Settings{}, because null stops the address from being
  // filled in. The last case shows that unknown keys are skipped whatever they hold, nested arrays
  // and objects included.
  const Case cases[] = {
      {R"({"update_interval_minutes": 30, "sync_when_game_saves": false})", no_sync_on_save},
      {R"({"sync_when_game_saves": true, "update_interval_minutes": 30})", only_interval},
      {R"({"update_interval_minutes": 30})", only_interval},
      {R"({"update_interval_minutes": 30, "verified_website": null})", Settings{}},
      {"\n\t { \"api_base_url\" : \"\" ,\r\n \"update_interval_minutes\":30 } \n", empty_url},
      {R"({"update_interval_minutes":1440,"verified_at_unix_seconds":18446744073709551615})", edges},
      {R"({"update_interval_minutes":1,"verified_at_unix_seconds":null,"extra":{"a":[1,2.5,"x"]},"x":null})", one},
  };
  for (const auto& c : cases) {
    const auto loaded = parse_settings_json(c.text);
    ASSERT_TRUE(loaded.ok()) << c.text << ": " << loaded.error();
    EXPECT_EQ(*loaded, c.expected) << c.text;
  }
}

TEST(SettingsFile, RefusesWhatIsNotTheRecordWithThePosition) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and point at the last character read. In the -1 case the brace is column
  // 1, the quoted key fills 2 to 26, colon and space are 27 and 28, and the value ends at 30. A
  // wrong array or a missing field is reported at the closing bracket or brace. A raw newline
  // inside a string has already moved the count to the next line, hence column 0. 3e1 is reported
  // as 30.0, by its value and not as typed.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
      {"[30]", "invalid type: sequence, expected struct Settings at line 1 column 4"},
      {"{}", "missing field `update_interval_minutes` at line 1 column 2"},
      {"{\n  \"api_base_url\": \"x\"\n}", "missing field `update_interval_minutes` at line 3 column 1"},
      {R"({"update_interval_minutes": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 30"},
      {R"({"update_interval_minutes": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 38"},
      {R"({"update_interval_minutes": 30.0})", "invalid type: floating point `30.0`, expected u32 at line 1 column 32"},
      {R"({"update_interval_minutes": 3e1})", "invalid type: floating point `30.0`, expected u32 at line 1 column 31"},
      {R"({"update_interval_minutes": 30, "api_base_url": null})",
       "invalid type: null, expected a string at line 1 column 52"},
      {R"({"update_interval_minutes": 30, "verified_at_unix_seconds": -5})",
       "invalid value: integer `-5`, expected u64 at line 1 column 62"},
      {R"({"update_interval_minutes": 30, "verified_at_unix_seconds": 1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 63"},
      {R"({"update_interval_minutes": 30, "sync_when_game_saves": null})",
       "invalid type: null, expected a boolean at line 1 column 60"},
      {"{\"update_interval_minutes\": 30}\n{}", "trailing characters at line 2 column 1"},
      {R"({"update_interval_minutes": 30,})", "trailing comma at line 1 column 32"},
      {R"({"update_interval_minutes": 30)", "EOF while parsing an object at line 1 column 30"},
      {R"({"update_interval_minutes": 30, "x": [1,}]})", "expected value at line 1 column 41"},
      {"{\"update_interval_minutes\": 30, \"api_base_url\": \"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
  };
  for (const auto& c : cases) {
    const auto loaded = parse_settings_json(c.text);
    ASSERT_FALSE(loaded.ok()) << c.text;
    EXPECT_EQ(loaded.error(), c.error) << c.text;
  }
}

// Both limits are inclusive: 1 and 1440 load, 0 and 1441 do not. The refused numbers are valid u32
// values, so this is a check apart from the type check, and its message carries no position.
TEST(SettingsFile, LoadingChecksTheIntervalRangeAndTheEncoding) {
  TempDir dir;
  const auto path = dir / "settings.json";
  struct Case {
    const char* text;
    const char* error;  // nullptr: loads
  };
  // In the last case the byte E9 opens a three-byte UTF-8 sequence but a quote follows it, so the
  // file is not valid UTF-8. The text is written as raw bytes to let it reach the loader
  // unchanged.
  const Case cases[] = {
      {R"({"update_interval_minutes": 0})", "Saved update interval is outside the supported range."},
      {R"({"update_interval_minutes": 1441})", "Saved update interval is outside the supported range."},
      {R"({"update_interval_minutes": 1})", nullptr},
      {R"({"update_interval_minutes": 1440})", nullptr},
      {"{\"update_interval_minutes\": 30, \"verified_member\": \"\xE9\"}", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_bytes(path, c.text);
    const auto loaded = load_settings(path);
    if (c.error == nullptr) {
      EXPECT_TRUE(loaded.ok()) << c.text << ": " << loaded.error();
    } else {
      ASSERT_FALSE(loaded.ok()) << c.text;
      EXPECT_EQ(loaded.error(), c.error);
    }
  }
}

// What the walk over the settings table below needs of each type a key may have: a
// value other than the default, one the reader takes, and one of a wrong type with the
// reader's words for it.
struct KeySample {
  // Must leave the member different from its default, or the write-and-read walk would prove
  // nothing for that key.
  std::function<void(Settings&)> change;
  // JSON text as it stands in a file, so a string sample carries its own quotes.
  std::string valid;
  std::string wrong;
  // Holds the message without its " at line ... column ..." ending, which the test adds from the
  // length of the text it built.
  std::string wrong_detail;
};

// One overload per member type; the one taking a SettingsField picks among them. 7 differs from
// the default of 30 and lies within the accepted range.
KeySample sample_for(std::uint32_t Settings::*member) {
  return {[member](Settings& s) { s.*member = 7; }, "45", R"("30")", R"(invalid type: string "30", expected u32)"};
}
// Quotes, a tab and non-ASCII letters put every string key through escaping and back.
KeySample sample_for(std::string Settings::*member) {
  return {[member](Settings& s) { s.*member = "Quellmoor \"Hall\" \u00e9\tn\u00b0 2"; }, R"("Ember")", "5",
          "invalid type: integer `5`, expected a string"};
}
// Flips the value instead of setting one, so it differs from the default whichever that is.
// Applying it twice to the same object would undo it.
KeySample sample_for(bool Settings::*member) {
  return {[member](Settings& s) { s.*member = !(s.*member); }, "false", "0",
          "invalid type: integer `0`, expected a boolean"};
}
KeySample sample_for(std::optional<std::uint64_t> Settings::*member) {
  return {[member](Settings& s) { s.*member = 18446744073709551615u; }, "null", "true",
          "invalid type: boolean `true`, expected u64"};
}
// null is the valid sample here, which gives the duplicate test its hardest case: the reader has
// to notice a repeated key even though the first value left the optional empty.
KeySample sample_for(std::optional<std::string> Settings::*member) {
  return {[member](Settings& s) { s.*member = "https://guild.example.com/Ember"; }, "null", "[]",
          "invalid type: sequence, expected a string"};
}

KeySample sample_for(const SettingsField& field) {
  return std::visit([](auto member) { return sample_for(member); }, field.member);
}

TEST(SettingsTable, EveryKeyIsWrittenAndReadBack) {
  Settings all_changed;
  for (const SettingsField& field : kSettingsFields) {
    Settings changed;
    changed.verified_website = "https://guild.example.com";  // else a file without it would bind the token
    sample_for(field).change(changed);
    // Collects every field's change in one object. The round trip after the loop then shows keys
    // that work alone but disturb each other.
    sample_for(field).change(all_changed);
    const std::string text = render_settings_json(changed);
    // The newline, indent and quote tie the match to a key at the start of a line, so the same
    // name inside a value cannot satisfy it.
    EXPECT_NE(text.find("\n  \"" + std::string(field.key) + "\": "), std::string::npos) << text;
    const auto read = parse_settings_json(text);
    ASSERT_TRUE(read.ok()) << field.key << ": " << read.error();
    EXPECT_EQ(*read, changed) << field.key;
  }
  const auto read = parse_settings_json(render_settings_json(all_changed));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, all_changed);
}

TEST(SettingsTable, EveryKeyOfAWrongTypeIsRefusedWhereItStands) {
  for (const SettingsField& field : kSettingsFields) {
    const KeySample sample = sample_for(field);
    // Ends with the last character of the wrong value, which is where the error must point. Taking
    // off the two bytes of the first line gives the column: for sync_when_game_saves with 0 that
    // is 2 + 22 + 2 + 1 = 27. Most of these texts lack update_interval_minutes, so the type error
    // has to be reported before the missing field.
    const std::string up_to_value = "{\n  \"" + std::string(field.key) + "\": " + sample.wrong;
    const auto read = parse_settings_json(up_to_value + "\n}");
    ASSERT_FALSE(read.ok()) << field.key;
    EXPECT_EQ(read.error(), sample.wrong_detail + " at line 2 column " +
                                std::to_string(up_to_value.size() - std::string_view("{\n").size()))
        << field.key;
  }
}

TEST(SettingsTable, EveryKeyTwiceIsRefused) {
  for (const SettingsField& field : kSettingsFields) {
    const std::string key = "\"" + std::string(field.key) + "\"";
    const std::string valid = sample_for(field).valid;
    // Ends with the closing quote of the repeated key, so the refusal has to come before the
    // second value is read. For update_interval_minutes the column is 1 + 25 + 2 + 2 + 2 + 25 =
    // 57.
    const std::string up_to_second_key = "{" + key + ": " + valid + ", " + key;
    const auto read = parse_settings_json(up_to_second_key + ": " + valid + "}");
    ASSERT_FALSE(read.ok()) << field.key;
    EXPECT_EQ(read.error(), "duplicate field `" + std::string(field.key) + "` at line 1 column " +
                                std::to_string(up_to_second_key.size()))
        << field.key;
  }
}

}  // namespace
}  // namespace tovrin
