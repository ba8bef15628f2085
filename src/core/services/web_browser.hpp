#pragma once

// The member's own web browser, which opens an address the bridge names (the page of a
// new release); the bridge's window never shows another website itself.

#include <string>

#include "core/result.hpp"

namespace tovrin {

class WebBrowser {
 public:
  virtual ~WebBrowser() = default;
  // Hands url to the desktop's default browser; an error where none could be started.
  virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace tovrin
