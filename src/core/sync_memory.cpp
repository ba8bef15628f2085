/*
 * Turns the remembered state into JSON and back. Reading goes from a size check on the file,
 * through the bytes, to a field-by-field parse that gives up the whole record at the first value
 * it cannot accept, so callers get either a complete record or an empty one and never an error.
 * The clock's plausibility test is a separate step, to be applied to the parsed record with the
 * current time. Writing reports its failures through Result.
 */
#include "core/sync_memory.hpp"

#include <nlohmann/json.hpp>

#include "core/file_io.hpp"
#include "core/json_depth.hpp"
#include "core/release_address.hpp"
#include "core/release_version.hpp"
#include "core/status.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

// A text field: absent reads as empty; anything but UTF-8 text of an acceptable
// form makes the record untrusted.
template <class Accept>
bool read_text(const nlohmann::json& json, const char* key, std::string& out, Accept accept) {
  // An absent field leaves out untouched, and an empty string passes without asking accept, since
  // the writer stores "" for a version or address it does not have.
  const auto at = json.find(key);
  if (at == json.end()) return true;
  if (!at->is_string()) return false;
  const auto& text = at->get_ref<const std::string&>();
  if (!text.empty() && (!text::is_valid_utf8(text) || !accept(text))) return false;
  out = text;
  return true;
}

bool is_version(const std::string& text) { return parse_release_version(text).has_value(); }
bool is_web_address(const std::string& text) { return read_web_address(text).has_value(); }

// May have filled part of release by the time it returns false, so the caller must drop the whole
// record then.
bool read_release(const nlohmann::json& json, ReleaseMemory& release) {
  if (const auto at = json.find("releaseCheckedUnixSeconds"); at != json.end()) {
    // The unsigned test refuses negative numbers and fractions, even 5.0; 2^53 itself is still
    // accepted.
    if (!at->is_number_unsigned() || at->get<std::uint64_t>() > kMaxRememberedUnixSeconds) return false;
    release.checked_unix_seconds = at->get<std::uint64_t>();
  }
  Release found;
  if (!read_text(json, "releaseVersion", found.version, is_version) ||
      !read_text(json, "releaseUrl", found.url, is_web_address) ||
      !read_text(json, "releaseAnnounced", release.announced, is_version) ||
      !read_text(json, "releaseSkipped", release.skipped, is_version)) {
    return false;
  }
  // Version and address come as a pair: both empty leaves release.found unset, one without the
  // other fails.
  if (found.version.empty() != found.url.empty()) return false;
  if (!found.version.empty()) release.found = std::move(found);
  return true;
}

}  // namespace

SyncMemory read_sync_memory(const std::filesystem::path& file) {
  const auto info = file_io::stat_file(file);
  // The size is looked at first so that a huge file is never loaded; parse_sync_memory measures
  // again, as the file may have grown before the read.
  if (!info || info->stamp.size > kMaxSyncMemoryBytes) return {};
  const auto bytes = file_io::read_file(file);
  if (!bytes) return {};
  return parse_sync_memory(*bytes);
}

SyncMemory parse_sync_memory(std::string_view bytes) {
  // Nesting is measured on the raw bytes, before the parser builds anything from them.
  if (bytes.size() > kMaxSyncMemoryBytes || json_nests_deeper_than(bytes, 8)) return {};
  // With exceptions off, malformed text gives a discarded value, which is no object and so ends as
  // an empty record.
  const auto json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return {};

  SyncMemory memory;
  if (const auto at = json.find("lastSuccessUnixSeconds"); at != json.end()) {
    if (!at->is_number_unsigned() || at->get<std::uint64_t>() > kMaxRememberedUnixSeconds) return {};
    memory.last_success_unix_seconds = at->get<std::uint64_t>();
  }
  if (const auto message = json.find("lastSuccessMessage"); message != json.end()) {
    if (!message->is_string()) return {};
    const auto& text = message->get_ref<const std::string&>();
    // What record_sync_result keeps of a message, and no more.
    if (!text::is_valid_utf8(text) || text::shorten(text, kMaxSyncMessageLength) != text) return {};
    memory.last_success_message = text;
  }
  if (const auto rejected = json.find("tokenRejected"); rejected != json.end()) {
    if (!rejected->is_boolean()) return {};
    memory.token_rejected = rejected->get<bool>();
  }
  if (!read_release(json, memory.release)) return {};
  return memory;
}

SyncMemory believed_sync_memory(SyncMemory memory, std::uint64_t now_unix_seconds) {
  const auto at = memory.last_success_unix_seconds;
  if (at && *at > kMaxRememberedUnixSeconds) return {};
  // The first comparison keeps the unsigned subtraction from wrapping. With now at 1000000, a
  // success at 1086400 is kept and one at 1086401 empties the whole record, the token's refusal
  // and the release included.
  if (at && *at > now_unix_seconds && *at - now_unix_seconds > kRememberedClockSkewSeconds) return {};
  return memory;
}

Result<void> write_sync_memory(const std::filesystem::path& file, const SyncMemory& memory) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (memory.last_success_unix_seconds) json["lastSuccessUnixSeconds"] = *memory.last_success_unix_seconds;
  json["lastSuccessMessage"] = memory.last_success_message;
  json["tokenRejected"] = memory.token_rejected;
  const ReleaseMemory& release = memory.release;
  if (release.checked_unix_seconds) json["releaseCheckedUnixSeconds"] = *release.checked_unix_seconds;
  json["releaseVersion"] = release.found ? release.found->version : std::string();
  json["releaseUrl"] = release.found ? release.found->url : std::string();
  json["releaseAnnounced"] = release.announced;
  json["releaseSkipped"] = release.skipped;
  if (auto folder = file_io::create_directories(file.parent_path()); !folder) return folder;
  // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
  return file_io::replace_file(file, json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace tovrin
