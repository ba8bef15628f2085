// A stand-in for WebView2Loader.dll: it says a runtime is installed, and takes the
// request for an environment without ever answering it, as a runtime still starting
// would. Beside a copy of tovrin-bridge.exe it lets the bridge get past the runtime
// check under Wine (which has none) to its setup step and its check for the page host.
// The bridge whole, with its page host, runs beside Microsoft's own loader and a
// stand-in runtime instead (webview2_runtime_stand_in.cpp).

#include <windows.h>

#include <objbase.h>

#include <cwchar>

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  const wchar_t kVersion[] = L"131.0.2903.40";
  *version = static_cast<LPWSTR>(::CoTaskMemAlloc(sizeof kVersion));
  if (*version == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*version, kVersion, sizeof kVersion / sizeof kVersion[0]);
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, IUnknown*, IUnknown*) {
  return S_OK;
}

}  // extern "C"
