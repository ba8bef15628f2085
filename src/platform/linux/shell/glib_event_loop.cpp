#include "platform/linux/shell/glib_event_loop.hpp"

#include <utility>

#include <glib.h>

namespace tovrin::linux_shell {
namespace {

using Work = std::function<void()>;

gboolean run_once(gpointer work) {
  (*static_cast<Work*>(work))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer work) { delete static_cast<Work*>(work); }

}  // namespace

void GlibEventLoop::post(std::function<void()> work) {
  // An idle source of default priority rather than g_main_context_invoke, which would
  // run the work at once when called on the loop's own thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new Work(std::move(work)), free_work);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace tovrin::linux_shell
