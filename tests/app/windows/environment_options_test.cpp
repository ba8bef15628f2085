// The environment options the bridge gives WebView2, read back through the interfaces
// the runtime reads them with.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/environment_options.hpp"

namespace tovrin::windows_shell {
namespace {

// Each test builds a new options object with make_environment_options and reads it back through
// COM getters, which hand out memory the caller must free. take copies such a string and frees it
// at once, so a pointer must not be used again after it has gone through here. Null comes back as
// an empty string, so a test that has to tell the two apart looks at the raw pointer instead.
std::wstring take(LPWSTR text) {
  std::wstring copy = text != nullptr ? text : L"";
  ::CoTaskMemFree(text);
  return copy;
}

TEST(EnvironmentOptions, RegisterThePageSchemeAsSecureWithAnAuthority) {
  auto options = make_environment_options();
  auto with_schemes = options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  ASSERT_TRUE(with_schemes);
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
  ASSERT_EQ(with_schemes->GetCustomSchemeRegistrations(&count, &schemes), S_OK);
  // This stops the test on a wrong count, since schemes[0] is read next and an empty list would
  // have no such element.
  ASSERT_EQ(count, 1u);
  // The array and the registration in it have separate lifetimes: the array is freed right below,
  // while the ComPtr keeps the registration usable for the rest of the test.
  auto scheme = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(schemes[0]);
  ::CoTaskMemFree(schemes);

  LPWSTR name = nullptr;
  ASSERT_EQ(scheme->get_SchemeName(&name), S_OK);
  EXPECT_EQ(take(name), L"app");
  BOOL secure = FALSE;
  BOOL authority = FALSE;
  scheme->get_TreatAsSecure(&secure);
  scheme->get_HasAuthorityComponent(&authority);
  EXPECT_TRUE(secure);
  EXPECT_TRUE(authority);

  UINT32 origin_count = 0;
  LPWSTR* origins = nullptr;
  ASSERT_EQ(scheme->GetAllowedOrigins(&origin_count, &origins), S_OK);
  std::vector<std::wstring> allowed;
  // Every origin is an allocation of its own, so the strings go first and the array that points to
  // them last.
  for (UINT32 i = 0; i < origin_count; ++i) allowed.push_back(take(origins[i]));
  ::CoTaskMemFree(origins);
  EXPECT_EQ(allowed, std::vector<std::wstring>{L"app://main"});
}

TEST(EnvironmentOptions, KeepWhatTheRuntimeSetsAndAskForTheSdksRuntime) {
  auto options = make_environment_options();
  LPWSTR text = nullptr;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
  // The SDK pinned in scripts/webview2-sdk, 1.0.2903.40, was made for this runtime.
  EXPECT_EQ(take(text), L"131.0.2903.40");
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
  EXPECT_EQ(take(text), L"--allow-running-insecure-content");
  ASSERT_EQ(options->put_Language(L"en-GB"), S_OK);
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(take(text), L"en-GB");
  // Null is accepted and clears the language: the getter then succeeds and gives null.
  ASSERT_EQ(options->put_Language(nullptr), S_OK);
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
}

TEST(EnvironmentOptions, AnswerOnlyForTheirOwnInterfaces) {
  auto options = make_environment_options();
  EXPECT_TRUE(options.query<IUnknown>(IID_IUnknown));
  EXPECT_TRUE(options.query<ICoreWebView2EnvironmentOptions>(IID_ICoreWebView2EnvironmentOptions));
  EXPECT_FALSE(options.query<IUnknown>(IID_ICoreWebView2EnvironmentOptions2));
  EXPECT_FALSE(options.query<IUnknown>(IID_ICoreWebView2));
  // It starts out non-null so that the last check proves the refused query cleared it.
  void* object = &options;
  EXPECT_EQ(options->QueryInterface(IID_ICoreWebView2, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace tovrin::windows_shell
