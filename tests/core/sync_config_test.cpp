// Saving the website address and the SavedVariables path.

#include "core/sync_config.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "website_addresses.hpp"

namespace tovrin {
namespace {

using testing::Bridge;

// Given when nothing usable is left of an address, as with a bare scheme or only slashes. Blank
// input is no error and takes the default address.
constexpr const char* kExampleMessage =
    "Enter a website URL or IP address, for example https://guild.example.com or 192.168.1.50:3001.";
constexpr const char* kSpacesMessage = "The website address cannot contain spaces.";

TEST(WebsiteAddress, IsNormalisedOrRefused) {
  struct Case {
    const char* input;
    const char* stored;  // nullptr when refused
    const char* error;
  };
  const Case cases[] = {
      {"", "http://localhost:3001", nullptr},
      {" \t\u00A0 ", "http://localhost:3001", nullptr},
      {"guild.example.com", "http://guild.example.com", nullptr},
      {"192.168.1.50:3001", "http://192.168.1.50:3001", nullptr},
      {"  https://guild.example.com///  ", "https://guild.example.com", nullptr},
      {"http://guild.example.com/sub/", "http://guild.example.com/sub", nullptr},
      {"ftp://guild.example.com", "http://ftp://guild.example.com", nullptr},
      {"http://", nullptr, kExampleMessage},
      {"https://", nullptr, kExampleMessage},
      {"http:////", nullptr, kExampleMessage},
      {"/", nullptr, kExampleMessage},
      {"//", nullptr, kExampleMessage},
      {"guild example.com", nullptr, kSpacesMessage},
      {"guild\texample.com", nullptr, kSpacesMessage},
      {"guild\u00A0example.com", nullptr, kSpacesMessage},
  };
  for (const auto& c : cases) {
    const auto url = normalize_api_base_url(c.input);
    // A null stored value marks a refusal; only then is the error column used.
    if (c.stored) {
      ASSERT_TRUE(url.ok()) << c.input << ": " << url.error();
      EXPECT_EQ(*url, c.stored) << c.input;
    } else {
      ASSERT_FALSE(url.ok()) << c.input;
      EXPECT_EQ(url.error(), c.error) << c.input;
    }
  }
}

// Every address of the table the page's tests share, saved as the page saves it:
// stored as the table says, or refused with the example. Browsers read a scheme in
// any case; the bridge stores it in lower case and leaves the rest of the address as
// typed. Only http and https are schemes to it.
TEST(WebsiteAddress, StoresWhatTheSharedTableSays) {
  const auto table = nlohmann::json::parse(kWebsiteAddressesJson);
  // An empty table would let the loop pass without checking a single address.
  ASSERT_FALSE(table.at("addresses").empty());
  for (const auto& address : table.at("addresses")) {
    const auto typed = address.at("typed").get<std::string>();
    SCOPED_TRACE(typed);
    // A fresh bridge for each address, so a value stored by an earlier entry cannot pass for this
    // one's.
    Bridge bridge;
    // Goes through the command and not through normalize_api_base_url, so the reading of the
    // arguments and the saving are covered too. dump() escapes whatever characters the typed
    // address holds.
    const auto saved =
        bridge.run("save_sync_config", nlohmann::json{{"apiBaseUrl", typed}, {"savedVariablesPath", ""}}.dump());
    if (address.at("stored").is_null()) {
      ASSERT_FALSE(saved.ok());
      // The table says only that an address is refused, not why, so either message will do.
      EXPECT_TRUE(saved.error() == kExampleMessage || saved.error() == kSpacesMessage) << saved.error();
      continue;
    }
    const auto stored = address.at("stored").get<std::string>();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(bridge.run("get_sync_config")->at("apiBaseUrl"), stored);
    // The running state and the file are checked separately, since a command could update one
    // without the other.
    EXPECT_EQ(load_settings(bridge.settings_path())->api_base_url, stored);
  }
}

// The address is normalised, while the path only loses its outer spaces. Quotes around the path
// are part of the value and stay, both in the state and in the file.
TEST(SyncConfig, StoresBothValuesTogetherAndSavesThem) {
  Bridge bridge;
  ASSERT_TRUE(bridge
                  .run("save_sync_config",
                       R"({"apiBaseUrl":" guild.example.com/ ","savedVariablesPath":"  \"C:\\Games\\WTF\\x.lua\"  "})")
                  .ok());
  // The reply is JSON again, so each backslash of the path appears doubled here and the kept
  // quotes appear escaped.
  EXPECT_EQ(bridge.run("get_sync_config")->dump(),
            R"({"apiBaseUrl":"http://guild.example.com","savedVariablesPath":"\"C:\\Games\\WTF\\x.lua\"",)"
            R"("verifiedWebsite":null})");
  const auto saved = load_settings(bridge.settings_path());
  EXPECT_EQ(saved->api_base_url, "http://guild.example.com");
  EXPECT_EQ(saved->saved_variables_path, "\"C:\\Games\\WTF\\x.lua\"");
}

TEST(SyncConfig, ShowsWhereTheTokenMayGo) {
  Settings s;
  s.api_base_url = "https://guild.example.com/ember";
  s.saved_variables_path = "/games/WTF/x.lua";
  s.verified_member = "Orlin";
  // Differs from the address on purpose: each is reported as stored, and neither is derived from
  // the other.
  s.verified_website = "https://guild.example.com";
  Bridge bridge(s);
  EXPECT_EQ(bridge.run("get_sync_config")->dump(),
            R"({"apiBaseUrl":"https://guild.example.com/ember","savedVariablesPath":"/games/WTF/x.lua",)"
            R"("verifiedWebsite":"https://guild.example.com"})");
}

// The path alone: trimmed like save_sync_config trims it, saved, and nothing else
// changes. The address is kept as stored now (one saved since the page last read it
// stays), and so is the website the token belongs to and its verification.
TEST(SyncConfig, ThePathAloneChangesOnlyThePath) {
  Settings s;
  s.api_base_url = "https://a.example.com";
  s.saved_variables_path = "/games/WTF/old.lua";
  s.verified_member = "Orlin";
  s.verified_guild = "Ember Wardens";
  s.verified_at_unix_seconds = 1'699'000'000;
  s.verified_website = "https://a.example.com";
  Bridge bridge(s);
  ASSERT_TRUE(bridge.run("save_sync_config", R"({"apiBaseUrl":"https://b.example.com","savedVariablesPath":""})"));
  auto expected = *load_settings(bridge.settings_path());

  const auto saved = bridge.run("save_saved_variables_path", R"({"savedVariablesPath":" \t/games/WTF/x.lua \u00A0"})");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->dump(), "null");
  expected.saved_variables_path = "/games/WTF/x.lua";
  EXPECT_EQ(*load_settings(bridge.settings_path()), expected);
  EXPECT_EQ(
      bridge.run("get_sync_config")->dump(),
      R"({"apiBaseUrl":"https://b.example.com","savedVariablesPath":"/games/WTF/x.lua","verifiedWebsite":"https://a.example.com"})");
  EXPECT_EQ(bridge.run("get_status")->at("verifiedMember"), "Orlin");

  // An empty path is a path too: the member has none.
  ASSERT_TRUE(bridge.run("save_saved_variables_path", R"({"savedVariablesPath":"  "})"));
  EXPECT_EQ(load_settings(bridge.settings_path())->saved_variables_path, "");
}

TEST(SyncConfig, ARefusedAddressStoresNeitherValue) {
  Bridge bridge;
  const auto before = bridge.run("get_sync_config")->dump();
  // The path is valid by itself. It must still be dropped, because the two values are stored
  // together or not at all.
  const auto result = bridge.run("save_sync_config", R"({"apiBaseUrl":"a b","savedVariablesPath":"/games/WTF/x.lua"})");
  EXPECT_EQ(result.error(), kSpacesMessage);
  EXPECT_EQ(bridge.run("get_sync_config")->dump(), before);
  // No file exists at all, so the refusal has to come before any save.
  EXPECT_FALSE(std::filesystem::exists(bridge.settings_path()));
}

// A NUL would cut the path short where the system reads it: such a path is refused
// and neither value is stored.
TEST(SyncConfig, APathWithANulIsRefused) {
  for (const auto& [command, args] :
       {std::pair{"save_sync_config",
                  R"({"apiBaseUrl":"guild.example.com","savedVariablesPath":"/x/plain.lua\u0000.bak"})"},
        std::pair{"save_saved_variables_path", R"({"savedVariablesPath":"/x/plain.lua\u0000.bak"})"}}) {
    SCOPED_TRACE(command);
    Bridge bridge;
    const auto before = bridge.run("get_sync_config")->dump();
    const auto result = bridge.run(command, args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "The SavedVariables file path cannot contain a NUL character.");
    EXPECT_EQ(bridge.run("get_sync_config")->dump(), before);
    EXPECT_FALSE(std::filesystem::exists(bridge.settings_path()));
  }
}

TEST(SyncConfig, LeavesTheScheduleAndVerificationAlone) {
  Settings s;
  s.verified_member = "Ann";
  s.verified_at_unix_seconds = 5;
  Bridge bridge(s);
  const auto before = bridge.run("get_status");
  // Saves a different address and an empty path. The member's name must stay, so changing the
  // website alone does not undo a verification.
  ASSERT_TRUE(bridge.run("save_sync_config", R"({"apiBaseUrl":"x.org","savedVariablesPath":""})").ok());
  const auto after = bridge.run("get_status");
  EXPECT_EQ(after->at("nextUpdateUnixSeconds"), before->at("nextUpdateUnixSeconds"));
  EXPECT_EQ(after->at("verifiedMember"), "Ann");
  // An empty path is accepted by the command, but it leaves the sync engine not ready.
  EXPECT_EQ(after->at("syncEngineReady"), false);
}

}  // namespace
}  // namespace tovrin
