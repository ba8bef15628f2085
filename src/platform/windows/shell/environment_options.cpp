/*
 * Builds the options object for a WebView2 environment out of two small COM classes written by
 * hand. make_environment_options fills a scheme registration, stores it in the options through
 * their second interface and returns the options, whose stored reference then keeps the
 * registration alive. Text never shares storage with a caller: setters copy it in, getters hand
 * out a fresh allocation that the caller frees. Registrations are not copied but shared by
 * reference count, and each object deletes itself when its count reaches zero.
 */
#include "platform/windows/shell/environment_options.hpp"

#include <atomic>
#include <cwchar>
#include <optional>
#include <utility>

#include "app/page/page_origin.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

// The runtime frees what a getter hands out with CoTaskMemFree.
LPWSTR copy_for_caller(const std::wstring& text) {
  // The extra character is the terminating null: "app" takes (3 + 1) * 2 = 8 bytes, as wchar_t is
  // two bytes on Windows.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Text that was never set is a success with a null pointer, while set but empty text gives an
// allocated string holding just the terminator. A null left after the copy therefore can only mean
// that memory ran out.
HRESULT get_text(const std::optional<std::wstring>& text, LPWSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  if (!text) return S_OK;
  *value = copy_for_caller(*text);
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Null returns the option to "not set", which get_text reports differently from an empty string.
// Other text is copied, so the caller's buffer need not outlive the call.
HRESULT set_text(std::optional<std::wstring>& text, LPCWSTR value) {
  if (value == nullptr) {
    text.reset();
  } else {
    text = value;
  }
  return S_OK;
}

// Reference counting shared by the objects below.
class RefCounted {
 protected:
  // Returns the result of the atomic increment itself; reading the counter again afterwards could
  // pick up another thread's change.
  ULONG add_reference() { return ++references_; }
  // The count left; the object deletes itself at zero.
  ULONG drop_reference() { return --references_; }

 private:
  // Starts at 1 for whoever creates the object, so a new object goes to ComPtr::adopt without an
  // AddRef. A further one there would keep the count from ever reaching zero.
  std::atomic<ULONG> references_{1};
};

// COM interfaces have no virtual destructor by design: an object is only ever deleted
// by its own Release, through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CustomSchemeRegistration final : public ICoreWebView2CustomSchemeRegistration, private RefCounted {
 public:
  CustomSchemeRegistration(std::wstring scheme, std::vector<std::wstring> allowed_origins)
      : scheme_(std::move(scheme)), allowed_origins_(std::move(allowed_origins)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2CustomSchemeRegistration)) {
      *object = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      // The pointer handed out carries a reference of its own, which the caller gives back with
      // Release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because no member may be read once the object has deleted
    // itself.
    const ULONG left = drop_reference();
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return get_text(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = treat_as_secure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    treat_as_secure_ = value;
    return S_OK;
  }
  // The array and each string in it are separate allocations, all of them the caller's to free.
  // The outputs stay at zero and null until every copy has succeeded, so a failure never exposes a
  // half-filled list.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (allowed_origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(allowed_origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < allowed_origins_.size(); ++i) {
      list[i] = copy_for_caller(allowed_origins_[i]);
      if (list[i] == nullptr) {
        // Only the entries before i hold strings. If the third copy fails (i = 2), entries 0 and 1
        // are freed and then the array.
        for (std::size_t j = 0; j < i; ++j) ::CoTaskMemFree(list[j]);
        ::CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(allowed_origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count > 0 && origins == nullptr) return E_POINTER;
    // Each entry becomes a wstring of its own, so none may be null. A count of 0 is an empty
    // range, even with null origins, and clears the list.
    allowed_origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = has_authority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    has_authority_ = value;
    return S_OK;
  }

 private:
  // Private, so that outside code can neither delete the object nor place one on the stack, where
  // Release would delete memory that did not come from new.
  ~CustomSchemeRegistration() = default;

  // Set by the constructor; optional because get_text takes its text in that form.
  std::optional<std::wstring> scheme_;
  std::vector<std::wstring> allowed_origins_;
  BOOL treat_as_secure_ = FALSE;
  BOOL has_authority_ = FALSE;
};

// One object behind two interfaces, with a single reference count for both: the one AddRef and
// Release pair here overrides that of either base.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4,
                                 private RefCounted {
 public:
  // The runtime this SDK was made for (from the SDK's header, by the build).
  EnvironmentOptions() : target_version_(TOVRIN_WEBVIEW2_TARGET_VERSION) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Both bases bring an IUnknown of their own. COM compares objects by their IUnknown pointer,
    // so this request must get the same base every time, whichever interface it was made through.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = drop_reference();
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return get_text(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return set_text(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get_text(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return set_text(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return get_text(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return set_text(target_version_, value);
  }
  // Single sign-on stays off: the setter accepts a value without keeping it, so this reports FALSE
  // whatever was put.
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE
  GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    if (schemes_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].get();
      // The caller releases each registration and frees the array. Without this reference, its
      // Release would take away the one schemes_ holds.
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count > 0 && registrations == nullptr) return E_POINTER;
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i) {
      // Shares the registration instead of adopting it, since the caller keeps its own reference
      // and will release that itself.
      schemes_.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::share(registrations[i]));
    }
    return S_OK;
  }

 private:
  ~EnvironmentOptions() = default;

  // Stays unset until put, and is then reported as null, as is the language below; the target
  // version has a value from the constructor on.
  std::optional<std::wstring> browser_arguments_;
  std::optional<std::wstring> language_;
  std::optional<std::wstring> target_version_;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

#pragma GCC diagnostic pop

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  // app://main/...: secure, so the page is a secure context; with an authority, so
  // "main" is the host and the origin reads "app://main"; only the page itself may
  // reach the scheme's addresses.
  auto page_scheme = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
      new CustomSchemeRegistration(wide_text::from_utf8(app::kPageScheme), {wide_text::from_utf8(app::kPageOrigin)}));
  page_scheme->put_TreatAsSecure(TRUE);
  page_scheme->put_HasAuthorityComponent(TRUE);

  auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
  // A secure page's fetch of a plain-HTTP address is "mixed content", which Chromium
  // blocks unless the address is the computer's own (loopback). The guild's website
  // may well be a plain-HTTP address elsewhere on the local network; the page's own
  // rules still allow only its own scripts, and it fetches nothing but the website
  // the member set.
  options->put_AdditionalBrowserArguments(L"--allow-running-insecure-content");
  // The scheme setter belongs to the second interface. This is another pointer to the same object,
  // so what is set through it is part of the options returned below.
  auto with_schemes = options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  // The array need only last for the call, as the options store the pointers in a list of their
  // own.
  ICoreWebView2CustomSchemeRegistration* schemes[] = {page_scheme.get()};
  with_schemes->SetCustomSchemeRegistrations(1, schemes);
  return options;
}

}  // namespace tovrin::windows_shell
