// How a load of the page reads for the bridge.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/windows/shell/page_load_result.hpp"

namespace tovrin::windows_shell {
namespace {

// Checks how page_load_failure turns a navigation's outcome into a text, or into nullopt when the
// page loaded. A failed navigation gives the status name and number, and the HTTP status if it is
// not 0: 18 with 407 ends in "(18), HTTP 407". A status without a known name, such as 25, gives
// its number alone. Success is not enough by itself, since a 404 still counts as a failure.
TEST(PageLoadResult, AFailedLoadSaysWebViewsStatusAndTheHttpStatus) {
  const struct {
    bool succeeded;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    int http_status;
    std::optional<std::string> failure;
  } cases[] = {
      {true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200, std::nullopt},
      {true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0, std::nullopt},
      {false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0, "web error status CANNOT_CONNECT (12)"},
      {false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0, "web error status UNKNOWN (0)"},
      {false, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, 407,
       "web error status VALID_PROXY_AUTHENTICATION_REQUIRED (18), HTTP 407"},
      {false, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(25), 0, "web error status 25"},
      // The page's files answer 404 for a name they lack: no page either.
      {true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 404, "HTTP 404"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_load_failure(c.succeeded, c.status, c.http_status), c.failure)
        << c.succeeded << " " << static_cast<int>(c.status) << " " << c.http_status;
  }
}

}  // namespace
}  // namespace tovrin::windows_shell
