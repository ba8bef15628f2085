#pragma once

// What the bridge keeps of the release feed from one run to the next (in state.json,
// beside its syncs): when it last asked, the newer release it found, the version the
// member was told of in a notice, and the version the member chose to skip. So a
// restart neither asks again before a day has passed nor tells of a version twice.

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin {

// A release the feed named: its version as the member reads it ("1.4.0", no "v") and
// the address of its page.
struct Release {
  std::string version;
  std::string url;
  bool operator==(const Release&) const = default;
};

struct ReleaseMemory {
  std::optional<std::uint64_t> checked_unix_seconds;
  // The newest release the last answer named, where it was newer than this bridge.
  std::optional<Release> found;
  std::string announced;  // empty: none
  std::string skipped;    // empty: none
  bool operator==(const ReleaseMemory&) const = default;
};

}  // namespace tovrin
