// Stand-ins for the parts of the Windows shell that are built elsewhere: the tray icon
// and the single-start mechanism, so that the window and its page run without them.
// The tray is an icon nobody sees (a failure would end the start-up); every start is
// the running bridge.

#include "app/single_start.hpp"
#include "platform/windows/shell/tray_icon.hpp"

namespace tovrin::windows_shell {
namespace {

class NoTrayIcon final : public app::TrayControl {
 public:
  Result<void> set_checked(std::string_view, bool) override { return {}; }
  bool has_host() override { return false; }
};

}  // namespace

Result<std::unique_ptr<app::TrayControl>> create_tray_icon(HWND, const app::TrayDescription&, app::TrayEvents&) {
  return std::unique_ptr<app::TrayControl>(std::make_unique<NoTrayIcon>());
}

}  // namespace tovrin::windows_shell

namespace tovrin::app {
namespace {

class NoSingleStart final : public SingleStart {
 public:
  Result<bool> claim(std::function<void()>) override { return true; }
  Result<void> ask_running_bridge_to_show() override { return Error{"single start is not built yet"}; }
};

}  // namespace

std::unique_ptr<SingleStart> make_single_start() { return std::make_unique<NoSingleStart>(); }

}  // namespace tovrin::app
