#include "core/web_sync_data.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/json_errors.hpp"
#include "core/web_sync_fields.hpp"

namespace tovrin {
namespace {

using nlohmann::json;

// One reader per member type, filling its target in place. On an error a target may
// be left half-filled; read_web_sync_data then drops the whole document, so nothing
// partial ever leaves this file. Every overload is declared before the record
// reader below, which calls them by its fields' types.
Result<void> read_value(const json& value, std::string& out);
Result<void> read_value(const json& value, std::optional<std::string>& out);
Result<void> read_value(const json& value, std::int64_t& out);
Result<void> read_value(const json& value, std::optional<std::int64_t>& out);
Result<void> read_value(const json& value, bool& out);
template <class Record>
Result<void> read_value(const json& value, std::map<std::string, Record>& out);
template <class Element>
Result<void> read_value(const json& value, std::vector<Element>& out);
template <web_sync_fields::DescribedRecord Record>
Result<void> read_value(const json& value, Record& out);

// One named member of a record and how to read it into its field.
template <class Record>
struct FieldReader {
  std::string_view key;
  Result<void> (*read)(const json& value, Record& record);
};

template <class Field>
Result<void> read_field(const json& value, typename Field::Record& record) {
  return read_value(value, Field::of(record));
}

// The record's fields in the order of their keys' bytes, the order nlohmann::json
// keeps an object's members in (std::less on std::string), so reading can walk both
// at once.
template <class Record>
constexpr auto readers_by_key() {
  auto readers = std::apply(
      [](const auto&... fields) {
        return std::array{FieldReader<Record>{fields.json_name, &read_field<std::remove_cvref_t<decltype(fields)>>}...};
      },
      web_sync_fields::Description<Record>::fields);
  std::sort(readers.begin(), readers.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return readers;
}

// A record is a JSON object. Its members and the sorted readers are walked side by
// side, so each known member is found with a compare or two rather than a tree
// search per field; unknown members are passed over without looking at their values.
template <web_sync_fields::DescribedRecord Record>
Result<void> read_value(const json& value, Record& out) {
  static constexpr auto readers = readers_by_key<Record>();
  if (!value.is_object()) {
    return Error{json_errors::invalid_type(value, web_sync_fields::Description<Record>::type_name)};
  }
  auto reader = readers.begin();
  for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
    while (reader != readers.end() && reader->key < key) ++reader;
    if (reader == readers.end()) break;
    if (reader->key != key) continue;
    if (auto read = reader->read(member, out); !read) return read;
    ++reader;
  }
  return {};
}

Result<void> read_value(const json& value, std::string& out) {
  if (!value.is_string()) return Error{json_errors::invalid_type(value, "a string")};
  out = value.get_ref<const std::string&>();
  return {};
}

Result<void> read_value(const json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  return read_value(value, out.emplace());
}

// nlohmann::json keeps non-negative integers as unsigned and anything written with a
// fraction or an exponent (5.0, 1e3) as floating point; only the integers that fit
// a signed 64-bit value are accepted, never rounded or clamped.
Result<void> read_value(const json& value, std::int64_t& out) {
  switch (value.type()) {
    case json::value_t::number_integer:
      out = value.get<std::int64_t>();
      return {};
    case json::value_t::number_unsigned: {
      const auto unsigned_value = value.get<std::uint64_t>();
      if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Error{json_errors::invalid_value(value, "i64")};
      }
      out = static_cast<std::int64_t>(unsigned_value);
      return {};
    }
    default:
      return Error{json_errors::invalid_type(value, "i64")};
  }
}

Result<void> read_value(const json& value, std::optional<std::int64_t>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  return read_value(value, out.emplace());
}

Result<void> read_value(const json& value, bool& out) {
  if (!value.is_boolean()) return Error{json_errors::invalid_type(value, "a boolean")};
  out = value.get<bool>();
  return {};
}

template <class Record>
Result<void> read_value(const json& value, std::map<std::string, Record>& out) {
  if (!value.is_object()) return Error{json_errors::invalid_type(value, "a map")};
  // The JSON object's keys are already unique and sorted, so each entry goes in at the end.
  for (const auto& [key, record_value] : value.items()) {
    Record record;
    if (auto read = read_value(record_value, record); !read) return read;
    out.insert_or_assign(out.end(), key, std::move(record));
  }
  return {};
}

template <class Element>
Result<void> read_value(const json& value, std::vector<Element>& out) {
  if (!value.is_array()) return Error{json_errors::invalid_type(value, "a sequence")};
  out.reserve(out.size() + value.size());
  for (const auto& element : value) {
    if (auto read = read_value(element, out.emplace_back()); !read) return read;
  }
  return {};
}

}  // namespace

Result<WebSyncDataInput> read_web_sync_data(const nlohmann::json& value) {
  WebSyncDataInput document;
  if (auto read = read_value(value, document); !read) return std::move(read).take_error();
  return document;
}

}  // namespace tovrin
