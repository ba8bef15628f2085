/*
 * Cuts an address into scheme and host and decides from those two whether a release page belongs
 * to its feed. Both addresses go through the same reader, so they are lowered and trimmed alike
 * before they are compared as plain strings. Port and path are not kept and play no part in the
 * decision.
 */
#include "core/release_address.hpp"

#include <algorithm>

namespace tovrin {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

// Takes the byte unsigned: where char is signed, bytes from 0x80 up would be negative and fail the
// first test.
bool is_plain(unsigned char c) { return c > 0x20 && c != 0x7f; }

}  // namespace

std::optional<WebAddress> read_web_address(std::string_view url) {
  if (url.empty() || url.size() > kMaxReleaseUrlLength ||
      !std::ranges::all_of(url, [](char c) { return is_plain(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  WebAddress address{lowered(url.substr(0, colon)), {}};
  if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  // Browsers read a backslash here as a slash, so it ends the authority too: `a\@b` leaves `a`.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  // A user part makes the host read differently to people and to browsers.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    // An IPv6 host holds colons of its own, so the bracket marks its end: `[::1]:8080` gives
    // `::1`.
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  address.host = lowered(host);
  // A name written with its root dot is the same host.
  if (address.host.size() > 1 && address.host.back() == '.') address.host.pop_back();
  return address;
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

bool release_page_allowed(std::string_view url, std::string_view feed) {
  const auto page = read_web_address(url);
  const auto source = read_web_address(feed);
  if (!page || !source) return false;
  if (page->scheme == "https" && page->host == source->host) return true;
  // The two loopback names may differ, and the feed's own scheme does not matter here.
  return page->scheme == "http" && is_loopback_host(page->host) && is_loopback_host(source->host);
}

}  // namespace tovrin
