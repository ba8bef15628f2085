#include "core/settings.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "child_process.hpp"
#include "core/settings_reader.hpp"
#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::TempDir;
using testing::read_bytes;
using testing::write_bytes;

Settings sample_settings() {
  Settings s;
  s.update_interval_minutes = 15;
  s.api_base_url = "https://guild.example.com/sub";
  s.saved_variables_path = "C:\\Games\\Jeu \"é\"\\WTF\\Account\\NAME\\SavedVariables\\Quellmoor.lua";
  s.verified_member = "Ann\u00e9";
  s.verified_guild = "Tab\there";
  s.verified_at_unix_seconds = 1700000000;
  return s;
}

TEST(SettingsFile, IsWrittenInItsExactLayout) {
  EXPECT_EQ(render_settings_json(sample_settings()),
            "{\n"
            "  \"update_interval_minutes\": 15,\n"
            "  \"api_base_url\": \"https://guild.example.com/sub\",\n"
            "  \"saved_variables_path\": \"C:\\\\Games\\\\Jeu \\\"\u00e9\\\"\\\\WTF\\\\Account\\\\NAME\\\\SavedVariables\\\\Quellmoor.lua\",\n"
            "  \"verified_member\": \"Ann\u00e9\",\n"
            "  \"verified_guild\": \"Tab\\there\",\n"
            "  \"verified_at_unix_seconds\": 1700000000\n"
            "}");
  EXPECT_EQ(render_settings_json(Settings{}),
            "{\n"
            "  \"update_interval_minutes\": 30,\n"
            "  \"api_base_url\": \"http://localhost:3001\",\n"
            "  \"saved_variables_path\": \"\",\n"
            "  \"verified_member\": \"\",\n"
            "  \"verified_guild\": \"\",\n"
            "  \"verified_at_unix_seconds\": null\n"
            "}");
}

TEST(SettingsFile, SavedSettingsLoadBackIdentical) {
  TempDir dir;
  const auto path = dir / "settings.json";
  for (const Settings& s : {sample_settings(), Settings{}}) {
    ASSERT_TRUE(save_settings(path, s).ok());
    const auto loaded = load_settings(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, s);
  }
}

