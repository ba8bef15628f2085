#pragma once

// Every member of the website data document, described once: its name in the
// page's JSON, its name in the add-on data file and the record field it fills.
// The reader, the Lua writer, the file's size estimate and its count of Lua
// constants all walk these tables, so a member added here is read, written and
// counted alike, and one left out of a table is missing everywhere at once.
//
// The field's C++ type says the rest, and each walker has one rule per type:
//   std::string                  a text; always written
//   std::optional<std::string>   a text that may be missing or null; left out of
//                                the file when absent
//   std::int64_t                 an integer; always written
//   std::optional<std::int64_t>  an integer that may be missing or null
//   bool                         true or false; always written
//   a described record           a nested record, written as an inline row
//   std::map / std::vector       a block of records (the document's members only)
//
// Each table lists its fields in the order the add-on data file writes them; the
// reader sorts its own copy by JSON name.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/web_sync_data.hpp"

namespace tovrin::web_sync_fields {

// How a record's fields are keyed in the add-on data file: `name = …` or
// `["name"] = …`. The add-on was written against both forms and either loads the
// same; the file keeps the form each record has always had.
enum class LuaKeys { bare, bracketed };

// What an empty text stands for in the file. A tenure record without a name of its
// own is listed under its member's key, and that key is its name.
enum class WhenEmpty { written_empty, record_key };

template <class MemberPointer>
struct MemberPointerTraits;
template <class Record, class Member>
struct MemberPointerTraits<Member Record::*> {
  using record = Record;
  using member = Member;
};

template <auto pointer_to_member>
struct Field {
  using Record = typename MemberPointerTraits<decltype(pointer_to_member)>::record;
  using Member = typename MemberPointerTraits<decltype(pointer_to_member)>::member;
  static constexpr auto pointer = pointer_to_member;

  std::string_view json_name;
  std::string_view lua_name;
  WhenEmpty when_empty = WhenEmpty::written_empty;

  static const Member& of(const Record& record) { return record.*pointer; }
  static Member& of(Record& record) { return record.*pointer; }
};

// A field whose name is the same in the JSON and in the add-on data file.
template <auto pointer>
constexpr Field<pointer> field(std::string_view name, WhenEmpty when_empty = WhenEmpty::written_empty) {
  return {name, name, when_empty};
}

// A field the add-on knows by another name than the website's.
template <auto pointer>
constexpr Field<pointer> field(std::string_view json_name, std::string_view lua_name) {
  return {json_name, lua_name, WhenEmpty::written_empty};
}

// The description of each record type: the name the reader's errors give it, the
// form of its keys in the add-on data file, and its fields.
template <class Record>
struct Description;

template <>
struct Description<WebTenureRecord> {
  static constexpr std::string_view type_name = "struct WebTenureRecord";
  static constexpr LuaKeys lua_keys = LuaKeys::bare;
  static constexpr std::tuple fields{
      field<&WebTenureRecord::name>("name", WhenEmpty::record_key),
      field<&WebTenureRecord::joined_at>("joinedAt"),
      field<&WebTenureRecord::joined_estimated>("joinedEstimated"),
      field<&WebTenureRecord::rank_changed_at>("rankChangedAt"),
      field<&WebTenureRecord::updated_at>("updatedAt"),
      field<&WebTenureRecord::manual_override>("manualOverride"),
  };
};

template <>
struct Description<WebCalendarSignups> {
  static constexpr std::string_view type_name = "struct WebCalendarSignups";
  static constexpr LuaKeys lua_keys = LuaKeys::bare;
  static constexpr std::tuple fields{
      field<&WebCalendarSignups::accepted>("accepted"),
      field<&WebCalendarSignups::tentative>("tentative"),
      field<&WebCalendarSignups::declined>("declined"),
  };
};

template <>
struct Description<WebCalendarEvent> {
  static constexpr std::string_view type_name = "struct WebCalendarEvent";
  static constexpr LuaKeys lua_keys = LuaKeys::bracketed;
  static constexpr std::tuple fields{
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
      field<&WebCalendarEvent::notes>("notes"),
      field<&WebCalendarEvent::open_attendance>("openAttendance"),
      field<&WebCalendarEvent::repeat_weekly>("repeatWeekly"),
      field<&WebCalendarEvent::signups>("signups"),
  };
};

template <>
struct Description<WebAccountCharacter> {
  static constexpr std::string_view type_name = "struct WebAccountCharacter";
  static constexpr LuaKeys lua_keys = LuaKeys::bracketed;
  static constexpr std::tuple fields{
      field<&WebAccountCharacter::name>("name"),
      field<&WebAccountCharacter::realm>("realm"),
      field<&WebAccountCharacter::level>("level"),
      field<&WebAccountCharacter::class_name>("className"),
      field<&WebAccountCharacter::is_primary>("isPrimary"),
  };
};

// The document itself: each member is a line of the file (NS.WebData.<name> = …),
// or a block when it holds records. Single values come before the blocks.
template <>
struct Description<WebSyncDataInput> {
  static constexpr std::string_view type_name = "struct WebSyncDataInput";
  static constexpr std::tuple fields{
      field<&WebSyncDataInput::synced_at>("syncedAt"),
      // The add-on's names end in upper-case URL, unlike the document's members.
      field<&WebSyncDataInput::website_url>("websiteUrl", "websiteURL"),
      field<&WebSyncDataInput::discord_url>("discordUrl", "discordURL"),
      field<&WebSyncDataInput::max_officer_rank_index>("maxOfficerRankIndex"),
      field<&WebSyncDataInput::member_tenure>("memberTenure"),
      field<&WebSyncDataInput::calendar>("calendar"),
      field<&WebSyncDataInput::account_characters>("accountCharacters"),
  };
};

// The member type of a field, from a field as the walks below hand it over.
template <class FieldReference>
using MemberOf = typename std::remove_cvref_t<FieldReference>::Member;

template <class T>
concept DescribedRecord = requires {
  Description<T>::fields;
};

// Calls visit(field) for each field of Record, in the table's order.
template <class Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... fields) { (visit(fields), ...); }, Description<Record>::fields);
}

// Sum of measure(field) over the fields of Record.
template <class Record, class Measure>
constexpr std::size_t sum_over_fields(Measure&& measure) {
  return std::apply([&](const auto&... fields) { return (std::size_t{0} + ... + measure(fields)); },
                    Description<Record>::fields);
}

}  // namespace tovrin::web_sync_fields
