#include "core/web_sync_lua_limits.hpp"

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace tovrin {
namespace {

// The fixed names of the file (field names, the header's names, true and false)
// are fewer than this.
constexpr std::size_t kFixedConstants = 64;

// Distinct values counted the way the Lua compiler folds them: equal strings are one
// constant, equal numbers are one. Counting numbers as 64-bit integers can only
// count more than Lua's doubles do, never fewer.
class ConstantCount {
 public:
  void text(const std::string& value) { texts_.insert(value); }
  void text(const std::optional<std::string>& value) {
    if (value) texts_.insert(*value);
  }
  void number(std::optional<std::int64_t> value) {
    if (value) numbers_.insert(*value);
  }
  std::size_t total() const { return texts_.size() + numbers_.size() + kFixedConstants; }

 private:
  std::unordered_set<std::string_view> texts_;
  std::unordered_set<std::int64_t> numbers_;
};

// The most distinct values an element can bring: counting each one is only needed
// when this rough sum is past the limit.
std::size_t most_constants(const WebSyncDataInput& data) {
  return kFixedConstants + 4 + 5 * data.member_tenure.size() + 14 * data.calendar.size() +
         4 * data.account_characters.size();
}

}  // namespace

bool web_sync_lua_fits_one_function(const WebSyncDataInput& data) {
  if (most_constants(data) <= kLuaMaxConstants) return true;

  ConstantCount count;
  count.number(data.synced_at);
  count.text(data.website_url);
  count.text(data.discord_url);
  count.number(data.max_officer_rank_index);
  for (const auto& [key, record] : data.member_tenure) {
    count.text(key);
    count.text(record.name);
    count.number(record.joined_at);
    count.number(record.rank_changed_at);
    count.number(record.updated_at);
  }
  for (const auto& event : data.calendar) {
    for (const auto* value : {&event.id, &event.title, &event.category, &event.date_key, &event.time,
                              &event.date_time}) {
      count.text(*value);
    }
    for (const auto* value : {&event.instance_id, &event.instance_name, &event.zone, &event.raid_leader,
                              &event.notes}) {
      count.text(*value);
    }
    count.number(event.signups.accepted);
    count.number(event.signups.tentative);
    count.number(event.signups.declined);
  }
  for (const auto& character : data.account_characters) {
    count.text(character.name);
    count.text(character.realm);
    count.number(character.level);
    count.text(character.class_name);
  }
  return count.total() <= kLuaMaxConstants;
}

}  // namespace tovrin
