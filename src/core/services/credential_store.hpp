#pragma once

// The operating system's store for the one secret the bridge keeps: the member's
// sync token, under the service and user names of identity.hpp.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tovrin {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored secret's bytes, or nullopt when no entry exists. Any other failure
  // (store unreachable, locked, refused) is an error, never "no entry".
  virtual Result<std::optional<std::string>> read() = 0;

  // Creates the entry or replaces the existing one.
  virtual Result<void> write(std::string_view secret) = 0;

  // Deletes the entry; a missing entry counts as deleted.
  virtual Result<void> remove() = 0;
};

}  // namespace tovrin
