#pragma once

// What the bridge remembers of its syncs from one run to the next, in state.json
// beside the sync log: when the last sync succeeded and what it said (so that the
// schedule takes up where it left off and the window shows the last sync from the
// start), whether the website has refused the token (so that a restart does not
// upload the file to a website that will refuse it again), and what the release feed
// said last (release_memory.hpp: so that a restart does not ask it again the same day,
// nor tell of a version twice).
//
//   {"lastSuccessUnixSeconds": 1765721109, "lastSuccessMessage": "Uploaded …",
//    "tokenRejected": false, "releaseCheckedUnixSeconds": 1765721000,
//    "releaseVersion": "0.2.0", "releaseUrl": "https://…", "releaseAnnounced": "0.2.0",
//    "releaseSkipped": ""}
//
// The file is a convenience, never a condition: one that is missing, unreadable or
// malformed counts as no record, and one that cannot be written is skipped. So does
// one holding a value this bridge never writes, since the rest of it cannot be
// trusted either: a field of the wrong type, a last success past 2^53 seconds (beyond
// what the page's numbers hold exactly) or later than a day from now (a clock
// stepped back gets that allowance), a message that is not UTF-8 or longer than a
// recorded message is kept, a release check time past 2^53, a version that is not one
// (empty: none), a release address that is not http:// or https://, or a release
// version without its address or the other way round. A field left out is only absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/release_memory.hpp"
#include "core/result.hpp"

namespace tovrin {

struct SyncMemory {
  std::optional<std::uint64_t> last_success_unix_seconds;
  std::string last_success_message;
  bool token_rejected = false;
  ReleaseMemory release;
  bool operator==(const SyncMemory&) const = default;
};

// Files larger than this are not read: the bridge writes a few hundred bytes.
inline constexpr std::uintmax_t kMaxSyncMemoryBytes = 64 * 1024;

// The latest last success a record may hold, whatever the clock says.
inline constexpr std::uint64_t kMaxRememberedUnixSeconds = std::uint64_t{1} << 53;
// How far ahead of the clock a remembered success may lie: the clock stepped back
// since (a time zone set wrongly and mended, a dead clock battery).
inline constexpr std::uint64_t kRememberedClockSkewSeconds = 24 * 60 * 60;

// An empty record for a file that is missing, unreadable, too large, malformed or
// holding a value the bridge never writes (see above; the clock's part is
// believed_sync_memory's).
SyncMemory read_sync_memory(const std::filesystem::path& file);
// The same for the file's text, already read.
SyncMemory parse_sync_memory(std::string_view bytes);

// The record as read, or an empty one when its last success lies further ahead of
// now than a clock stepped back explains: the schedule and the page take it from here.
SyncMemory believed_sync_memory(SyncMemory memory, std::uint64_t now_unix_seconds);
// Replaces the file whole (a temporary file renamed over it), creating its folder.
Result<void> write_sync_memory(const std::filesystem::path& file, const SyncMemory& memory);

}  // namespace tovrin
