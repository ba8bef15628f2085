#pragma once

// The sync token in the Windows credential store: one generic credential, target
// "api-token.com.tovrin.bridge", user "api-token", the token as UTF-16LE without a
// terminator, persisted for the user across logons (CRED_PERSIST_ENTERPRISE).

#include <string>

#include "core/services/credential_store.hpp"

namespace tovrin {

class WindowsCredentialStore final : public CredentialStore {
 public:
  WindowsCredentialStore();

  Result<std::optional<std::string>> read() override;
  Result<void> write(std::string_view secret) override;
  Result<void> remove() override;

  // The credential's target name, as other programs look it up.
  const std::wstring& target() const { return target_; }

 private:
  std::wstring target_;
  std::wstring user_;
  std::wstring comment_;
};

}  // namespace tovrin
