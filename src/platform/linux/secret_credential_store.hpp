#pragma once

// The sync token in the desktop's keyring, through the Secret Service D-Bus API
// (gnome-keyring, KeePassXC, KWallet's Secret Service, ...), by libsecret.
// One item, found by the attributes service and user of identity.hpp; it is
// written into the default collection.

#include <libsecret/secret.h>

#include <string>

#include "core/services/credential_store.hpp"

namespace tovrin {

class SecretCredentialStore final : public CredentialStore {
 public:
  SecretCredentialStore();
  SecretCredentialStore(const SecretCredentialStore&) = delete;
  SecretCredentialStore& operator=(const SecretCredentialStore&) = delete;

  Result<std::optional<std::string>> read() override;
  Result<void> write(std::string_view secret) override;
  Result<void> remove() override;

 private:
  std::string service_;
  std::string user_;
  std::string label_;
  SecretSchema schema_{};
};

}  // namespace tovrin
