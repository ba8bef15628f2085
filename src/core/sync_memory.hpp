#pragma once

// What the bridge remembers of its syncs from one run to the next, in state.json
// beside the sync log: when the last sync succeeded and what it said (so that the
// schedule takes up where it left off and the window shows the last sync from the
// start), and whether the website has refused the token (so that a restart does not
// upload the file to a website that will refuse it again).
//
//   {"lastSuccessUnixSeconds": 1765721109, "lastSuccessMessage": "Uploaded …",
//    "tokenRejected": false}
//
// The file is a convenience, never a condition: one that is missing, unreadable or
// malformed counts as no record, and one that cannot be written is skipped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tovrin {

struct SyncMemory {
  std::optional<std::uint64_t> last_success_unix_seconds;
  std::string last_success_message;
  bool token_rejected = false;
  bool operator==(const SyncMemory&) const = default;
};

// Files larger than this are not read: the bridge writes a few hundred bytes.
inline constexpr std::uintmax_t kMaxSyncMemoryBytes = 64 * 1024;

// An empty record for a file that is missing, unreadable, too large or malformed;
// a field of the wrong type counts as absent.
SyncMemory read_sync_memory(const std::filesystem::path& file);
// Replaces the file whole (a temporary file renamed over it), creating its folder.
Result<void> write_sync_memory(const std::filesystem::path& file, const SyncMemory& memory);

}  // namespace tovrin
