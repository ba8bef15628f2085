// desktop_probe: looks at the running bridge's tray icon and window from another
// process, the way Explorer or a member would, for the tests. Only the system's own
// functions are used here, never the bridge's code; the names below are the bridge's
// window classes as it registers them. Output is one line on standard output; a wait
// that runs out fails (status 1) and says what it saw last.
//
//   desktop_probe tray-icon SECONDS          waits until the notification area holds the
//                                            bridge's icon
//   desktop_probe window STATE SECONDS       waits until the bridge's window (the page host's)
//                                            is STATE: visible, hidden (made, not shown) or none
//   desktop_probe close-window               asks the visible window to close (WM_CLOSE), as
//                                            its close button does

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr const wchar_t* kTrayWindowClass = L"com.tovrin.bridge.tray";
constexpr UINT kTrayIconId = 1;
constexpr const wchar_t* kMainWindowClass = L"TovrinBridgeWindow";

int fail(const std::string& what) {
  std::fprintf(stderr, "desktop_probe: %s\n", what.c_str());
  return 1;
}

DWORD deadline_after(const char* seconds) { return ::GetTickCount() + static_cast<DWORD>(std::stoul(seconds)) * 1000; }

bool passed(DWORD deadline) { return static_cast<LONG>(::GetTickCount() - deadline) > 0; }

// The notification area changes only an icon it holds: a change of nothing tells
// whether it holds this one, without touching the icon's tooltip or image.
bool notification_area_holds(HWND tray_window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray_window;
  data.uID = kTrayIconId;
  data.uFlags = 0;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

int tray_icon(const char* seconds) {
  const DWORD deadline = deadline_after(seconds);
  std::string seen = "no tray window";
  for (;;) {
    const HWND tray_window = ::FindWindowW(kTrayWindowClass, nullptr);
    if (tray_window != nullptr) {
      if (notification_area_holds(tray_window)) break;
      seen = "a tray window whose icon the notification area does not hold";
    }
    if (passed(deadline)) return fail("gave up waiting for the tray icon: " + seen);
    ::Sleep(200);
  }
  std::puts("in the notification area");
  return 0;
}

std::string window_state() {
  const HWND window = ::FindWindowW(kMainWindowClass, nullptr);
  if (window == nullptr) return "none";
  return ::IsWindowVisible(window) ? "visible" : "hidden";
}

int wait_for_window(const std::string& wanted, const char* seconds) {
  if (wanted != "visible" && wanted != "hidden" && wanted != "none") {
    return fail("unknown window state " + wanted + " (visible, hidden or none)");
  }
  const DWORD deadline = deadline_after(seconds);
  std::string state;
  while ((state = window_state()) != wanted) {
    if (passed(deadline)) return fail("gave up waiting for the window to be " + wanted + ": it is " + state);
    ::Sleep(200);
  }
  std::puts(state.c_str());
  return 0;
}

int close_window() {
  const HWND window = ::FindWindowW(kMainWindowClass, nullptr);
  if (window == nullptr || !::IsWindowVisible(window)) return fail("no visible window to close");
  if (!::PostMessageW(window, WM_CLOSE, 0, 0)) return fail("PostMessageW failed: " + std::to_string(::GetLastError()));
  std::puts("asked to close");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "tray-icon" && argc == 3) return tray_icon(argv[2]);
    if (command == "window" && argc == 4) return wait_for_window(argv[2], argv[3]);
    if (command == "close-window" && argc == 2) return close_window();
  } catch (const std::logic_error&) {
    // std::stoul's refusal of something that is not a number of seconds.
    return fail("SECONDS must be a whole number of seconds");
  }
  return fail("usage: desktop_probe tray-icon SECONDS | window STATE SECONDS | close-window");
}
