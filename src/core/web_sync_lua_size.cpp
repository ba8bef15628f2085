/*
 * Adds up an upper length for the document's Lua text from the lengths of its pieces.
 * web_sync_lua_size_estimate starts with the header and visits the described top-level fields: a
 * collection goes to block_size, which sums element_size over its elements, and a present plain
 * value counts as one assignment. Records recurse, since row_size calls value_size for each
 * present field and value_size of a record calls row_size again.
 */
#include "core/web_sync_lua_size.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/web_sync_fields.hpp"
#include "core/web_sync_lua_format.hpp"
#include "core/web_sync_lua_limits.hpp"

namespace tovrin {
namespace {

// The writer's walk over the description, adding up lengths instead of appending.

namespace fields = web_sync_fields;
using namespace web_sync_lua_format;

template <fields::DescribedRecord Record>
std::size_t row_size(const Record& record, std::string_view record_key);

std::size_t value_size(std::string_view text) { return kQuote.size() + text.size() + kQuote.size(); }
// The number itself is ignored: counting the longest one keeps the sum an upper bound without
// formatting anything.
std::size_t value_size(std::int64_t) { return kLongestInteger; }
std::size_t value_size(bool) { return std::max(kTrue.size(), kFalse.size()); }
// Dereferences unchecked, so the caller must have tested present(value) first, as row_size and the
// estimate do.
template <class T>
std::size_t value_size(const std::optional<T>& value) {
  return value_size(*value);
}
template <fields::DescribedRecord Record>
std::size_t value_size(const Record& record) {
  return row_size(record, {});
}

// A row of three present fields has one opening and two separators, as long as three separators,
// so each field counts one and only the closing is added apart. record_key is passed on to
// written() and is empty for records without a key.
template <fields::DescribedRecord Record>
std::size_t row_size(const Record& record, std::string_view record_key) {
  static_assert(kRowOpen.size() == kRowSeparator.size(), "each field counts one separator");
  std::size_t size = kRowClose.size();
  fields::for_each_field<Record>([&](const auto& field) {
    const auto& value = field.of(record);
    if (!present(value)) return;
    size += kRowSeparator.size() + lua_key(field).size() + value_size(written(field, value, record_key));
  });
  return size;
}

template <class Record>
std::size_t element_size(const std::pair<const std::string, Record>& entry) {
  return kEntryKeyOpen.size() + value_size(std::string_view(entry.first)) + kEntryKeyClose.size() +
         row_size(entry.second, entry.first);
}
template <fields::DescribedRecord Record>
std::size_t element_size(const Record& record) {
  return row_size(record, {});
}

template <class Collection>
std::size_t block_size(std::size_t name_size, const Collection& elements, bool in_parts) {
  // Takes the longer of the empty and the filled form, so the bound holds for both.
  std::size_t size = name_size + std::max(kEmptyBlock.size(), kBlockOpen.size() + kBlockClose.size());
  for (const auto& element : elements) size += kElementIndent.size() + element_size(element) + kElementEnd.size();
  if (in_parts) {
    // Rounds up: 10,000 elements make 19,999 / 10,000 = 1 part, 10,001 make 2, and none make 0, so
    // an empty block adds no part text.
    const std::size_t parts = (elements.size() + kLuaElementsPerPart - 1) / kLuaElementsPerPart;
    const std::size_t copy = Block<Collection>::keyed ? kKeyedCopyOpen.size() + kKeyedCopyClose.size()
                                                      : kListCopyOpen.size() + kListCopyClose.size();
    // name_size counts again for each part, on top of the block's own.
    size += parts * (kPartOpen.size() + kPartClose.size() + copy + name_size + kPartEnd.size());
  }
  return size;
}

}  // namespace

std::size_t web_sync_lua_size_estimate(const WebSyncDataInput& data, bool in_parts) {
  std::size_t size = kHeader.size();
  fields::for_each_field<WebSyncDataInput>([&](const auto& field) {
    using Member = fields::MemberOf<decltype(field)>;
    const Member& value = field.of(data);
    const std::size_t name_size = kDocumentPrefix.size() + field.lua_name.size();
    if constexpr (Block<Member>::is_block) {
      size += block_size(name_size, value, in_parts);
    } else if (present(value)) {
      size += name_size + kAssign.size() + value_size(value) + kLineEnd.size();
    }
  });
  return size;
}

}  // namespace tovrin
