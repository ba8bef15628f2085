// Stand-ins for the parts of the Windows shell that are built elsewhere: the tray icon,
// the file dialog and the single-start mechanism. Each reports that it is not there
// yet, so the bridge runs without it.

#include "app/single_start.hpp"
#include "platform/windows/shell/file_open_dialog.hpp"
#include "platform/windows/shell/tray_icon.hpp"

namespace tovrin::windows_shell {

Result<std::unique_ptr<app::TrayControl>> create_tray_icon(HWND, const app::TrayDescription&, app::TrayEvents&) {
  return Error{"no notification area: the Windows tray icon is not built yet"};
}

Result<std::optional<std::string>> choose_lua_file(HWND, const std::string&) {
  return Error{"the Windows file dialog is not built yet"};
}

}  // namespace tovrin::windows_shell

namespace tovrin::app {
namespace {

// Every start is the running bridge.
class NoSingleStart final : public SingleStart {
 public:
  Result<bool> claim(std::function<void()>) override { return true; }
  Result<void> ask_running_bridge_to_show() override { return Error{"single start is not built yet"}; }
};

}  // namespace

std::unique_ptr<SingleStart> make_single_start() { return std::make_unique<NoSingleStart>(); }

}  // namespace tovrin::app
