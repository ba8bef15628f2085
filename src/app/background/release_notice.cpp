/*
 * Builds the release texts; the log line is the notice title plus the URL, so their wording stays
 * the same.
 */
#include "app/background/release_notice.hpp"

#include "core/identity.hpp"

namespace tovrin::app {

std::string release_notice_title(const Release& release) {
  return std::string(identity::kProductName) + " " + release.version + " is available";
}

std::string release_log_line(const Release& release) { return release_notice_title(release) + ": " + release.url; }

}  // namespace tovrin::app
