// The keyring-backed credential store against the session's real Secret Service
// (gnome-keyring, started by scripts/with-session), checked with the desktop's
// own secret-tool where another program's view matters.

#include "platform/linux/secret_credential_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_support.hpp"

namespace tovrin {
namespace {

using testing::run;

const std::vector<std::string> kLookup = {"secret-tool", "lookup", "service", "com.tovrin.bridge", "user", "api-token"};

class SecretStore : public ::testing::Test {
 protected:
  // Each test starts with no item of ours; a failure here is fatal, so GoogleTest skips the test
  // body and still runs TearDown.
  void SetUp() override { ASSERT_TRUE(store.remove().ok()); }
  void TearDown() override { (void)store.remove(); }

  // Items with our attributes, as the Secret Service's own search finds them:
  // over every collection (locked ones too), or in the default collection.
  static int item_count(bool default_collection_only = false) {
    const std::string object =
        default_collection_only ? "/org/freedesktop/secrets/aliases/default" : "/org/freedesktop/secrets";
    // The two searches answer differently: the service gives one list of unlocked and one of
    // locked items, a collection a single list. Counting paths in the printed text serves both.
    const std::string method = default_collection_only ? "org.freedesktop.Secret.Collection.SearchItems"
                                                       : "org.freedesktop.Secret.Service.SearchItems";
    const auto found = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", object,
                            "--method", method, "{'service': 'com.tovrin.bridge', 'user': 'api-token'}"});
    EXPECT_EQ(found.exit_status, 0) << found.err;
    int count = 0;
    // An item path such as /org/freedesktop/secrets/collection/login/1 holds the marker once, so
    // two items count as 2 and empty lists as 0. The ++at moves off the match just found; without
    // it find would return the same place for ever.
    for (std::size_t at = 0; (at = found.out.find("/collection/", at)) != std::string::npos; ++at) ++count;
    return count;
  }

  static void store_with_secret_tool(const std::vector<std::string>& attributes, const std::string& secret) {
    std::vector<std::string> argv = {"secret-tool", "store", "--label=stored by another program"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    // The secret goes in on standard input, where secret-tool store reads it, and so never shows
    // in the argument list.
    const auto stored = run(argv, secret);
    // ASSERT returns from this helper only, so the calling test runs on after a failed store,
    // already marked as failed.
    ASSERT_EQ(stored.exit_status, 0) << stored.err;
  }

  SecretCredentialStore store;
};

TEST_F(SecretStore, MissingEntryReadsAsNoneAndDeletesWithoutError) {
  auto read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value());
  auto removed = store.remove();
  EXPECT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(item_count(), 0);
}

TEST_F(SecretStore, StoresReadsReplacesAndDeletesOneItem) {
  ASSERT_TRUE(store.write("first-token").ok());
  auto read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->value_or("<none>"), "first-token");

  ASSERT_TRUE(store.write("second-token").ok());
  read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->value_or("<none>"), "second-token");
  EXPECT_EQ(item_count(), 1) << "a replace must not leave the old item behind";

  ASSERT_TRUE(store.remove().ok());
  read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value());
  EXPECT_EQ(item_count(), 0);
  EXPECT_TRUE(store.remove().ok()) << "deleting twice is not an error";
}

TEST_F(SecretStore, KeepsTheBytesExactly) {
  // The store keeps bytes; whether they are acceptable text is the caller's call.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ascii", "tvb_0123456789abcdef"},
      {"white space inside and around", "  a b\tc\n"},
      {"multi-byte UTF-8", "t\xC3\xB6ken-\xE2\x82\xAC-\xF0\x9F\x94\x91"},
      {"not UTF-8", std::string("\xFF\xFE\x00\x41", 4)},
      {"1280 characters", std::string(1280, 'x')},
      {"64 KiB", std::string(64 * 1024, 'y')},
  };
  // Nothing is removed between cases, so each write after the first also replaces the previous
  // secret. The bytes that are not UTF-8 are given with length 4, as a plain literal would end at
  // the zero byte and leave only two.
  for (const auto& [name, secret] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(store.write(secret).ok());
    auto read = store.read();
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, secret);
  }
}

TEST_F(SecretStore, ItemIsTheOneOtherProgramsFindByServiceAndUser) {
  ASSERT_TRUE(store.write("visible-token").ok());

  const auto lookup = run(kLookup);
  ASSERT_EQ(lookup.exit_status, 0) << lookup.err;
  EXPECT_EQ(lookup.out, "visible-token");

  const auto search = run({"secret-tool", "search", "--all", "service", "com.tovrin.bridge", "user", "api-token"});
  ASSERT_EQ(search.exit_status, 0) << search.err;
  EXPECT_NE(search.out.find("label = Tovrin Bridge sync token"), std::string::npos) << search.out;
  // secret-tool writes the attributes to standard error.
  EXPECT_NE(search.err.find("attribute.service = com.tovrin.bridge"), std::string::npos) << search.err;
  EXPECT_NE(search.err.find("attribute.user = api-token"), std::string::npos) << search.err;
  EXPECT_EQ(item_count(), 1);
  // With the count over all collections also 1, this places the only item in the default one.
  EXPECT_EQ(item_count(/*default_collection_only=*/true), 1) << "kept in the default collection";
}

TEST_F(SecretStore, ItemStoredByAnotherProgramIsTheSameCredential) {
  store_with_secret_tool({"service", "com.tovrin.bridge", "user", "api-token"}, "typed-in-by-hand");
  auto read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->value_or("<none>"), "typed-in-by-hand");

  // Our write takes the item over, leaving one credential; a delete removes every copy.
  store_with_secret_tool({"service", "com.tovrin.bridge", "user", "api-token", "extra", "copy"}, "second-copy");
  // Two items match at this point: the extra attribute makes the second a separate item, yet a
  // search by service and user finds it too. The write must bring them down to one.
  ASSERT_TRUE(store.write("written-by-bridge").ok());
  EXPECT_EQ(item_count(), 1);
  read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->value_or("<none>"), "written-by-bridge");

  ASSERT_TRUE(store.remove().ok());
  read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value());
  // Asked through secret-tool as well, so the answer does not rest on the store's own read.
  EXPECT_EQ(run(kLookup).exit_status, 1) << "no copy may survive a delete";
}

TEST_F(SecretStore, LeavesItemsOfOtherUsersAndServicesAlone) {
  // Each differs from our item in one attribute, so a store that matched on service alone or user
  // alone would take one of them for its own.
  const std::vector<std::vector<std::string>> others = {
      {"service", "com.tovrin.bridge", "user", "someone-else"},
      {"service", "com.example.other", "user", "api-token"},
  };
  for (const auto& attributes : others) store_with_secret_tool(attributes, "not-ours");

  auto read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->has_value()) << "an item with other attributes is not the token";
  ASSERT_TRUE(store.write("ours").ok());
  ASSERT_TRUE(store.remove().ok());

  for (const auto& attributes : others) {
    std::vector<std::string> argv = {"secret-tool", "lookup"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    const auto lookup = run(argv);
    // EXPECT rather than ASSERT keeps the loop going, so the clean-up below runs even on a
    // mismatch. The fixture removes only what the store calls its own, and a leftover would stay
    // in the session's keyring.
    EXPECT_EQ(lookup.out, "not-ours");
    std::vector<std::string> clear = {"secret-tool", "clear"};
    clear.insert(clear.end(), attributes.begin(), attributes.end());
    (void)run(clear);
  }
}

}  // namespace
}  // namespace tovrin
