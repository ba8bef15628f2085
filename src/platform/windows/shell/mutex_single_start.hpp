#pragma once

// One bridge per Windows user session. The running bridge holds a named mutex in the
// session's Local\ namespace, named after the application id and the user's SID, and
// keeps a hidden message window whose class carries the same name. A later start that
// finds the mutex taken sends that window a registered "show" message; the running
// bridge shows its window before the message returns.

#include <windows.h>

#include <functional>
#include <string>

#include "app/shell/single_start.hpp"
#include "core/win32_handle.hpp"

namespace tovrin::windows_shell {

class MutexSingleStart final : public app::SingleStart {
 public:
  MutexSingleStart() = default;
  ~MutexSingleStart() override;
  MutexSingleStart(const MutexSingleStart&) = delete;
  MutexSingleStart& operator=(const MutexSingleStart&) = delete;

  Result<bool> claim(app::ShowRequested on_show_requested) override;
  Result<void> ask_running_bridge_to_show() override;

 private:
  Result<void> create_show_window();
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::wstring name_;  // com.tovrin.bridge.<SID>: the mutex's and the window class's
  Win32Handle mutex_;
  HWND show_window_ = nullptr;
  UINT show_message_ = 0;
  app::ShowRequested on_show_requested_;
};

}  // namespace tovrin::windows_shell
