#pragma once

// Which release page the bridge may open or show: the feed names it, and a feed that
// was tampered with on the way, or a mistake in it, must not send the member's browser
// anywhere else. So the page must be https:// on the feed's own host; for the tests,
// http:// on a loopback host (127.0.0.1, [::1], localhost) is taken as well, where the
// feed is on loopback too. No user name or password in it, no white space or control
// characters anywhere, at most kMaxReleaseUrlLength characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

inline constexpr std::size_t kMaxReleaseUrlLength = 2048;

struct WebAddress {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address without its brackets
};

// The scheme and host of an http:// or https:// address, or nothing.
std::optional<WebAddress> read_web_address(std::string_view url);

bool is_loopback_host(std::string_view host);

// Whether url may be shown and opened as the release page the feed at feed names.
bool release_page_allowed(std::string_view url, std::string_view feed);

}  // namespace tovrin
