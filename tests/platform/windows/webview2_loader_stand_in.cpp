// A stand-in for WebView2Loader.dll: it says a runtime is installed, and takes the
// request for an environment without ever answering it, as a runtime still starting
// would. Beside a copy of tovrin-bridge.exe it lets the bridge get past the runtime
// check under Wine (which has none) to its tray, its page host and its setup step.
// Each request for an environment adds a line to the file TOVRIN_LOADER_LOG names (when
// set): the asking program's file name, so that a test can tell which process asked.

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
  wchar_t log[MAX_PATH];
  const DWORD log_length = ::GetEnvironmentVariableW(L"TOVRIN_LOADER_LOG", log, MAX_PATH);
  if (log_length == 0 || log_length >= MAX_PATH) return S_OK;
  wchar_t program[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  const wchar_t* name = program;
  for (DWORD at = 0; at < length; ++at) {
    if (program[at] == L'\\' || program[at] == L'/') name = program + at + 1;
  }
  char line[MAX_PATH + 1];
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, line, MAX_PATH, nullptr, nullptr);
  if (bytes <= 0) return S_OK;
  line[bytes - 1] = '\n';
  const HANDLE file = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return S_OK;
  DWORD written = 0;
  ::WriteFile(file, line, static_cast<DWORD>(bytes), &written, nullptr);
  ::CloseHandle(file);
  return S_OK;
}

}  // extern "C"
