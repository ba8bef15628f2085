// The credential store when the keyring cannot serve: locked with no way to
// unlock it, or no Secret Service at all. These run in sessions of their own
// (see CMakeLists.txt), since a locked keyring stays locked for the session and
// the other case needs a session without one; elsewhere they skip.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/secret_credential_store.hpp"
#include "session_support.hpp"

namespace tovrin {
namespace {

using testing::run;

struct Operation {
  std::string name;
  // Empty means the call succeeded. A read that finds no token succeeds too, so it gives nullopt,
  // and a test that demands an error rejects that answer as well.
  std::function<std::optional<std::string>(SecretCredentialStore&)> error_of;
};

// Built once, on the first call. The lambdas capture nothing and are given the store, so both
// tests share the list; they run in its order, with remove last.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      {"read",
       [](SecretCredentialStore& s) {
         auto r = s.read();
         return r.ok() ? std::nullopt : std::optional(r.error());
       }},
      {"write",
       [](SecretCredentialStore& s) {
         auto r = s.write("replacement-token");
         return r.ok() ? std::nullopt : std::optional(r.error());
       }},
      {"remove",
       [](SecretCredentialStore& s) {
         auto r = s.remove();
         return r.ok() ? std::nullopt : std::optional(r.error());
       }},
  };
  return ops;
}

// Asks the service rather than a collection, since that search also lists locked items; this is
// how the item can still be counted after the lock.
int items_with_our_attributes() {
  const auto found = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                          "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems",
                          "{'service': 'com.tovrin.bridge', 'user': 'api-token'}"});
  EXPECT_EQ(found.exit_status, 0) << found.err;
  int count = 0;
  for (std::size_t at = 0; (at = found.out.find("/collection/", at)) != std::string::npos; ++at) ++count;
  return count;
}

TEST(LockedKeyring, IsAnErrorNeverNoTokenAndChangesNothing) {
  if (!testing::env_flag("TOVRIN_TEST_LOCK_KEYRING")) {
    GTEST_SKIP() << "locks the session's keyring for good; runs only with TOVRIN_TEST_LOCK_KEYRING=1";
  }
  const std::string token = "locked-away-token";
  SecretCredentialStore store;
  // Must come before the lock: it proves that the keyring was serving and leaves the one item that
  // the loop expects to find.
  ASSERT_TRUE(store.write(token).ok());

  const auto lock = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                         "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                         "['/org/freedesktop/secrets/collection/login']"});
  ASSERT_EQ(lock.exit_status, 0) << lock.err;
  // A Lock call can return without having locked the collection, so its Locked property is read
  // back. gdbus prints the boolean as a variant inside a tuple, hence (<true>,).
  const auto locked = run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                           "/org/freedesktop/secrets/collection/login", "--method",
                           "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked"});
  ASSERT_EQ(locked.out, "(<true>,)\n") << "the test could not lock the keyring";

  // The session has no password prompter: each call must end, with an error.
  for (const auto& op : operations()) {
    SCOPED_TRACE(op.name);
    const auto error = op.error_of(store);
    ASSERT_TRUE(error.has_value()) << "a locked keyring must not look like success or like no token";
    EXPECT_TRUE(error->starts_with("Platform secure storage failure: ")) << *error;
    EXPECT_GT(error->size(), std::string("Platform secure storage failure: ").size());
    EXPECT_EQ(error->find(token), std::string::npos) << "the token never appears in a message";
    // Still 1 after write means that no second item was added, and after remove that nothing was
    // deleted.
    EXPECT_EQ(items_with_our_attributes(), 1) << "the stored item is untouched";
  }
}

// The prefix differs from that of the locked case, so a caller can tell an unreachable store from
// one that failed.
TEST(NoSecretService, EveryOperationSaysTheStoreIsUnreachable) {
  if (!testing::env_flag("TOVRIN_TEST_NO_SECRET_SERVICE")) {
    GTEST_SKIP() << "needs a session without a Secret Service; runs only with TOVRIN_TEST_NO_SECRET_SERVICE=1";
  }
  const std::string prefix = "Couldn't access platform secure storage: ";
  SecretCredentialStore store;
  for (const auto& op : operations()) {
    SCOPED_TRACE(op.name);
    const auto error = op.error_of(store);
    ASSERT_TRUE(error.has_value()) << "no keyring is neither success nor no token";
    EXPECT_TRUE(error->starts_with(prefix)) << *error;
    EXPECT_GT(error->size(), prefix.size()) << "the reason follows the prefix";
    // GLib puts this marker and the D-Bus error name before the message of a remote error.
    EXPECT_EQ(error->find("GDBus.Error:"), std::string::npos) << "D-Bus error names are left out: " << *error;
  }
}

}  // namespace
}  // namespace tovrin
