// Notifications reach a real notification daemon on the session's bus (a stand-in
// that records what it is asked): their bodies read as the plain text they are,
// whether the daemon reads markup or not.

#include "platform/linux/shell/desktop_notification.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovrin::linux_shell {
namespace {

// GDBus checks incoming calls against this description and turns away wrong argument types before
// on_call sees them. The body is the fifth argument of Notify, so child 4 of the parameters.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg name="capabilities" type="as" direction="out"/></method>
  </interface>
</node>)";

// Runs the thread's main context until done() holds, for at most ten seconds.
bool run_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    // FALSE keeps the turn from blocking, so the time limit is checked even when nothing arrives;
    // the short sleep keeps the loop from spinning.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// A notification daemon on a connection of its own, owning the daemon's name.
class Daemon {
 public:
  // Uses a private connection, not the shared one the notifier is on, so closing it takes only the
  // daemon off the bus. Its calls are dispatched by the main context of this same thread: the
  // daemon answers only while that context is turned, and a sender that blocked the thread for an
  // answer would wait in vain.
  explicit Daemon(std::vector<std::string> capabilities) : capabilities_(std::move(capabilities)) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{&Daemon::on_call, nullptr, nullptr, {}};
    // Registered before the name is requested, so whoever finds the new owner also finds the
    // object.
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // Replaces an earlier daemon that allows it (flags 2 | 1: replace, allow replacement).
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.Notifications", 3u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 answer = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    // 1 is the bus's answer for the primary owner. A failed call leaves 0 and a place in the queue
    // gives 2, and neither holds the name.
    owns_name_ = answer == 1;
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() {
    // The registration holds a pointer to this object, so it goes first; closing the connection
    // then makes the bus release the name.
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  bool owns_name() const { return owns_name_; }
  std::vector<std::string> bodies;
  int capability_questions = 0;

 private:
  // Plays both methods of the description: Notify records the body, and anything else can only be
  // GetCapabilities, which is counted and answered from the list the daemon was built with.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& daemon = *static_cast<Daemon*>(self);
    if (std::string(method) == "Notify") {
      const gchar* body = nullptr;
      // The format &s borrows the string from the parameters; emplace_back makes the copy that
      // outlives the call.
      g_variant_get_child(parameters, 4, "&s", &body);
      daemon.bodies.emplace_back(body);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u)", static_cast<guint32>(daemon.bodies.size())));
      return;
    }
    ++daemon.capability_questions;
    GVariantBuilder capabilities;
    g_variant_builder_init(&capabilities, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& capability : daemon.capabilities_) g_variant_builder_add(&capabilities, "s", capability.c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &capabilities));
  }

  std::vector<std::string> capabilities_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  bool owns_name_ = false;
};

// The two lists differ only in body-markup, the capability that decides whether bodies are
// escaped.
const std::vector<std::string> kPlain{"body", "actions"};
const std::vector<std::string> kMarkup{"body", "body-markup", "actions"};

TEST(DesktopNotifier, BodiesReadAsTheirTextWhetherTheDaemonReadsMarkupOrNot) {
  struct Case {
    const char* what;
    const std::vector<std::string>* capabilities;
    const char* body;
    const char* sent;
  };
  // Text that already looks like an entity is escaped as well: the & of &#60; goes out as &amp; so
  // that the reader sees the same five characters.
  const Case cases[] = {
      {"markup, plain daemon", &kPlain, "Upload failed (500): <b>down</b> <a href=\"x\">here</a>",
       "Upload failed (500): <b>down</b> <a href=\"x\">here</a>"},
      {"markup, markup daemon", &kMarkup, "Upload failed (500): <b>down</b> <a href=\"x\">here</a>",
       "Upload failed (500): &lt;b&gt;down&lt;/b&gt; &lt;a href=\"x\"&gt;here&lt;/a&gt;"},
      {"a path with &, plain daemon", &kPlain, "Could not read /home/m/Games & Co/Quellmoor.lua",
       "Could not read /home/m/Games & Co/Quellmoor.lua"},
      {"a path with &, markup daemon", &kMarkup, "Could not read /home/m/Games & Co/Quellmoor.lua",
       "Could not read /home/m/Games &amp; Co/Quellmoor.lua"},
      {"an entity, markup daemon", &kMarkup, "&amp; &#60;", "&amp;amp; &amp;#60;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Daemon daemon(*c.capabilities);
    ASSERT_TRUE(daemon.owns_name());
    // New for each case, as a notifier that kept the answer of the daemon before could escape by
    // the wrong rule.
    DesktopNotifier notifier;
    ASSERT_TRUE(notifier.send("Tovrin Bridge could not sync", c.body, {}));
    ASSERT_TRUE(run_until([&] { return !daemon.bodies.empty(); }));
    EXPECT_EQ(daemon.bodies, (std::vector<std::string>{c.sent}));
  }
}

// The test does not turn the main context between the first two sends, so the second is made while
// the daemon's answer is still open: both have to share one question and still arrive in order.
// The third is sent once the answer is known and adds no question, which leaves the count at 1.
TEST(DesktopNotifier, AsksEachDaemonOnceAndTheNextOneAfresh) {
  auto first = std::make_unique<Daemon>(kPlain);
  ASSERT_TRUE(first->owns_name());
  DesktopNotifier notifier;
  ASSERT_TRUE(notifier.send("Tovrin Bridge could not sync", "a < b", {}));
  ASSERT_TRUE(notifier.send("Tovrin Bridge could not sync", "b > a", {}));
  ASSERT_TRUE(run_until([&] { return first->bodies.size() == 2; }));
  ASSERT_TRUE(notifier.send("Tovrin Bridge could not sync", "a & b", {}));
  ASSERT_TRUE(run_until([&] { return first->bodies.size() == 3; }));
  EXPECT_EQ(first->bodies, (std::vector<std::string>{"a < b", "b > a", "a & b"}));
  EXPECT_EQ(first->capability_questions, 1);

  // The desktop's daemon is replaced by one that reads markup.
  first.reset();
  // It gets the name even if the bus has not yet noticed that the first one closed, because the
  // first allowed replacement and this one asks for it.
  Daemon second(kMarkup);
  ASSERT_TRUE(second.owns_name());
  // A round trip on the notifier's connection (the shared session connection) comes
  // back after the bus's news of the new owner; then that news is dispatched.
  GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* id =
      g_dbus_connection_call_sync(shared, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (id != nullptr) g_variant_unref(id);
  g_object_unref(shared);
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  // The same body as the last one sent to the first daemon, now escaped: an answer kept from that
  // daemon would have let it through unchanged.
  ASSERT_TRUE(notifier.send("Tovrin Bridge could not sync", "a & b", {}));
  ASSERT_TRUE(run_until([&] { return !second.bodies.empty(); }));
  EXPECT_EQ(second.bodies, (std::vector<std::string>{"a &amp; b"}));
  EXPECT_EQ(second.capability_questions, 1);
}

}  // namespace
}  // namespace tovrin::linux_shell
