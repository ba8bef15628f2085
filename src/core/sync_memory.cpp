#include "core/sync_memory.hpp"

#include <nlohmann/json.hpp>

#include "core/file_io.hpp"
#include "core/json_depth.hpp"
#include "core/status.hpp"
#include "core/text.hpp"

namespace tovrin {

SyncMemory read_sync_memory(const std::filesystem::path& file) {
  const auto info = file_io::stat_file(file);
  if (!info || info->stamp.size > kMaxSyncMemoryBytes) return {};
  const auto bytes = file_io::read_file(file);
  if (!bytes || bytes->size() > kMaxSyncMemoryBytes || json_nests_deeper_than(*bytes, 8)) return {};
  const auto json = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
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
  return memory;
}

SyncMemory believed_sync_memory(SyncMemory memory, std::uint64_t now_unix_seconds) {
  const auto at = memory.last_success_unix_seconds;
  if (at && *at > kMaxRememberedUnixSeconds) return {};
  if (at && *at > now_unix_seconds && *at - now_unix_seconds > kRememberedClockSkewSeconds) return {};
  return memory;
}

Result<void> write_sync_memory(const std::filesystem::path& file, const SyncMemory& memory) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  if (memory.last_success_unix_seconds) json["lastSuccessUnixSeconds"] = *memory.last_success_unix_seconds;
  json["lastSuccessMessage"] = memory.last_success_message;
  json["tokenRejected"] = memory.token_rejected;
  if (auto folder = file_io::create_directories(file.parent_path()); !folder) return folder;
  return file_io::replace_file(file, json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace tovrin
