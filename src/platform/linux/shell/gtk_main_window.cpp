#include "platform/linux/shell/gtk_main_window.hpp"

#include <string>
#include <utility>

namespace tovrin::linux_shell {
namespace {

GtkMainWindow& self_of(gpointer self) { return *static_cast<GtkMainWindow*>(self); }

}  // namespace

GtkMainWindow::GtkMainWindow(const app::WindowSettings& settings, EventHandler on_event)
    : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), on_event_(std::move(on_event)) {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_widget_set_name(window_, std::string(settings.label).c_str());
  gtk_window_set_title(window, std::string(settings.title).c_str());
  // The default size is the client area under a window manager's own frame; no
  // position is set, so the window manager places the window.
  gtk_window_set_default_size(window, settings.width, settings.height);
  GdkGeometry minimum{};
  minimum.min_width = settings.min_width;
  minimum.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_deletable(window, TRUE);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state_changed), this);
}

GtkMainWindow::~GtkMainWindow() {
  if (minimized_idle_ != 0) g_source_remove(minimized_idle_);
  gtk_widget_destroy(window_);
}

void GtkMainWindow::set_content(GtkWidget* content) { gtk_container_add(GTK_CONTAINER(window_), content); }

void GtkMainWindow::open() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

Result<void> GtkMainWindow::show() {
  if (!gtk_widget_get_visible(window_)) {
    // A window hidden straight after a minimize is withdrawn before the window
    // manager confirms the restore, so GDK still counts it minimized and would map
    // it minimized again. On a withdrawn window, deiconify only corrects that.
    gtk_window_deiconify(GTK_WINDOW(window_));
  }
  gtk_widget_show(window_);
  return {};
}

Result<void> GtkMainWindow::hide() {
  gtk_widget_hide(window_);
  return {};
}

Result<void> GtkMainWindow::restore() {
  gtk_window_deiconify(GTK_WINDOW(window_));
  minimized_ = false;
  return {};
}

Result<void> GtkMainWindow::focus_and_raise() {
  // The tray's click reaches us over D-Bus, without an input event whose time could
  // be passed on; the current time lets the window manager give the focus.
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  return {};
}

Result<bool> GtkMainWindow::is_minimized() { return minimized_; }

gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  self_of(self).on_event_(app::WindowEvent::CloseRequested);
  return TRUE;  // the window never closes; at most it hides
}

gboolean GtkMainWindow::on_state_changed(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto& window = self_of(self);
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0) return FALSE;
  window.minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Hiding from inside the state change races the window manager, which is still
  // finishing the minimize; the hide waits until the loop is idle.
  if (window.minimized_ && window.minimized_idle_ == 0) {
    window.minimized_idle_ = g_idle_add(on_minimized_idle, self);
  }
  return FALSE;
}

gboolean GtkMainWindow::on_minimized_idle(gpointer self) {
  auto& window = self_of(self);
  window.minimized_idle_ = 0;
  window.on_event_(app::WindowEvent::Resized);
  return G_SOURCE_REMOVE;
}

}  // namespace tovrin::linux_shell
