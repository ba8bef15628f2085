#pragma once

// Typed access to one command's arguments, with the texts the page sees:
//   command save_token missing required key token
//   invalid args `enabled` for command `set_autostart`: invalid type: string "true", expected a boolean

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tovrin {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;

  // Whether an optional key is given: present and not null.
  bool given(std::string_view key) const;

  // The raw value of a key, for readers of whole records.
  Result<const nlohmann::json*> value(std::string_view key) const;
  // Frames a reader's detail text as this command's argument error.
  Error invalid(std::string_view key, std::string_view detail) const;

 private:
  template <class Read>
  auto read(std::string_view key, Read&& reader) const -> decltype(reader(std::declval<const nlohmann::json&>()));

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace tovrin
