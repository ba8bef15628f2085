#include "platform/linux/shell/page_scheme.hpp"

#include <string>
#include <string_view>

#include "app/page/page_files.hpp"
#include "app/page/page_origin.hpp"
#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {
namespace {

void refuse(WebKitURISchemeRequest* request, const std::string& why) {
  glib::ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const std::string address = webkit_uri_scheme_request_get_uri(request);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (!app::is_own_page_address(address)) {
    refuse(request, "Only the bridge's own page is served here: " + address);
    return;
  }
  const std::string resource = std::string(kPageResourcePrefix) + path;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    refuse(request, "No such page file: " + path);
    return;
  }
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  const app::HeaderList headers = app::page_response_headers(path);
  glib::Object<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(app::page_content_type(path)).c_str());
  // Setting the header map replaces every header of the response, so the map
  // carries the content type as well as the page's rules.
  SoupMessageHeaders* header_map = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(header_map, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), header_map);  // takes the map
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(app::kPageScheme);
  // Registered as secure so that the page is a secure context whatever WebKit's
  // default for an unknown scheme. WebKitGTK 2.50 still lets such a page fetch plain
  // http: addresses, loopback or not (the guild's website may be a plain-HTTP address
  // on the local network): checked by the shell's integration tests. Not registered
  // as CORS-enabled: that concerns fetches *to* app: addresses, which nothing makes;
  // the page's own fetches to http: and https: go out as ordinary CORS requests with
  // "Origin: app://main".
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_file, nullptr, nullptr);
}

}  // namespace tovrin::linux_shell
