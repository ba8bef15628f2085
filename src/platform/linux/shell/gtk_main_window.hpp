#pragma once

// The window `main` as a GTK window. Closing and minimizing are turned into window
// events for the bridge's handler; the window itself never closes on its own.

#include <functional>

#include <gtk/gtk.h>

#include "app/shell/shell.hpp"

namespace tovrin::linux_shell {

class GtkMainWindow final : public app::WindowControl {
 public:
  using EventHandler = std::function<void(app::WindowEvent)>;

  GtkMainWindow(const app::WindowSettings& settings, EventHandler on_event);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  void set_content(GtkWidget* content);
  // For dialogs that belong over the window.
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  // Shown and focused, as the window is created.
  void open();

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> restore() override;
  Result<void> focus_and_raise() override;
  Result<bool> is_minimized() override;

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_state_changed(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_minimized_idle(gpointer self);

  GtkWidget* window_;
  EventHandler on_event_;
  bool minimized_ = false;
  guint minimized_idle_ = 0;
};

}  // namespace tovrin::linux_shell
