#pragma once

// Every key of settings.json, one row each, in the order the file lists them. The
// reader, the writer and the records the page receives walk this table; nothing else
// names the keys.
//
// A new setting is a member of Settings (holding its default) and one row here. Where
// the page sees it too, the row names it in the records: the connection record takes
// it in this table's order, and the status record, which mixes settings with the
// state's values, gives it a place in status.cpp (the compiler asks for one).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/settings.hpp"

namespace tovrin {

// The member a key holds. Its type is the key's type in the file: an integer of 32
// bits, a text, a boolean, or an optional integer of 64 bits or text (null for none).
using SettingsMember = std::variant<std::uint32_t Settings::*, std::string Settings::*, bool Settings::*,
                                    std::optional<std::uint64_t> Settings::*, std::optional<std::string> Settings::*>;

// What a file without the key gives.
enum class WhenAbsent {
  default_value,      // the member's default
  refused,            // nothing: the file is refused ("missing field `…`")
  the_files_address,  // the website address the file holds (its api_base_url)
};

// When the writer puts the key in the file.
enum class Written {
  always,          // an empty optional as null
  unless_default,  // left out while the member holds its default
};

// How a key shows in a record the page receives.
enum class Shown {
  as_stored,        // the value as it is, an empty optional as null
  trimmed_or_null,  // a name: trimmed, null when nothing is left
};

// A key's name in one of the page's records; no name: the record leaves the key out.
struct RecordKey {
  std::string_view name;
  Shown shown = Shown::as_stored;
};

inline constexpr RecordKey kNotInRecord{};

struct SettingsField {
  std::string_view key;  // in settings.json
  SettingsMember member;
  WhenAbsent when_absent;
  Written written;
  RecordKey status;      // in get_status's record
  RecordKey connection;  // in get_sync_config's record
};

inline constexpr SettingsField kSettingsFields[] = {
    // key in settings.json, member, when absent, when written,
    //   name in the status record, name in the connection record
    {"update_interval_minutes",
     &Settings::update_interval_minutes,
     WhenAbsent::refused,
     Written::always,
     {"updateIntervalMinutes"},
     kNotInRecord},
    {"api_base_url",
     &Settings::api_base_url,
     WhenAbsent::default_value,
     Written::always,
     {"apiBaseUrl"},
     {"apiBaseUrl"}},
    {"saved_variables_path",
     &Settings::saved_variables_path,
     WhenAbsent::default_value,
     Written::always,
     {"savedVariablesPath"},
     {"savedVariablesPath"}},
    {"verified_member",
     &Settings::verified_member,
     WhenAbsent::default_value,
     Written::always,
     {"verifiedMember", Shown::trimmed_or_null},
     kNotInRecord},
    {"verified_guild",
     &Settings::verified_guild,
     WhenAbsent::default_value,
     Written::always,
     {"verifiedGuild", Shown::trimmed_or_null},
     kNotInRecord},
    {"verified_at_unix_seconds",
     &Settings::verified_at_unix_seconds,
     WhenAbsent::default_value,
     Written::always,
     {"verifiedAtUnixSeconds"},
     kNotInRecord},
    {"sync_when_game_saves", &Settings::sync_when_game_saves, WhenAbsent::default_value, Written::unless_default,
     kNotInRecord, kNotInRecord},
    // A file without it binds the token to the address the file holds, where the token
    // was last used. The writer writes it always, null while the token is no website's.
    {"verified_website",
     &Settings::verified_website,
     WhenAbsent::the_files_address,
     Written::always,
     {"verifiedWebsite"},
     {"verifiedWebsite"}},
};

inline constexpr std::size_t kSettingsFieldCount = std::size(kSettingsFields);

// The row of a key in settings.json, by its place in the table; nothing for a key the
// bridge does not know.
constexpr std::optional<std::size_t> settings_field_index(std::string_view key) {
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    if (kSettingsFields[i].key == key) return i;
  }
  return std::nullopt;
}

// Stores the file's value of the key, or gives the reader's detail text
// ("invalid type: null, expected a string").
Result<void> read_settings_field(Settings& settings, const SettingsField& field, const nlohmann::json& value);

// Gives the member what a file without the key gives; a refused key is the reader's to report.
void fill_absent_settings_field(Settings& settings, const SettingsField& field);

// The key's value as settings.json writes it, or nothing where the writer leaves it out.
std::optional<std::string> written_settings_value(const Settings& settings, const SettingsField& field);

// The key's value in a record the page receives.
nlohmann::ordered_json settings_record_value(const Settings& settings, const SettingsField& field, Shown shown);

}  // namespace tovrin
