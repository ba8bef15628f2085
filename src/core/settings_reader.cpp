/*
 * Turns the text into Settings in one pass over a JSON object, stopping at the first error. The
 * seen array ties the steps together: it catches repeated keys during the pass, then tells which
 * rows were absent. The interval's range is not checked here; load_settings does that.
 */
#include "core/settings_reader.hpp"

#include <array>
#include <string>

#include "core/json_cursor.hpp"
#include "core/json_errors.hpp"
#include "core/settings_fields.hpp"
#include "core/text.hpp"

namespace tovrin {

Result<Settings> parse_settings_json(std::string_view input) {
  if (!text::is_valid_utf8(input)) return Error{"stream did not contain valid UTF-8"};

  JsonCursor cursor(input);
  if (cursor.peek() != '{') {
    // Reading the whole value first lets a syntax error inside it win over the complaint about its
    // type.
    auto value = cursor.read_value();
    if (!value) return std::move(value).take_error();
    return cursor.fail(json_errors::invalid_type(*value, "struct Settings"));
  }
  cursor.consume('{');

  Settings settings;
  std::array<bool, kSettingsFieldCount> seen{};
  if (!cursor.consume('}')) {
    for (;;) {
      if (cursor.peek() != '"') {
        if (cursor.at_end()) return cursor.fail("EOF while parsing an object");
        return cursor.fail("key must be a string");
      }
      auto name = cursor.read_string();
      if (!name) return std::move(name).take_error();
      const auto field = settings_field_index(*name);
      // Only known keys are tracked, so an unknown key may repeat.
      if (field) {
        if (seen[*field]) return cursor.fail("duplicate field `" + *name + "`");
        seen[*field] = true;
      }
      if (!cursor.consume(':')) {
        return cursor.fail(cursor.at_end() ? "EOF while parsing an object" : "expected `:`");
      }
      // Unknown members are read too, so that the file as a whole must be valid JSON.
      auto value = cursor.read_value();
      if (!value) return std::move(value).take_error();
      if (field) {
        if (auto stored = read_settings_field(settings, kSettingsFields[*field], *value); !stored) {
          return cursor.fail(stored.error());
        }
      }

      if (cursor.consume('}')) break;
      if (!cursor.consume(',')) {
        return cursor.fail(cursor.at_end() ? "EOF while parsing an object" : "expected `,` or `}`");
      }
      if (cursor.consume('}')) return cursor.fail("trailing comma");
    }
  }

  // An empty object skips the loop and ends here, with update_interval_minutes reported missing.
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    if (!seen[i] && kSettingsFields[i].when_absent == WhenAbsent::refused) {
      return cursor.fail("missing field `" + std::string(kSettingsFields[i].key) + "`");
    }
  }
  if (!cursor.at_end()) {
    // Steps over the first stray character, so the reported position counts it.
    cursor.consume(cursor.peek());
    return cursor.fail("trailing characters");
  }
  // Waits until the whole object is read, because api_base_url may come anywhere in it. A
  // verified_website of null counts as seen and stays empty.
  for (std::size_t i = 0; i < kSettingsFieldCount; ++i) {
    if (!seen[i]) fill_absent_settings_field(settings, kSettingsFields[i]);
  }
  return settings;
}

}  // namespace tovrin
