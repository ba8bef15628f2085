// tray_probe: a running bridge as far as its tray goes. Puts the bridge's tray icon in
// the notification area, prints "running" and keeps it there until its standard input
// closes.

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "app/tray_description.hpp"
#include "platform/windows/shell/tray_icon.hpp"
#include "probe_loop.hpp"

namespace {

class IgnoredEvents final : public tovrin::app::TrayEvents {
 public:
  void activated() override {}
  void menu_item_chosen(std::string_view) override {}
};

}  // namespace

int main() {
  IgnoredEvents events;
  auto tray = tovrin::windows_shell::create_tray_icon(
      nullptr, tovrin::app::describe_tray(false, tovrin::app::Desktop::Windows), events);
  if (!tray) {
    std::cerr << tray.error() << std::endl;
    return 1;
  }
  return tovrin::probe::run_until_stdin_closes();
}
