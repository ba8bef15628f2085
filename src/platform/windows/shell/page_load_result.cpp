#include "platform/windows/shell/page_load_result.hpp"

#include <array>
#include <string_view>

namespace tovrin::windows_shell {
namespace {

// By number, as the SDK's COREWEBVIEW2_WEB_ERROR_STATUS counts them.
constexpr std::array<std::string_view, 19> kStatusNames = {
    "UNKNOWN",
    "CERTIFICATE_COMMON_NAME_IS_INCORRECT",
    "CERTIFICATE_EXPIRED",
    "CLIENT_CERTIFICATE_CONTAINS_ERRORS",
    "CERTIFICATE_REVOKED",
    "CERTIFICATE_IS_INVALID",
    "SERVER_UNREACHABLE",
    "TIMEOUT",
    "ERROR_HTTP_INVALID_SERVER_RESPONSE",
    "CONNECTION_ABORTED",
    "CONNECTION_RESET",
    "DISCONNECTED",
    "CANNOT_CONNECT",
    "HOST_NAME_NOT_RESOLVED",
    "OPERATION_CANCELED",
    "REDIRECT_FAILED",
    "UNEXPECTED_ERROR",
    "VALID_AUTHENTICATION_CREDENTIALS_REQUIRED",
    "VALID_PROXY_AUTHENTICATION_REQUIRED",
};
static_assert(COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED + 1 == kStatusNames.size());

constexpr int kFirstHttpError = 400;

}  // namespace

std::string web_error_status_name(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const auto index = static_cast<std::size_t>(status);
  if (index < kStatusNames.size()) return std::string(kStatusNames[index]);
  return std::to_string(static_cast<int>(status));
}

std::optional<std::string> page_load_failure(bool succeeded, COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
  if (succeeded && http_status < kFirstHttpError) return std::nullopt;
  std::string text;
  if (!succeeded) {
    const std::string name = web_error_status_name(status);
    const std::string number = std::to_string(static_cast<int>(status));
    text = "web error status " + (name == number ? number : name + " (" + number + ")");
  }
  if (http_status > 0) {
    if (!text.empty()) text += ", ";
    text += "HTTP " + std::to_string(http_status);
  }
  return text;
}

}  // namespace tovrin::windows_shell
