/*
 * Stores the sync record as a small JSON object and loads it back. Loading starts from an empty
 * record and fills in a field only when its key holds the expected type, so one bad field does not
 * cost the others. Saving reports a failure to its caller, whereas loading hides it behind the
 * empty record.
 */
#include "core/sync_memory.hpp"

#include <nlohmann/json.hpp>

#include "core/file_io.hpp"
#include "core/json_depth.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

constexpr std::size_t kMaxMessageCodePoints = 1000;

}  // namespace

SyncMemory read_sync_memory(const std::filesystem::path& file) {
  SyncMemory memory;
  const auto info = file_io::stat_file(file);
  if (!info || info->stamp.size > kMaxSyncMemoryBytes) return memory;
  const auto bytes = file_io::read_file(file);
  // The size is checked again because the file can grow after the stat. Nesting is checked on the
  // raw bytes, before the parser builds anything from them.
  if (!bytes || bytes->size() > kMaxSyncMemoryBytes || json_nests_deeper_than(*bytes, 8)) return memory;
  const auto json = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  // A parse error gives a discarded value instead of an exception; that is not an object either,
  // so it ends here.
  if (!json.is_object()) return memory;

  // A negative or fractional number, such as -5 or 1.5, leaves the time unset.
  if (const auto at = json.find("lastSuccessUnixSeconds"); at != json.end() && at->is_number_unsigned()) {
    memory.last_success_unix_seconds = at->get<std::uint64_t>();
  }
  if (const auto message = json.find("lastSuccessMessage"); message != json.end() && message->is_string()) {
    const auto& text = message->get_ref<const std::string&>();
    if (text::is_valid_utf8(text)) memory.last_success_message = text::shorten(text, kMaxMessageCodePoints);
  }
  if (const auto rejected = json.find("tokenRejected"); rejected != json.end() && rejected->is_boolean()) {
    memory.token_rejected = rejected->get<bool>();
  }
  return memory;
}

Result<void> write_sync_memory(const std::filesystem::path& file, const SyncMemory& memory) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (memory.last_success_unix_seconds) json["lastSuccessUnixSeconds"] = *memory.last_success_unix_seconds;
  json["lastSuccessMessage"] = memory.last_success_message;
  json["tokenRejected"] = memory.token_rejected;
  if (auto folder = file_io::create_directories(file.parent_path()); !folder) return folder;
  // By default dump throws on invalid UTF-8; the replace handler writes U+FFFD instead.
  return file_io::replace_file(file, json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace tovrin
