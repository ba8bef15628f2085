/*
 * Keeps one secret as a generic Windows credential and converts it between the UTF-8 of the
 * callers and the UTF-16 bytes of the stored blob. Reading, writing and removing address it by the
 * same type and target name, built once in the constructor, so what one call stores the others
 * find. An absent credential is an ordinary state: reading gives an empty optional and removing
 * succeeds. Other Win32 failures come back as an Error whose text is chosen by their code.
 */
#include "platform/windows/windows_credential_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <cstring>
#include <memory>

#include "core/identity.hpp"
#include "platform/windows/credential_errors.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin {
namespace {

// CredReadW allocates the credential and its blob as one block, which has to go back through
// CredFree.
struct CredFreer {
  void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};

Error store_error(DWORD code) { return Error{credential_errors::text_for(code)}; }

}  // namespace

// The target is the lookup key: a change to its parts or their order would leave an already stored
// credential unfound.
WindowsCredentialStore::WindowsCredentialStore()
    : target_(wide_text::from_utf8(std::string(identity::kCredentialUser) + "." +
                                   std::string(identity::kCredentialService))),
      user_(wide_text::from_utf8(identity::kCredentialUser)),
      comment_(wide_text::from_utf8(std::string(identity::kProductName) + " " + std::string(identity::kVersion) +
                                    " sync token")) {}

Result<std::optional<std::string>> WindowsCredentialStore::read() {
  CREDENTIALW* raw = nullptr;
  if (!::CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>();
    return store_error(code);
  }
  const std::unique_ptr<CREDENTIALW, CredFreer> credential(raw);
  const DWORD size = credential->CredentialBlobSize;
  // The size counts bytes: 6 make three units, while 5 would leave half a unit and are refused.
  if (size % sizeof(wchar_t) != 0) return Error{credential_errors::kNotUtf16};
  std::wstring units(size / sizeof(wchar_t), L'\0');
  if (size > 0) std::memcpy(units.data(), credential->CredentialBlob, size);
  auto token = wide_text::to_utf8(units);
  if (!token) return Error{credential_errors::kNotUtf16};
  return std::optional<std::string>(std::move(*token));
}

Result<void> WindowsCredentialStore::write(std::string_view secret) {
  std::wstring blob = wide_text::from_utf8(secret);
  std::wstring alias;
  CREDENTIALW credential{};
  credential.Flags = 0;
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target_.data();
  credential.Comment = comment_.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
  credential.CredentialBlob = blob.empty() ? nullptr : reinterpret_cast<BYTE*>(blob.data());
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.AttributeCount = 0;
  credential.Attributes = nullptr;
  credential.TargetAlias = alias.data();
  credential.UserName = user_.data();
  // With flags 0 this also replaces an existing credential of the same target and type.
  const BOOL written = ::CredWriteW(&credential, 0);
  // The token's copy is wiped before the memory goes back.
  ::SecureZeroMemory(blob.data(), blob.size() * sizeof(wchar_t));
  if (!written) return store_error(::GetLastError());
  return {};
}

Result<void> WindowsCredentialStore::remove() {
  if (!::CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_NOT_FOUND) return {};
    return store_error(code);
  }
  return {};
}

}  // namespace tovrin
