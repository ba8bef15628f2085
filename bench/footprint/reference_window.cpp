// The floor for the footprint benchmark: a bare WebKitGTK window showing a small
// static page, nothing else. It prints "loaded" on standard output once the page has
// finished loading, so the benchmark can time it.
//
//   footprint_reference [--acceleration=never] [--cache-model=document-viewer]

#include <cstdio>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Reference</title></head>"
    "<body><h1>Reference page</h1><p>A static page in a bare web view.</p></body></html>";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  // The signal also fires for the earlier stages of a load, so only the finished stage may print.
  if (event == WEBKIT_LOAD_FINISHED) {
    std::puts("loaded");
    // Standard output to a pipe is fully buffered, so without the flush the line would sit in the
    // buffer while the main loop runs.
    std::fflush(stdout);
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  gtk_main_quit();
  // FALSE lets GTK go on to its default handling, which destroys the window.
  return FALSE;
}

}  // namespace

int main(int argc, char* argv[]) {
  bool acceleration_off = false;
  bool document_viewer = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    acceleration_off = acceleration_off || argument == "--acceleration=never";
    document_viewer = document_viewer || argument == "--cache-model=document-viewer";
  }
  // Unlike gtk_init, this returns on failure instead of ending the process, which leaves room for
  // the message and exit code 1.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("footprint_reference: cannot open the display\n", stderr);
    return 1;
  }

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  if (document_viewer) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The context can be set only while the view is being constructed, hence g_object_new with the
  // property.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  if (acceleration_off) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Connected before the load starts, so that no stage is missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 660);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, kPage, "about:reference");

  gtk_main();
  // Drops the reference that creating the context gave to main.
  g_object_unref(context);
  return 0;
}
