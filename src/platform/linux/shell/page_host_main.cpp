// The page host's process entry: started by the resident bridge (never by the member)
// with its end of the channel, it shows the window and the page until the bridge ends
// it. Its own name says what it is in a process list.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "app/page/page_host_arguments.hpp"
#include "core/identity.hpp"
#include "platform/linux/shell/channel_end.hpp"
#include "platform/linux/shell/dark_theme.hpp"
#include "platform/linux/shell/page_host.hpp"

int main(int argc, char* argv[]) {
  using namespace tovrin;
  auto arguments = app::read_page_host_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments) {
    std::cerr << "tovrin-bridge-page: " << arguments.error() << std::endl;
    return EXIT_FAILURE;
  }
  const std::optional<int> channel_fd = linux_shell::channel_fd(arguments->channel);
  if (!channel_fd) {
    std::cerr << "tovrin-bridge-page: " << app::kNotStartedByBridgeText << std::endl;
    return EXIT_FAILURE;
  }

  // The application id names the window's class, which desktops match with the
  // desktop entry com.tovrin.bridge.desktop and its icon.
  g_set_prgname(std::string(identity::kAppId).c_str());
  g_set_application_name(std::string(identity::kProductName).c_str());
  // X11 first: on a Wayland session that means XWayland, which GNOME, KDE Plasma and
  // the other Wayland desktops start for X11 programs. On a Wayland surface GTK 3
  // learns nothing of minimizing (so a minimized window could not go to the tray) and
  // the compositor may refuse to raise the window when the tray or a later start asks
  // for it; on X11 both work. Wayland remains for a session without XWayland, and
  // GDK_BACKEND, when the member sets it, still picks between the two.
  gdk_set_allowed_backends("x11,wayland");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "tovrin-bridge-page: cannot open the display" << std::endl;
    return EXIT_FAILURE;
  }
  // The web view's own processes start GTK too and would take Wayland, GTK's first
  // choice; they follow the window onto X11.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) g_setenv("GDK_BACKEND", "x11", FALSE);
  gtk_window_set_default_icon_name(std::string(identity::kAppId).c_str());
  // A dark frame around the dark page.
  linux_shell::prefer_dark_theme();

  linux_shell::PageHost host(*channel_fd, arguments->geometry);
  return host.run();
}
