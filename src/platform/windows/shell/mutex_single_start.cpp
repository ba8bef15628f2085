#include "platform/windows/shell/mutex_single_start.hpp"

#include <sddl.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

// A later start that comes while the running bridge is between taking the mutex and
// making its window waits this long for the window.
constexpr auto kWindowWait = std::chrono::seconds(5);
constexpr auto kWindowPoll = std::chrono::milliseconds(50);
// How long the running bridge may take to show its window before a later start gives up.
constexpr UINT kAnswerTimeoutMs = 10000;

std::string last_error_text() { return file_io::os_error_text(static_cast<int>(::GetLastError())); }

// The user's SID as text (S-1-5-21-…), so that each user of a machine, also in other
// sessions and under fast user switching, has a name of their own.
Result<std::wstring> user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return Error{"could not open the process token: " + last_error_text()};
  }
  const Win32Handle token_guard(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return Error{"could not read the user of the process token: " + last_error_text()};
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text)) {
    return Error{"could not write the user's SID as text: " + last_error_text()};
  }
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

// com.tovrin.bridge.<SID>: the mutex's name in Local\ and the show window's class.
Result<std::wstring> instance_name() {
  auto sid = user_sid();
  if (!sid) return std::move(sid).take_error();
  return wide_text::from_utf8(identity::kAppId) + L"." + *sid;
}

Result<UINT> show_message() {
  const std::wstring name = wide_text::from_utf8(identity::kAppId) + L".show";
  const UINT message = ::RegisterWindowMessageW(name.c_str());
  if (message == 0) return Error{"could not register the show message: " + last_error_text()};
  return message;
}

}  // namespace

MutexSingleStart::~MutexSingleStart() {
  if (show_window_ != nullptr) {
    ::DestroyWindow(show_window_);
    ::UnregisterClassW(name_.c_str(), ::GetModuleHandleW(nullptr));
  }
}

Result<bool> MutexSingleStart::claim(app::ShowRequested on_show_requested) {
  auto name = instance_name();
  if (!name) return std::move(name).take_error();
  auto message = show_message();
  if (!message) return std::move(message).take_error();
  name_ = std::move(*name);
  show_message_ = *message;

  const std::wstring mutex_name = L"Local\\" + name_;
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  const DWORD status = ::GetLastError();
  if (mutex == nullptr) {
    // Held by a bridge of the same user with other rights (started as administrator):
    // the name is taken all the same.
    if (status == ERROR_ACCESS_DENIED) return false;
    return Error{"could not create the mutex " + *wide_text::to_utf8(mutex_name) + ": " +
                 file_io::os_error_text(static_cast<int>(status))};
  }
  Win32Handle held(mutex);
  if (status == ERROR_ALREADY_EXISTS) return false;
  mutex_ = std::move(held);
  on_show_requested_ = std::move(on_show_requested);
  if (auto window = create_show_window(); !window) {
    mutex_.reset();
    return std::move(window).take_error();
  }
  return true;
}

Result<void> MutexSingleStart::create_show_window() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &MutexSingleStart::window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = name_.c_str();
  if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"could not register the window class of the show window: " + last_error_text()};
  }
  // Message-only: it is never seen, and later starts find it by its class under
  // HWND_MESSAGE.
  show_window_ = ::CreateWindowExW(0, name_.c_str(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  if (show_window_ == nullptr) return Error{"could not create the show window: " + last_error_text()};
  // A bridge started as administrator runs at a higher integrity level, and Windows
  // drops messages sent up to it from an ordinary start unless the window lets them
  // through. Only the show message is let through. Should the system refuse, the
  // bridge runs all the same: only a later start from below would not find it.
  (void)::ChangeWindowMessageFilterEx(show_window_, show_message_, MSGFLT_ALLOW, nullptr);
  return {};
}

LRESULT CALLBACK MutexSingleStart::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<MutexSingleStart*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && self->show_message_ != 0 && message == self->show_message_) {
    if (self->on_show_requested_) self->on_show_requested_({});
    // Answered after the window was asked to show: the later start ends then.
    return 1;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

Result<void> MutexSingleStart::ask_running_bridge_to_show() {
  auto name = instance_name();
  if (!name) return std::move(name).take_error();
  auto message = show_message();
  if (!message) return std::move(message).take_error();

  HWND target = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
  while ((target = ::FindWindowExW(HWND_MESSAGE, nullptr, name->c_str(), nullptr)) == nullptr) {
    if (std::chrono::steady_clock::now() >= deadline) return Error{"its window was not found"};
    std::this_thread::sleep_for(kWindowPoll);
  }

  // A later start is what the member just launched, so it may give the focus away;
  // without this the running bridge's window could only flash in the taskbar.
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(target, &process_id);
  if (process_id != 0) ::AllowSetForegroundWindow(process_id);

  DWORD_PTR answer = 0;
  if (::SendMessageTimeoutW(target, *message, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &answer) == 0) {
    DWORD status = ::GetLastError();
    if (status == ERROR_SUCCESS) status = ERROR_TIMEOUT;
    return Error{file_io::os_error_text(static_cast<int>(status))};
  }
  if (answer != 1) return Error{"its window did not take the request"};
  return {};
}

}  // namespace tovrin::windows_shell

namespace tovrin::app {

std::unique_ptr<SingleStart> make_single_start() { return std::make_unique<windows_shell::MutexSingleStart>(); }

}  // namespace tovrin::app
