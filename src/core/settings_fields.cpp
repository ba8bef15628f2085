/*
 * Moves one setting at a time between Settings, the text of settings.json and the page's records,
 * steered by a row of the settings table. Each entry point that converts a value visits the row's
 * pointer to member, so the member's type picks the overload that decodes or renders it. No state
 * is kept between calls, but order matters to the caller: present keys are read before absent ones
 * are filled, since a fill may copy the address just read.
 */
#include "core/settings_fields.hpp"

#include <type_traits>
#include <utility>

#include "core/json_values.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

using OrderedJson = nlohmann::ordered_json;

template <class T>
constexpr bool holds(const SettingsField& field) {
  return std::holds_alternative<T Settings::*>(field.member);
}

constexpr bool holds_text(const SettingsField& field) {
  return holds<std::string>(field) || holds<std::optional<std::string>>(field);
}

// What the table promises the code below: unique keys, and the rules about addresses
// and names only on keys that hold text.
constexpr bool table_is_sound() {
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    const SettingsField& field = kSettingsFields[i];
    for (std::size_t j = i + 1; j < kSettingsFieldCount; ++j) {
      if (kSettingsFields[j].key == field.key) return false;
    }
    // fill_absent_settings_field passes over a member that cannot take a text, so without this
    // check such a row would silently get no address.
    if (field.when_absent == WhenAbsent::the_files_address && !holds_text(field)) return false;
    for (const RecordKey& record : {field.status, field.connection}) {
      // An optional text is refused as well: settings_record_value trims plain strings only and
      // would show the optional as stored.
      if (record.shown == Shown::trimmed_or_null && !holds<std::string>(field)) return false;
    }
  }
  return true;
}
static_assert(table_is_sound(), "settings keys are unique; addresses and trimmed names are texts");

// The tag selects by exact type, which a return type cannot do. These overloads must stay above
// read_into: its calls pass only std and nlohmann types, so one declared later would not be found.
Result<std::uint32_t> decoded(std::type_identity<std::uint32_t>, const nlohmann::json& v) {
  return json_values::as_u32(v);
}
Result<std::uint64_t> decoded(std::type_identity<std::uint64_t>, const nlohmann::json& v) {
  return json_values::as_u64(v);
}
Result<std::string> decoded(std::type_identity<std::string>, const nlohmann::json& v) {
  return json_values::as_string(v);
}
Result<bool> decoded(std::type_identity<bool>, const nlohmann::json& v) { return json_values::as_bool(v); }

// The target is assigned only after decoding succeeded, so a failed read leaves its old value.
template <class T>
Result<void> read_into(T& target, const nlohmann::json& value) {
  auto result = decoded(std::type_identity<T>{}, value);
  if (!result) return std::move(result).take_error();
  target = std::move(*result);
  return {};
}

template <class T>
Result<void> read_into(std::optional<T>& target, const nlohmann::json& value) {
  if (value.is_null()) {
    target.reset();
    return {};
  }
  auto result = decoded(std::type_identity<T>{}, value);
  if (!result) return std::move(result).take_error();
  target = std::move(*result);
  return {};
}

std::string file_text(std::uint32_t value) { return std::to_string(value); }
std::string file_text(std::uint64_t value) { return std::to_string(value); }
// dump adds quotes and escapes: C:\Games becomes "C:\\Games". It throws on text that is not valid
// UTF-8.
std::string file_text(const std::string& value) { return nlohmann::json(value).dump(); }
std::string file_text(bool value) { return value ? "true" : "false"; }

template <class T>
std::string file_text(const std::optional<T>& value) {
  return value ? file_text(*value) : std::string("null");
}

template <class T>
OrderedJson record_json(const T& value) {
  return OrderedJson(value);
}

template <class T>
OrderedJson record_json(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// "  Oak " gives "Oak"; a name of blanks alone gives null, as an empty one does.
OrderedJson trimmed_or_null(const std::string& name) {
  const auto trimmed = text::trim(name);
  return trimmed.empty() ? OrderedJson(nullptr) : OrderedJson(std::string(trimmed));
}

}  // namespace

Result<void> read_settings_field(Settings& settings, const SettingsField& field, const nlohmann::json& value) {
  return std::visit([&](auto member) { return read_into(settings.*member, value); }, field.member);
}

void fill_absent_settings_field(Settings& settings, const SettingsField& field) {
  if (field.when_absent != WhenAbsent::the_files_address) return;
  std::visit(
      [&](auto member) {
        // The lambda is compiled for every member type, and assigning a text to an integer would
        // not compile.
        if constexpr (std::is_assignable_v<decltype(settings.*member), const std::string&>) {
          settings.*member = settings.api_base_url;
        }
      },
      field.member);
}

std::optional<std::string> written_settings_value(const Settings& settings, const SettingsField& field) {
  return std::visit(
      [&](auto member) -> std::optional<std::string> {
        // With a default of true, sync_when_game_saves yields nothing while true and "false" once
        // switched off.
        if (field.written == Written::unless_default && settings.*member == Settings{}.*member) return std::nullopt;
        return file_text(settings.*member);
      },
      field.member);
}

OrderedJson settings_record_value(const Settings& settings, const SettingsField& field, Shown shown) {
  return std::visit(
      [&](auto member) {
        const auto& value = settings.*member;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
          if (shown == Shown::trimmed_or_null) return trimmed_or_null(value);
        }
        return record_json(value);
      },
      field.member);
}

}  // namespace tovrin
