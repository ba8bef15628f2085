/*
 * Looks up one command's arguments and converts them to typed values. The typed getters share
 * read, which fetches the key through value, hands it to a json_values reader and frames the
 * reader's complaint with invalid.
 */
#include "core/command_args.hpp"

#include "core/json_values.hpp"

namespace tovrin {

Result<const nlohmann::json*> CommandArgs::value(std::string_view key) const {
  // A missing arguments object, or one that is not an object, has no keys.
  if (args_.is_object()) {
    // The pointer leads into the caller's JSON, so it holds only while that document lives
    // unchanged. A null counts as found here, unlike in given.
    if (const auto it = args_.find(key); it != args_.end()) return &*it;
  }
  return Error{"command " + std::string(command_) + " missing required key " + std::string(key)};
}

bool CommandArgs::given(std::string_view key) const {
  if (!args_.is_object()) return false;
  const auto it = args_.find(key);
  return it != args_.end() && !it->is_null();
}

Error CommandArgs::invalid(std::string_view key, std::string_view detail) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
               "`: " + std::string(detail)};
}

template <class Read>
auto CommandArgs::read(std::string_view key, Read&& reader) const
    -> decltype(reader(std::declval<const nlohmann::json&>())) {
  auto found = value(key);
  if (!found) return std::move(found).take_error();
  auto result = reader(**found);
  // Only a reader's failure is framed; a missing key keeps the text from value.
  if (!result) return invalid(key, result.error());
  return result;
}

Result<std::string> CommandArgs::text(std::string_view key) const { return read(key, json_values::as_string); }
Result<bool> CommandArgs::boolean(std::string_view key) const { return read(key, json_values::as_bool); }
Result<std::uint32_t> CommandArgs::u32(std::string_view key) const { return read(key, json_values::as_u32); }

}  // namespace tovrin
