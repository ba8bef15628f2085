#include "core/web_sync_lua_limits.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "core/web_sync_fields.hpp"
#include "core/web_sync_lua_format.hpp"

namespace tovrin {
namespace {

namespace fields = web_sync_fields;
using web_sync_lua_format::Block;

// The constants of the file's own text outside the described names: "type",
// "table" and "WebData" from the header, "pairs", "ipairs" and the 1 of the parts'
// copy loops, true and false.
constexpr std::size_t kTextConstants = 8;

// The fixed names of the file (field names, the header's names, true and false)
// are fewer than this.
constexpr std::size_t kFixedConstants = 64;

// The most constants one value of type T can bring: a text or an integer is one,
// a boolean none of its own (true and false are fixed), a record the sum of its
// fields'.
template <class T>
constexpr std::size_t most_constants_of() {
  if constexpr (std::is_same_v<T, bool>) {
    return 0;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>> ||
                       std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::optional<std::int64_t>>) {
    return 1;
  } else if constexpr (fields::DescribedRecord<T>) {
    return fields::sum_over_fields<T>(
        [](const auto& field) { return most_constants_of<fields::MemberOf<decltype(field)>>(); });
  } else {
    static_assert(!sizeof(T), "say how many constants a value of this type brings");
  }
}

// An element of a block: its record, and a keyed block's key.
template <class Collection>
constexpr std::size_t most_constants_per_element() {
  const std::size_t key = Block<Collection>::keyed ? 1 : 0;
  return key + most_constants_of<typename Block<Collection>::Record>();
}

// Every name the descriptions give the file: the document's and its records',
// counted once per field (names shared between records are counted again).
template <class Record>
constexpr std::size_t described_names() {
  return fields::sum_over_fields<Record>([](const auto& field) {
    using Member = fields::MemberOf<decltype(field)>;
    if constexpr (Block<Member>::is_block) {
      return 1 + described_names<typename Block<Member>::Record>();
    } else if constexpr (fields::DescribedRecord<Member>) {
      return 1 + described_names<Member>();
    } else {
      return std::size_t{1};
    }
  });
}

static_assert(kTextConstants + described_names<WebSyncDataInput>() <= kFixedConstants,
              "the file's fixed names no longer fit the constants set aside for them");

// The constants of the element with the most: one part of that many elements,
// with the fixed names, must fit in a function.
constexpr std::size_t most_constants_of_any_element() {
  std::size_t most = 0;
  fields::for_each_field<WebSyncDataInput>([&](const auto& field) {
    using Member = fields::MemberOf<decltype(field)>;
    if constexpr (Block<Member>::is_block) most = std::max(most, most_constants_per_element<Member>());
  });
  return most;
}

static_assert(kFixedConstants + kLuaElementsPerPart * most_constants_of_any_element() <= kLuaMaxConstants,
              "a part of kLuaElementsPerPart elements no longer fits in one Lua function");

// Distinct values counted the way the Lua compiler folds them: equal strings are one
// constant, equal numbers are one. Counting numbers as 64-bit integers can only
// count more than Lua's doubles do, never fewer.
class ConstantCount {
 public:
  void add(const std::string& value) { texts_.insert(value); }
  void add(std::int64_t value) { numbers_.insert(value); }
  void add(bool) {}
  template <class T>
  void add(const std::optional<T>& value) {
    if (value) add(*value);
  }
  // A record's stored values; a tenure record's empty name counts as the empty
  // text it is, besides its key, which can only count more.
  template <fields::DescribedRecord Record>
  void add(const Record& record) {
    fields::for_each_field<Record>([&](const auto& field) { add(field.of(record)); });
  }
  template <class Record>
  void add(const std::pair<const std::string, Record>& entry) {
    add(entry.first);
    add(entry.second);
  }

  std::size_t total() const { return texts_.size() + numbers_.size() + kFixedConstants; }

 private:
  std::unordered_set<std::string_view> texts_;
  std::unordered_set<std::int64_t> numbers_;
};

}  // namespace

std::size_t web_sync_lua_most_constants(const WebSyncDataInput& data) {
  std::size_t most = kFixedConstants;
  fields::for_each_field<WebSyncDataInput>([&](const auto& field) {
    using Member = fields::MemberOf<decltype(field)>;
    if constexpr (Block<Member>::is_block) {
      most += most_constants_per_element<Member>() * field.of(data).size();
    } else {
      most += most_constants_of<Member>();
    }
  });
  return most;
}

std::size_t web_sync_lua_constants(const WebSyncDataInput& data) {
  ConstantCount count;
  fields::for_each_field<WebSyncDataInput>([&](const auto& field) {
    using Member = fields::MemberOf<decltype(field)>;
    if constexpr (Block<Member>::is_block) {
      for (const auto& element : field.of(data)) count.add(element);
    } else {
      count.add(field.of(data));
    }
  });
  return count.total();
}

bool web_sync_lua_fits_one_function(const WebSyncDataInput& data) {
  // Counting each value is only needed when the rough sum is past the limit.
  return web_sync_lua_most_constants(data) <= kLuaMaxConstants || web_sync_lua_constants(data) <= kLuaMaxConstants;
}

}  // namespace tovrin
