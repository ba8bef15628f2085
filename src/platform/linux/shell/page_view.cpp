#include "platform/linux/shell/page_view.hpp"

#include <string>
#include <utility>

#include "app/page/page_origin.hpp"
#include "platform/linux/shell/context_menu.hpp"
#include "platform/linux/shell/navigation_guard.hpp"
#include "platform/linux/shell/page_scheme.hpp"

namespace tovrin::linux_shell {
namespace {

// The page keeps no state of its own between runs (it rebuilds it from the commands
// at every load), so its web data stays in memory and nothing lands on disk.
WebKitWebContext* make_context() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // One page and no browsing: no page cache and the smallest memory cache. It made no
  // measurable difference after 30 s idle (bench/footprint), but the bridge lives in
  // the tray for days, and the page loses nothing by it.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context);
  return context;
}

void apply_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // A form and a few lines of text need no GPU compositing; without it the process
  // tree is about 15 MiB smaller hidden and 65 MiB smaller shown (bench/footprint).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
}

}  // namespace

PageView::PageView(app::PageCommands& commands, PageViewEvents events)
    : context_(make_context()), commands_(commands), events_(std::move(events)) {
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), nullptr));
  // Held until the destructor, whether or not a window holds it too.
  g_object_ref_sink(view_);
  apply_settings(view_);
  limit_context_menu(view_);
  guard_navigation(view_);
  messages_ = std::make_unique<PageMessageHandler>(view_, commands);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  // Whatever was asked before this view existed belongs to a document that has gone.
  commands_.new_document();
}

PageView::~PageView() {
  // The view's end may end its web process too; that is no failure to report.
  g_signal_handlers_disconnect_by_data(view_, this);
  messages_.reset();
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
}

void PageView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& page = *static_cast<PageView*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      page.load_failure_.reset();
      page.load_called_off_ = false;
      return;
    case WEBKIT_LOAD_COMMITTED:
      // From the commit on, the view shows another document than the one that may
      // still wait for replies.
      page.commands_.new_document();
      return;
    case WEBKIT_LOAD_FINISHED:
      // Every load ends here, a failed one after load-failed.
      if (page.events_.load_ended && !page.load_called_off_) page.events_.load_ended(page.load_failure_);
      page.load_failure_.reset();
      page.load_called_off_ = false;
      return;
    case WEBKIT_LOAD_REDIRECTED:
      return;
  }
}

gboolean PageView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  auto& page = *static_cast<PageView*>(self);
  // A load that was called off (another took its place, or the navigation guard refused
  // it) leaves the document that shows as it was: no result of its own to tell.
  if (error != nullptr &&
      (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
       g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))) {
    page.load_called_off_ = true;
    return TRUE;
  }
  page.load_failure_ = error != nullptr ? std::string(error->message) + " (" + g_quark_to_string(error->domain) + " " +
                                              std::to_string(error->code) + ")"
                                        : std::string("unknown error");
  // WebKit's own error page would be a document of another origin: nothing is shown.
  return TRUE;
}

void PageView::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto& page = *static_cast<PageView*>(self);
  page.commands_.new_document();
  if (page.events_.process_failed) page.events_.process_failed();
}

void PageView::dispatch_page_event(const char* name) {
  // Script run by the view itself, in the page's world, not subject to the page's
  // rules; the name is the bridge's own constant, never outside text.
  const std::string script =
      std::string("window.tovrinBridge && window.tovrinBridge.events.dispatchEvent(new Event('") + name + "'));";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void PageView::load_page() { webkit_web_view_load_uri(view_, std::string(app::kPageUrl).c_str()); }

}  // namespace tovrin::linux_shell
