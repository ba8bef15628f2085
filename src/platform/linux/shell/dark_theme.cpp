#include "platform/linux/shell/dark_theme.hpp"

#include <gtk/gtk.h>

namespace tovrin::linux_shell {

void prefer_dark_theme() {
  // For this process only: the member's own settings stay as they are.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings != nullptr) g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace tovrin::linux_shell
