// The process entry's platform parts on Windows. The bridge is a GUI-subsystem
// program, so Windows opens no console for it; started from a console, it attaches to
// that one so its diagnostics still appear there. Arguments come from the wide command
// line, since the C runtime's argv goes through the ANSI code page.

#include "app/shell/process_entry.hpp"

// windows.h first: the others build on its definitions.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "core/identity.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::app {
namespace {

// A pipe or a file the parent gave this stream (a redirection, a test's pipe) is kept.
// A console handle is not: a GUI program is not attached to its parent's console, so
// writing to it fails until the program attaches and opens the console's output anew.
bool has_own_target(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void connect_standard_streams() {
  const bool keep_output = has_own_target(STD_OUTPUT_HANDLE);
  const bool keep_errors = has_own_target(STD_ERROR_HANDLE);
  if (keep_output && keep_errors) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started without a console
  if (!keep_output && std::freopen("CONOUT$", "w", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!keep_errors && std::freopen("CONOUT$", "w", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

std::vector<std::string> process_arguments(int, char*[]) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    // An unpaired surrogate cannot be "--hidden" anyway; it keeps its place.
    arguments.push_back(wide_text::to_utf8(wide[i]).value_or("\xEF\xBF\xBD"));
  }
  ::LocalFree(wide);
  return arguments;
}

void show_fatal_error(std::string_view text) {
  const std::wstring message = wide_text::from_utf8(text);
  const std::wstring title = wide_text::from_utf8(identity::kProductName);
  ::MessageBoxW(nullptr, message.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tovrin::app
