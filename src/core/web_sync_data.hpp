#pragma once

// The website data document: what the website sends back for the add-on (tenure
// records, upcoming calendar events, the member's account characters and a few
// guild-wide values), read from the page's JSON into plain records.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tovrin {

struct WebTenureRecord {
  std::string name;  // empty: the add-on file uses the record's key instead
  std::optional<std::int64_t> joined_at;
  bool joined_estimated = false;
  std::optional<std::int64_t> rank_changed_at;
  std::optional<std::int64_t> updated_at;
  bool manual_override = false;

  bool operator==(const WebTenureRecord&) const = default;
};

struct WebCalendarSignups {
  std::int64_t accepted = 0;
  std::int64_t tentative = 0;
  std::int64_t declined = 0;

  bool operator==(const WebCalendarSignups&) const = default;
};

struct WebCalendarEvent {
  std::string id;
  std::string title;
  std::string category;
  std::string date_key;
  std::string time;
  std::string date_time;
  std::optional<std::string> instance_id;
  std::optional<std::string> instance_name;
  std::optional<std::string> zone;
  std::optional<std::string> raid_leader;
  bool open_attendance = false;
  bool repeat_weekly = false;
  std::optional<std::string> notes;
  WebCalendarSignups signups;

  bool operator==(const WebCalendarEvent&) const = default;
};

struct WebAccountCharacter {
  std::string name;
  std::optional<std::string> realm;
  std::optional<std::int64_t> level;
  std::optional<std::string> class_name;
  bool is_primary = false;

  bool operator==(const WebAccountCharacter&) const = default;
};

struct WebSyncDataInput {
  std::optional<std::int64_t> synced_at;
  std::string website_url;
  std::string discord_url;
  std::optional<std::int64_t> max_officer_rank_index;
  // std::less<std::string> compares as unsigned bytes, which is the order the add-on
  // file lists the records in: upper-case ASCII before lower-case, UTF-8 after ASCII.
  std::map<std::string, WebTenureRecord> member_tenure;
  std::vector<WebCalendarEvent> calendar;
  std::vector<WebAccountCharacter> account_characters;

  bool operator==(const WebSyncDataInput&) const = default;
};

// Reads the document from the page's JSON value. Missing members, and null where a
// member allows it, take their defaults; unknown members are ignored at every level.
// Records must be JSON objects (the compact array form is refused). The first fault
// ends the reading; the error is the reader's detail text alone, such as
// "invalid type: null, expected a string", which the command table frames.
Result<WebSyncDataInput> read_web_sync_data(const nlohmann::json& value);

}  // namespace tovrin
