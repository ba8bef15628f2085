#include "app/page/page_origin.hpp"

#include <string>

namespace tovrin::app {

bool is_own_page_address(std::string_view address) {
  // The origin must be followed by the path's slash: a bare prefix match would also
  // accept a host that merely starts with "main".
  const std::string origin_with_path = std::string(kPageOrigin) + "/";
  return address.starts_with(origin_with_path);
}

}  // namespace tovrin::app

namespace tovrin::app {

bool may_navigate_to(std::string_view address) {
  return is_own_page_address(address) || address == "about:blank" || address == "about:srcdoc";
}

}  // namespace tovrin::app
