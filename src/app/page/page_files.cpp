/*
 * Maps an own-page address to a path and a path to its response headers, working on the text alone
 * without opening a file.
 */
#include "app/page/page_files.hpp"

#include "app/page/page_origin.hpp"

namespace tovrin::app {

std::optional<std::string> page_file_path(std::string_view address) {
  if (!is_own_page_address(address)) return std::nullopt;
  std::string_view path = address.substr(kPageOrigin.size());
  // Cuts at whichever mark comes first: "/index.html?v=1#top" gives "/index.html"; with neither,
  // npos keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

std::string_view page_content_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".png")) return "image/png";
  // Endings match case-sensitively, so "/logo.PNG" or a name without an ending gets this type.
  return "application/octet-stream";
}

HeaderList page_response_headers(std::string_view path) {
  return {
      {"Content-Type", std::string(page_content_type(path))},
      {"Content-Security-Policy", std::string(kPageContentSecurityPolicy)},
      {"X-Content-Type-Options", "nosniff"},
  };
}

}  // namespace tovrin::app
