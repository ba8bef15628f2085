#pragma once

// Versions as the release feed names them and as the bridge knows its own: semantic
// versions, major.minor.patch with an optional pre-release after "-" ("1.4.0-rc.2")
// and build metadata after "+", which says nothing about order and is dropped. A
// leading "v" is taken ("v1.2.3", as release tags are often named). Anything else
// ("1.2", "1.2.3.4", "01.2.3", empty parts) is no version at all.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after "-"
};

// At most this many characters: a tag is a handful.
inline constexpr std::size_t kMaxVersionLength = 64;

std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Semantic versioning's precedence: numbers compared as numbers, a pre-release below
// its release, pre-release identifiers compared one by one (numeric ones as numbers and
// below alphanumeric ones; fewer identifiers below more when all before are equal).
std::strong_ordering compare_versions(const ReleaseVersion& a, const ReleaseVersion& b);

// The version as the member reads it: without "v" and build metadata ("1.4.0-rc.2").
std::string version_text(const ReleaseVersion& version);

}  // namespace tovrin
