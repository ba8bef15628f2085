#pragma once

// A credential store that lives as long as the process. Tests can make it fail.

#include <optional>
#include <string>

#include "core/services/credential_store.hpp"

namespace tovrin {

class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read() override;
  Result<void> write(std::string_view secret) override;
  Result<void> remove() override;

  // When set, every operation fails with this text.
  std::optional<std::string> failure;
  std::optional<std::string> secret;
};

}  // namespace tovrin
