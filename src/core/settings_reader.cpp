#include "core/settings_reader.hpp"

#include <array>
#include <string>

#include "core/json_cursor.hpp"
#include "core/json_errors.hpp"
#include "core/json_values.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

enum class Key {
  interval,
  api_base_url,
  saved_variables_path,
  member,
  guild,
  verified_at,
  sync_on_save,
  verified_website,
  unknown
};

constexpr std::array<std::string_view, 8> kKeyNames = {
    "update_interval_minutes", "api_base_url",   "saved_variables_path",    "verified_member",
    "verified_guild",          "verified_at_unix_seconds", "sync_when_game_saves", "verified_website"};

Key key_of(std::string_view name) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    if (kKeyNames[i] == name) return static_cast<Key>(i);
  }
  return Key::unknown;
}

// Stores one known member's value, or returns the reader's detail text.
Result<void> assign(Settings& s, Key key, const nlohmann::json& value) {
  auto store = [](auto& target, auto result) -> Result<void> {
    if (!result) return std::move(result).take_error();
    target = std::move(*result);
    return {};
  };
  switch (key) {
    case Key::interval: return store(s.update_interval_minutes, json_values::as_u32(value));
    case Key::api_base_url: return store(s.api_base_url, json_values::as_string(value));
    case Key::saved_variables_path: return store(s.saved_variables_path, json_values::as_string(value));
    case Key::member: return store(s.verified_member, json_values::as_string(value));
    case Key::guild: return store(s.verified_guild, json_values::as_string(value));
    case Key::verified_at:
      if (value.is_null()) {
        s.verified_at_unix_seconds.reset();
        return {};
      }
      return store(s.verified_at_unix_seconds, json_values::as_u64(value));
    case Key::sync_on_save: return store(s.sync_when_game_saves, json_values::as_bool(value));
    case Key::verified_website:
      if (value.is_null()) {
        s.verified_website.reset();
        return {};
      }
      return store(s.verified_website, json_values::as_string(value));
    case Key::unknown: return {};
  }
  return {};
}

}  // namespace

Result<Settings> parse_settings_json(std::string_view input) {
  if (!text::is_valid_utf8(input)) return Error{"stream did not contain valid UTF-8"};

  JsonCursor cursor(input);
  if (cursor.peek() != '{') {
    auto value = cursor.read_value();
    if (!value) return std::move(value).take_error();
    return cursor.fail(json_errors::invalid_type(*value, "struct Settings"));
  }
  cursor.consume('{');

  Settings settings;
  std::array<bool, kKeyNames.size()> seen{};
  if (!cursor.consume('}')) {
    for (;;) {
      if (cursor.peek() != '"') {
        if (cursor.at_end()) return cursor.fail("EOF while parsing an object");
        return cursor.fail("key must be a string");
      }
      auto name = cursor.read_string();
      if (!name) return std::move(name).take_error();
      const Key key = key_of(*name);
      if (key != Key::unknown) {
        auto& was_seen = seen[static_cast<std::size_t>(key)];
        if (was_seen) return cursor.fail("duplicate field `" + *name + "`");
        was_seen = true;
      }
      if (!cursor.consume(':')) {
        return cursor.fail(cursor.at_end() ? "EOF while parsing an object" : "expected `:`");
      }
      // Unknown members are read too, so that the file as a whole must be valid JSON.
      auto value = cursor.read_value();
      if (!value) return std::move(value).take_error();
      if (auto stored = assign(settings, key, *value); !stored) return cursor.fail(stored.error());

      if (cursor.consume('}')) break;
      if (!cursor.consume(',')) {
        return cursor.fail(cursor.at_end() ? "EOF while parsing an object" : "expected `,` or `}`");
      }
      if (cursor.consume('}')) return cursor.fail("trailing comma");
    }
  }

  if (!seen[static_cast<std::size_t>(Key::interval)]) {
    return cursor.fail("missing field `update_interval_minutes`");
  }
  if (!cursor.at_end()) {
    cursor.consume(cursor.peek());
    return cursor.fail("trailing characters");
  }
  // Bridges that wrote no verified_website sent the token to the address the file
  // holds; this one writes it always, null when the token belongs to no website.
  if (!seen[static_cast<std::size_t>(Key::verified_website)]) settings.verified_website = settings.api_base_url;
  return settings;
}

}  // namespace tovrin
