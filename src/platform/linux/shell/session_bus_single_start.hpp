#pragma once

// One bridge per session on Linux: the running bridge owns the well-known name
// com.tovrin.bridge on the session bus and exports org.freedesktop.Application at
// /com/tovrin/bridge, as a GApplication would. A later start that finds the name
// taken calls Activate there. The session bus reaches into sandboxes as well, so a
// sandboxed and an unsandboxed start see each other.

#include <functional>

#include <gio/gio.h>

#include "app/shell/single_start.hpp"

namespace tovrin::linux_shell {

class SessionBusSingleStart final : public app::SingleStart {
 public:
  static inline constexpr const char* kBusName = "com.tovrin.bridge";
  static inline constexpr const char* kObjectPath = "/com/tovrin/bridge";

  SessionBusSingleStart() = default;
  ~SessionBusSingleStart() override;
  SessionBusSingleStart(const SessionBusSingleStart&) = delete;
  SessionBusSingleStart& operator=(const SessionBusSingleStart&) = delete;

  Result<bool> claim(app::ShowRequested on_show_requested) override;
  Result<void> ask_running_bridge_to_show() override;

 private:
  Result<GDBusConnection*> bus();
  void unexport();
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  GDBusConnection* bus_ = nullptr;
  guint object_id_ = 0;
  app::ShowRequested on_show_requested_;
};

}  // namespace tovrin::linux_shell
