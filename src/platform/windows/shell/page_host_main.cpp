// The page host's process entry: started by the resident bridge (never by the member)
// with its end of the channel, it shows the window and the page until the bridge ends
// it. A GUI-subsystem program like the bridge; its diagnostics go to the standard
// error the bridge gave it.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/page/page_host_arguments.hpp"
#include "app/shell/process_entry.hpp"
#include "platform/windows/shell/channel_argument.hpp"
#include "platform/windows/shell/com_apartment.hpp"
#include "platform/windows/shell/page_host.hpp"
#include "platform/windows/shell/webview2_loader.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"

namespace {

int fail(const std::string& text) {
  std::cerr << "tovrin-bridge-page: " << text << std::endl;
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace tovrin;
  app::connect_standard_streams();
  auto arguments = app::read_page_host_arguments(app::process_arguments(argc, argv));
  if (!arguments) return fail(arguments.error());
  const std::optional<windows_shell::ChannelHandles> channel = windows_shell::channel_handles(arguments->channel);
  if (!channel) return fail(std::string(app::kNotStartedByBridgeText));

  const windows_shell::ComApartment com;
  if (!com.single_threaded()) return fail("cannot start COM on the window's thread");
  auto loader = windows_shell::WebView2Loader::load();
  if (!loader) return fail(loader.error());
  auto data_folder = windows_shell::page_data_folder();
  if (!data_folder) return fail(data_folder.error());

  windows_shell::Win32EventLoop loop;
  if (!loop.ready()) return fail("cannot create the event loop's window");
  windows_shell::PageHostSetup setup;
  setup.channel = *channel;
  setup.geometry = arguments->geometry;
  setup.factory = &*loader;
  setup.data_folder = *data_folder;
  setup.quit = [&loop](int status) { loop.quit(status); };
  auto host = windows_shell::PageHost::create(loop, std::move(setup));
  if (!host) return fail(host.error());
  const int status = loop.run();
  if (!(*host)->finish()) {
    // A command still waits on the command thread for what it asked: the process ends
    // without it.
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
