/*
 * Passes the address to the desktop's default handler through GIO; on failure the GError becomes
 * an Error with its message and is freed here.
 */
#include "platform/linux/shell/open_in_browser.hpp"

#include <gio/gio.h>

#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {

Result<void> open_in_browser(const std::string& url) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) return {};
  glib::ErrorPtr error(raw_error);
  return Error{std::string("Could not open the web browser: ") + (error ? error->message : "unknown error")};
}

}  // namespace tovrin::linux_shell
