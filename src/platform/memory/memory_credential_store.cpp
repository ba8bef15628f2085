/*
 * Checks the set failure before touching the secret, so a failing write or remove keeps the old
 * value; reading an empty store succeeds with nullopt.
 */
#include "platform/memory/memory_credential_store.hpp"

namespace tovrin {

Result<std::optional<std::string>> MemoryCredentialStore::read() {
  if (failure) return Error{*failure};
  return secret;
}

Result<void> MemoryCredentialStore::write(std::string_view value) {
  if (failure) return Error{*failure};
  secret = std::string(value);
  return {};
}

Result<void> MemoryCredentialStore::remove() {
  if (failure) return Error{*failure};
  secret.reset();
  return {};
}

}  // namespace tovrin