TEST(SettingsFile, ReadsAnyLayoutAndFillsMissingKeys) {
  struct Case {
    const char* text;
    Settings expected;
  };
  Settings only_interval;
  Settings empty_url;
  empty_url.api_base_url = "";
  Settings edges;
  edges.update_interval_minutes = 1440;
  edges.verified_at_unix_seconds = 18446744073709551615u;
  Settings one;
  one.update_interval_minutes = 1;
  const Case cases[] = {
      {R"({"update_interval_minutes": 30})", only_interval},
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
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
      {"[30]", "invalid type: sequence, expected struct Settings at line 1 column 4"},
      {"{}", "missing field `update_interval_minutes` at line 1 column 2"},
      {"{\n  \"api_base_url\": \"x\"\n}", "missing field `update_interval_minutes` at line 3 column 1"},
      {R"({"update_interval_minutes": 30, "update_interval_minutes": 31})",
       "duplicate field `update_interval_minutes` at line 1 column 57"},
      {"{\"update_interval_minutes\": \"30\"}",
       "invalid type: string \"30\", expected u32 at line 1 column 32"},
      {R"({"update_interval_minutes": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 30"},
      {R"({"update_interval_minutes": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 38"},
      {R"({"update_interval_minutes": 30.0})",
       "invalid type: floating point `30.0`, expected u32 at line 1 column 32"},
      {R"({"update_interval_minutes": 3e1})",
       "invalid type: floating point `30.0`, expected u32 at line 1 column 31"},
      {R"({"update_interval_minutes": 30, "api_base_url": null})",
       "invalid type: null, expected a string at line 1 column 52"},
      {R"({"update_interval_minutes": 30, "verified_member": 5})",
       "invalid type: integer `5`, expected a string at line 1 column 52"},
      {R"({"update_interval_minutes": 30, "verified_at_unix_seconds": -5})",
       "invalid value: integer `-5`, expected u64 at line 1 column 62"},
      {R"({"update_interval_minutes": 30, "verified_at_unix_seconds": 1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 63"},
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

TEST(SettingsFile, LoadingChecksTheIntervalRangeAndTheEncoding) {
  TempDir dir;
  const auto path = dir / "settings.json";
  struct Case {
    const char* text;
    const char* error;  // nullptr: loads
  };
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

TEST(SettingsFile, MissingFileGivesDefaultsAndAFolderIsAnError) {
  TempDir dir;
  const auto missing = load_settings(dir / "settings.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, Settings{});
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));

  std::filesystem::create_directory(dir / "settings.json");
  const auto folder = load_settings(dir / "settings.json");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST(SettingsFile, StartUpCreatesTheFolderButNoFile) {
  struct FixedPaths final : AppPaths {
    std::filesystem::path home;
    Result<std::filesystem::path> config_home() override { return home; }
  };
  TempDir dir;
  FixedPaths paths;
  paths.home = dir / "config";
  const auto prepared = prepare_settings(paths);
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  EXPECT_EQ(prepared->path, dir / "config" / "com.tovrin.bridge" / "settings.json");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config" / "com.tovrin.bridge"));
  EXPECT_FALSE(std::filesystem::exists(prepared->path));
  EXPECT_EQ(prepared->settings, Settings{});

  // A file where the folder should be stops start-up with the system's text,
  // framed with the folder it was about.
  paths.home = dir / "blocked";
  write_bytes(dir / "blocked", "");
  const auto blocked = prepare_settings(paths);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Cannot create the settings folder " + (dir / "blocked" / "com.tovrin.bridge").string() +
                                 ": Not a directory (os error 20)");
}

// Start-up must neither wait on a pipe nor read a device without end; its error
// says which file it is about.
TEST(SettingsFile, StartUpRefusesASettingsFileThatIsNoRegularFile) {
  struct FixedPaths final : AppPaths {
    std::filesystem::path home;
    Result<std::filesystem::path> config_home() override { return home; }
  };
  TempDir dir;
  FixedPaths paths;
  paths.home = dir.path();
  const auto folder = dir / "com.tovrin.bridge";
  const auto settings = folder / "settings.json";
  std::filesystem::create_directories(folder);
  for (const auto& make : std::vector<std::function<void()>>{
           [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); },
           [&] { std::filesystem::create_symlink("/dev/zero", settings); },
       }) {
    std::filesystem::remove(settings);
    make();
    const auto prepared = prepare_settings(paths);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error(), "Cannot load the settings file " + settings.string() +
                                    ": Not a regular file (a pipe, a socket or a device)");
  }
}

TEST(SettingsFile, AFailedSaveLeavesThePreviousFileWhole) {
  TempDir dir;
  const auto path = dir / "settings.json";
  ASSERT_TRUE(save_settings(path, Settings{}).ok());
  const std::string before = read_bytes(path);

  // A disk that fills up after 40 bytes: the new text does not fit.
  const auto outcome = testing::run_in_child(
      [&] {
        const auto saved = save_settings(path, sample_settings());
        return saved.ok() ? std::string("saved") : saved.error();
      },
      {.max_file_size = 40});
  EXPECT_EQ(outcome, "File too large (os error 27)");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file is left behind";
}

TEST(SettingsFile, AReadOnlyFileRefusesTheSave) {
  TempDir dir;
  const auto path = dir / "settings.json";
  ASSERT_TRUE(save_settings(path, Settings{}).ok());
  const std::string before = read_bytes(path);
  ::chmod(path.c_str(), 0444);
  ::chmod(dir.path().c_str(), 0777);  // the folder itself stays writable

  const auto outcome = testing::run_in_child(
      [&] {
        const auto saved = save_settings(path, sample_settings());
        return saved.ok() ? std::string("saved") : saved.error();
      },
      {.max_file_size = std::nullopt, .unprivileged = true});
  EXPECT_EQ(outcome, "Permission denied (os error 13)");
  EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
}  // namespace tovrin
