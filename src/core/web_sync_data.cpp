#include "core/web_sync_data.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "core/json_errors.hpp"

namespace tovrin {
namespace {

using nlohmann::json;

// One reader per member type, filling its target in place. On an error a target may
// be left half-filled; read_web_sync_data then drops the whole document, so nothing
// partial ever leaves this file.
Result<void> read_value(const json& value, std::string& out);
Result<void> read_value(const json& value, std::optional<std::string>& out);
Result<void> read_value(const json& value, std::int64_t& out);
Result<void> read_value(const json& value, std::optional<std::int64_t>& out);
Result<void> read_value(const json& value, bool& out);
Result<void> read_value(const json& value, WebTenureRecord& out);
Result<void> read_value(const json& value, WebCalendarSignups& out);
Result<void> read_value(const json& value, WebCalendarEvent& out);
Result<void> read_value(const json& value, WebAccountCharacter& out);
Result<void> read_value(const json& value, std::map<std::string, WebTenureRecord>& out);
template <class Element>
Result<void> read_value(const json& value, std::vector<Element>& out);

// One named member of a record and how to read it into its field.
template <class Record>
struct Field {
  std::string_view key;
  Result<void> (*read)(const json& value, Record& record);
};

template <class MemberPointer>
struct MemberOf;
template <class Record, class Member>
struct MemberOf<Member Record::*> {
  using type = Record;
};

template <auto member>
constexpr auto field(std::string_view key) {
  using Record = typename MemberOf<decltype(member)>::type;
  return Field<Record>{key, [](const json& value, Record& record) { return read_value(value, record.*member); }};
}

// The field table in the order of its keys' bytes, the order nlohmann::json keeps an
// object's members in (std::less on std::string), so reading can walk both at once.
template <class Record, std::size_t count>
constexpr std::array<Field<Record>, count> by_key(std::array<Field<Record>, count> fields) {
  std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return fields;
}

// A record is a JSON object. Its members and the sorted field table are walked side
// by side, so each known member is found with a compare or two rather than a tree
// search per field; unknown members are passed over without looking at their values.
template <class Record, std::size_t count>
Result<void> read_record(const json& value, std::string_view expected,
                         const std::array<Field<Record>, count>& sorted_fields, Record& out) {
  if (!value.is_object()) return Error{json_errors::invalid_type(value, expected)};
  auto field = sorted_fields.begin();
  for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
    while (field != sorted_fields.end() && field->key < key) ++field;
    if (field == sorted_fields.end()) break;
    if (field->key != key) continue;
    if (auto read = field->read(member, out); !read) return read;
    ++field;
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

Result<void> read_value(const json& value, WebTenureRecord& out) {
  static constexpr auto fields = by_key(std::array{
      field<&WebTenureRecord::name>("name"),
      field<&WebTenureRecord::joined_at>("joinedAt"),
      field<&WebTenureRecord::joined_estimated>("joinedEstimated"),
      field<&WebTenureRecord::rank_changed_at>("rankChangedAt"),
      field<&WebTenureRecord::updated_at>("updatedAt"),
      field<&WebTenureRecord::manual_override>("manualOverride"),
  });
  return read_record(value, "struct WebTenureRecord", fields, out);
}

Result<void> read_value(const json& value, WebCalendarSignups& out) {
  static constexpr auto fields = by_key(std::array{
      field<&WebCalendarSignups::accepted>("accepted"),
      field<&WebCalendarSignups::tentative>("tentative"),
      field<&WebCalendarSignups::declined>("declined"),
  });
  return read_record(value, "struct WebCalendarSignups", fields, out);
}

Result<void> read_value(const json& value, WebCalendarEvent& out) {
  static constexpr auto fields = by_key(std::array{
      field<&WebCalendarEvent::id>("id"),
      field<&WebCalendarEvent::title>("title"),
      field<&WebCalendarEvent::category>("category"),
      field<&WebCalendarEvent::date_key>("dateKey"),
      field<&WebCalendarEvent::time>("time"),
      field<&WebCalendarEvent::date_time>("dateTime"),
      field<&WebCalendarEvent::instance_id>("instanceId"),
      field<&WebCalendarEvent::instance_name>("instanceName"),
      field<&WebCalendarEvent::zone>("zone"),
      field<&WebCalendarEvent::raid_leader>("raidLeader"),
      field<&WebCalendarEvent::open_attendance>("openAttendance"),
      field<&WebCalendarEvent::repeat_weekly>("repeatWeekly"),
      field<&WebCalendarEvent::notes>("notes"),
      field<&WebCalendarEvent::signups>("signups"),
  });
  return read_record(value, "struct WebCalendarEvent", fields, out);
}

Result<void> read_value(const json& value, WebAccountCharacter& out) {
  static constexpr auto fields = by_key(std::array{
      field<&WebAccountCharacter::name>("name"),
      field<&WebAccountCharacter::realm>("realm"),
      field<&WebAccountCharacter::level>("level"),
      field<&WebAccountCharacter::class_name>("className"),
      field<&WebAccountCharacter::is_primary>("isPrimary"),
  });
  return read_record(value, "struct WebAccountCharacter", fields, out);
}

Result<void> read_value(const json& value, std::map<std::string, WebTenureRecord>& out) {
  if (!value.is_object()) return Error{json_errors::invalid_type(value, "a map")};
  // The JSON object's keys are already unique and sorted, so each entry goes in at the end.
  for (const auto& [key, record_value] : value.items()) {
    WebTenureRecord record;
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

Result<void> read_document(const json& value, WebSyncDataInput& out) {
  static constexpr auto fields = by_key(std::array{
      field<&WebSyncDataInput::synced_at>("syncedAt"),
      field<&WebSyncDataInput::website_url>("websiteUrl"),
      field<&WebSyncDataInput::discord_url>("discordUrl"),
      field<&WebSyncDataInput::max_officer_rank_index>("maxOfficerRankIndex"),
      field<&WebSyncDataInput::member_tenure>("memberTenure"),
      field<&WebSyncDataInput::calendar>("calendar"),
      field<&WebSyncDataInput::account_characters>("accountCharacters"),
  });
  return read_record(value, "struct WebSyncDataInput", fields, out);
}

}  // namespace

Result<WebSyncDataInput> read_web_sync_data(const nlohmann::json& value) {
  WebSyncDataInput document;
  if (auto read = read_document(value, document); !read) return std::move(read).take_error();
  return document;
}

}  // namespace tovrin
