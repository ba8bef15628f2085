// The sync token in the credential store and its verification record.

#include "core/token_commands.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tovrin {
namespace {

using testing::Bridge;

Settings verified() {
  Settings s;
  s.verified_member = "Ann";
  s.verified_guild = "Tovrin";
  s.verified_at_unix_seconds = 1;
  return s;
}

std::string token_json(const std::string& token) { return nlohmann::json{{"token", token}}.dump(); }

TEST(Token, IsStoredTrimmedAndUnverified) {
  Bridge bridge(verified());
  ASSERT_TRUE(bridge.run("save_token", token_json(" \r\n abc-123 \t")).ok());
  EXPECT_EQ(bridge.credentials.secret, "abc-123");
  EXPECT_EQ(bridge.run("get_token")->dump(), R"("abc-123")");
  EXPECT_EQ(bridge.run("has_token")->dump(), "true");
  const auto saved = load_settings(bridge.settings_path());
  EXPECT_EQ(saved->verified_member, "");
  EXPECT_EQ(saved->verified_guild, "");
  EXPECT_EQ(saved->verified_at_unix_seconds, std::nullopt);
  EXPECT_EQ(testing::read_bytes(bridge.settings_path()).find("abc-123"), std::string::npos)
      << "the token never reaches the settings file";
}

TEST(Token, RefusalsChangeNothing) {
  const std::string limit(1280, 'x');
  const std::string bmp_limit = std::string(1278, 'x') + "\xF0\x9F\x98\x80";  // a pair counts as two
  struct Case {
    std::string token;
    const char* error;  // nullptr: stored
  };
  const char* kEmpty = "Paste the sync token a GM or Officer created for you.";
  const char* kTooLong = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  const Case cases[] = {
      {"", kEmpty},
      {" \n\t\u3000", kEmpty},
      {limit + "y", kTooLong},
      {bmp_limit + "y", kTooLong},
      {" " + limit + " ", nullptr},
      {bmp_limit, nullptr},
  };
  for (const auto& c : cases) {
    Bridge bridge(verified());
    bridge.credentials.secret = "old";
    const auto result = bridge.run("save_token", token_json(c.token));
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << result.error();
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(bridge.credentials.secret, "old");
    EXPECT_FALSE(std::filesystem::exists(bridge.settings_path()));
    EXPECT_EQ(bridge.run("get_status")->at("verifiedMember"), "Ann");
  }
}

TEST(Token, StoreFailuresLeaveTheVerificationAlone) {
  Bridge bridge(verified());
  bridge.credentials.failure = "Platform secure storage failure: the collection is locked";
  for (const char* command : {"get_token", "has_token", "clear_token"}) {
    EXPECT_EQ(bridge.run(command).error(), *bridge.credentials.failure) << command;
  }
  EXPECT_EQ(bridge.run("save_token", token_json("abc")).error(), *bridge.credentials.failure);
  EXPECT_EQ(bridge.run("get_status")->at("verifiedMember"), "Ann");
  EXPECT_FALSE(std::filesystem::exists(bridge.settings_path()));
}

TEST(Token, AStoredSecretThatIsNotTextIsAnError) {
  Bridge bridge;
  bridge.credentials.secret = std::string("ab\xFF", 3);
  EXPECT_EQ(bridge.run("get_token").error(), "Data is not UTF-8 encoded");
  EXPECT_EQ(bridge.run("has_token").error(), "Data is not UTF-8 encoded");
}

TEST(Token, ClearingRemovesTokenAndVerificationEvenWhenNoneIsStored) {
  for (const bool stored : {true, false}) {
    Bridge bridge(verified());
    if (stored) bridge.credentials.secret = "abc";
    ASSERT_TRUE(bridge.run("clear_token").ok());
    EXPECT_EQ(bridge.run("get_token")->dump(), "null");
    EXPECT_EQ(bridge.run("has_token")->dump(), "false");
    EXPECT_TRUE(bridge.run("get_status")->at("verifiedMember").is_null());
    EXPECT_EQ(load_settings(bridge.settings_path())->verified_at_unix_seconds, std::nullopt);
  }
}

TEST(Token, VerificationRecordKeepsItsInvariant) {
  struct Case {
    const char* member;
    const char* guild;
    const char* shown_member;  // nullptr: null
    const char* shown_guild;
    bool has_time;
  };
  const Case cases[] = {
      {" Ann ", " Tovrin ", "Ann", "Tovrin", true},
      {"", "Tovrin", nullptr, "Tovrin", true},
      {"  ", "\u00A0\t", nullptr, nullptr, false},
      {"", "", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    Bridge bridge(verified(), 1'700'000'000);
    bridge.clock.now = 1'700'000'123;
    const auto status =
        bridge.run("save_token_verification", nlohmann::json{{"memberName", c.member}, {"guildName", c.guild}}.dump());
    ASSERT_TRUE(status.ok()) << status.error();
    const auto& json = *status;
    EXPECT_EQ(json.at("verifiedMember"), c.shown_member ? nlohmann::ordered_json(c.shown_member) : nullptr);
    EXPECT_EQ(json.at("verifiedGuild"), c.shown_guild ? nlohmann::ordered_json(c.shown_guild) : nullptr);
    EXPECT_EQ(json.at("verifiedAtUnixSeconds"),
              c.has_time ? nlohmann::ordered_json(1'700'000'123u) : nlohmann::ordered_json(nullptr));
    const auto saved = load_settings(bridge.settings_path());
    EXPECT_EQ(saved->verified_member, c.shown_member ? c.shown_member : "");
    EXPECT_EQ(saved->verified_at_unix_seconds.has_value(), c.has_time);
  }
}

// Names come from the website: they are kept short and cannot turn the token line
// around with bidirectional controls.
TEST(Token, WebsiteNamesAreCleanedBeforeTheyAreStored) {
  const std::string hundred(100, 'n');
  struct Case {
    std::string given;
    std::string stored;
  };
  const Case cases[] = {
      {"Ann", "Ann"},
      {"\u202EnnA\u202C", "nnA"},                                // right-to-left override and its end
      {"A\u2066n\u2067n\u2068\u2069\u202A\u202B\u202D", "Ann"},  // every embedding and isolate
      {" \u202E Ann \u2069", "Ann"},                             // trimmed once the controls are gone
      {"\u200FAnn\u200E\u061C", "Ann"},                          // and the direction marks
      {hundred, hundred},
      {hundred + "x", std::string(99, 'n') + "\u2026"},
      {std::string(5'000'000, 'z'), std::string(99, 'z') + "\u2026"},
      {std::string(99, 'e') + "\u00e9\u00e9", std::string(99, 'e') + "\u2026"},
  };
  for (const auto& c : cases) {
    Bridge bridge;
    const auto status =
        bridge.run("save_token_verification", nlohmann::json{{"memberName", c.given}, {"guildName", c.given}}.dump());
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->at("verifiedMember"), c.stored);
    EXPECT_EQ(status->at("verifiedGuild"), c.stored);
    EXPECT_EQ(load_settings(bridge.settings_path())->verified_member, c.stored);
  }
}

// The token goes only to the website it was checked with: storing it and saving its
// verification tie it to the address stored then; the page's clearing of the names
// after a refusal keeps that tie, and only a new check moves it.
TEST(Token, BelongsToTheWebsiteItWasLastVerifiedWith) {
  Bridge bridge;
  const auto website = [&bridge] { return bridge.run("get_sync_config")->at("verifiedWebsite"); };
  EXPECT_EQ(website(), nullptr);
  ASSERT_TRUE(bridge.run("save_sync_config", R"({"apiBaseUrl":"https://first.example.com","savedVariablesPath":""})"));
  ASSERT_TRUE(bridge.run("save_token", token_json("t-1")).ok());
  EXPECT_EQ(website(), "https://first.example.com");
  ASSERT_TRUE(bridge.run("save_token_verification", R"({"memberName":"Ann","guildName":"Tovrin"})").ok());
  EXPECT_EQ(website(), "https://first.example.com");

  ASSERT_TRUE(bridge.run("save_sync_config", R"({"apiBaseUrl":"https://second.example.com","savedVariablesPath":""})"));
  EXPECT_EQ(website(), "https://first.example.com") << "a new address does not take the token along";
  EXPECT_EQ(bridge.run("get_status")->at("verifiedWebsite"), "https://first.example.com");
  ASSERT_TRUE(bridge.run("save_token_verification", R"({"memberName":"","guildName":""})").ok());
  EXPECT_EQ(website(), "https://first.example.com") << "a refusal clears the names, not the website";

  ASSERT_TRUE(bridge.run("save_token_verification", R"({"memberName":"Ann","guildName":""})").ok());
  EXPECT_EQ(website(), "https://second.example.com");
  EXPECT_EQ(load_settings(bridge.settings_path())->verified_website, "https://second.example.com");
}

// The page checks a pasted token with the stored address and then stores it, naming
// the address it checked. An address saved while the check ran (the website was
// slow) must not get the token: nothing is stored, and the member is told to check it
// again. An earlier token keeps its place, its website and its verification.
TEST(Token, IsStoredOnlyForTheAddressItWasCheckedWith) {
  const auto args = [](nlohmann::json json, const char* checked) {
    if (checked != nullptr) json["verifiedWebsite"] = checked;
    return json.dump();
  };
  const struct {
    const char* name;
    const char* command;
    nlohmann::json args;
  } steps[] = {
      {"storing the token", "save_token", {{"token", "t-new"}}},
      {"recording its check", "save_token_verification", {{"memberName", "Bryn"}, {"guildName", "Larkspur"}}},
  };
  for (const auto& step : steps) {
    Bridge bridge;
    ASSERT_TRUE(bridge.run("save_sync_config", R"({"apiBaseUrl":"https://a.example.com","savedVariablesPath":""})"));
    ASSERT_TRUE(bridge.run("save_token", args({{"token", "t-old"}}, "https://a.example.com")).ok());
    ASSERT_TRUE(bridge
                    .run("save_token_verification",
                         args({{"memberName", "Ann"}, {"guildName", "Tovrin"}}, "https://a.example.com"))
                    .ok());
    // Checked with b; c was saved before the check ended.
    ASSERT_TRUE(bridge.run("save_sync_config", R"({"apiBaseUrl":"https://c.example.com","savedVariablesPath":""})"));
    const auto file_before = testing::read_bytes(bridge.settings_path());
    const auto status_before = bridge.run("get_status")->dump();

    const auto refused = bridge.run(step.command, args(step.args, "https://b.example.com"));
    ASSERT_FALSE(refused.ok()) << step.name;
    EXPECT_EQ(refused.error(), kAddressMovedDuringCheckText) << step.name;
    EXPECT_EQ(bridge.credentials.secret, "t-old") << step.name;
    EXPECT_EQ(bridge.run("get_status")->dump(), status_before) << step.name;
    EXPECT_EQ(testing::read_bytes(bridge.settings_path()), file_before) << step.name;

    // Checked with the address stored now, it is that address's.
    const auto taken = bridge.run(step.command, args(step.args, "https://c.example.com"));
    ASSERT_TRUE(taken.ok()) << step.name << ": " << taken.error();
    EXPECT_EQ(bridge.run("get_sync_config")->at("verifiedWebsite"), "https://c.example.com") << step.name;
    EXPECT_EQ(load_settings(bridge.settings_path())->verified_website, "https://c.example.com") << step.name;
  }
}

// A token in the keyring with no settings file (a new bridge, or one whose file was
// lost or cannot be read) was verified with no website this bridge knows of: it goes
// nowhere until it is checked again, and saving an address or a path does not give
// it one, neither now nor after a restart.
TEST(Token, FoundWithoutASettingsFileBelongsToNoWebsite) {
  Bridge bridge;
  bridge.credentials.secret = "t-kept";
  const auto website = [&bridge] { return bridge.run("get_sync_config")->at("verifiedWebsite"); };
  EXPECT_EQ(website(), nullptr);
  ASSERT_TRUE(
      bridge.run("save_sync_config", R"({"apiBaseUrl":"https://a.example.com","savedVariablesPath":"/x.lua"})"));
  ASSERT_TRUE(bridge.run("save_saved_variables_path", R"({"savedVariablesPath":"/y.lua"})"));
  EXPECT_EQ(website(), nullptr);
  EXPECT_EQ(bridge.run("get_status")->at("verifiedWebsite"), nullptr);
  EXPECT_EQ(load_settings(bridge.settings_path())->verified_website, std::nullopt) << "as the next start reads it";

  ASSERT_TRUE(bridge.run("save_token", R"({"token":"t-kept","verifiedWebsite":"https://a.example.com"})").ok());
  EXPECT_EQ(website(), "https://a.example.com");
  EXPECT_EQ(load_settings(bridge.settings_path())->verified_website, "https://a.example.com");
}

}  // namespace
}  // namespace tovrin
