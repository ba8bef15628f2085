#pragma once

// The page's files as every shell serves them from app://main: which file an address
// names, the type it is sent as, and the headers that go with it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin::app {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The file's path below the origin ("/index.html") for an address of the bridge's own
// page, without its query or fragment; nothing for any other address.
std::optional<std::string> page_file_path(std::string_view address);

// The Content-Type a page file is sent with, from its name's ending.
std::string_view page_content_type(std::string_view path);

// Every header of a page file's response, Content-Type first: the page's content
// security policy and no sniffing of types go with each file.
HeaderList page_response_headers(std::string_view path);

}  // namespace tovrin::app
