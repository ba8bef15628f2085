// A stand-in for the WebView2 Runtime's EmbeddedBrowserWebView.dll, which Microsoft's
// own WebView2Loader.dll finds under Wine (which has no runtime) when
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names the folder it lies in, as
// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll. The loader reads the runtime's
// version from this file's version resource (ProductVersion) without loading it, so the
// bridge's runtime check passes; only creating an environment loads it and calls the one
// function below.
//
// The stand-in is a runtime that cannot start its browser: it refuses every environment
// with E_FAIL and answers nothing through the handler (or, asked to, takes the request
// and never answers it). The loader, given a failure,
// unloads the file, loads it again and calls once more, then returns the failure to its
// caller, which the page host takes as passing and tries again later. Each call adds a
// line to the file TOVRIN_RUNTIME_LOG names (when set): the asking program's file name,
// a tab and the user data folder it asked for, so that a test can tell which process
// asked for a web view, and where it keeps its data.

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

std::wstring file_name_of(const std::wstring& path) {
  const auto last = path.find_last_of(L"\\/");
  return last == std::wstring::npos ? path : path.substr(last + 1);
}

std::wstring own_program() {
  wchar_t program[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  return file_name_of(std::wstring(program, length < MAX_PATH ? length : 0));
}

void write_down(const std::wstring& line) {
  wchar_t log[MAX_PATH];
  const DWORD log_length = ::GetEnvironmentVariableW(L"TOVRIN_RUNTIME_LOG", log, MAX_PATH);
  if (log_length == 0 || log_length >= MAX_PATH) return;
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), bytes, nullptr, nullptr);
  text += '\n';
  // Appended in one write, so that lines of processes asking together stay whole.
  const HANDLE file = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

}  // namespace

extern "C" {

// What the loader passes, as seen under Wine with the loader of SDK 1.0.2903.40: two
// small numbers (1 and 1 each time), the user data folder as the caller gave it, the
// caller's environment options (or null), and a completion handler of the loader's own
// that stands for the caller's. None of the objects is touched here.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(std::uintptr_t, std::uintptr_t, PCWSTR user_data_folder, IUnknown*,
                                                IUnknown*) {
  write_down(own_program() + L"\t" + (user_data_folder != nullptr ? user_data_folder : L""));
  // TOVRIN_RUNTIME_ANSWER=never: a browser that takes the request and never starts, so
  // the page host waits on it instead of trying again and giving up.
  wchar_t answer[16];
  const DWORD length = ::GetEnvironmentVariableW(L"TOVRIN_RUNTIME_ANSWER", answer, 16);
  if (length > 0 && length < 16 && std::wstring(answer, length) == L"never") return S_OK;
  return E_FAIL;
}

}  // extern "C"
