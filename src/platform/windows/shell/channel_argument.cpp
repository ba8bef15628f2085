#include "platform/windows/shell/channel_argument.hpp"

#include <charconv>
#include <cstdint>

namespace tovrin::windows_shell {
namespace {

// A handle's number: positive, and small enough for a handle (they are 32-bit values
// even in a 64-bit process, so that 32-bit programs can share them).
std::optional<HANDLE> read_handle(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

std::string handle_text(HANDLE handle) { return std::to_string(reinterpret_cast<std::uintptr_t>(handle)); }

}  // namespace

std::optional<ChannelHandles> channel_handles(std::string_view argument) {
  const auto comma = argument.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto read = read_handle(argument.substr(0, comma));
  const auto write = read_handle(argument.substr(comma + 1));
  if (!read || !write || *read == *write) return std::nullopt;
  return ChannelHandles{*read, *write};
}

std::string channel_handles_text(const ChannelHandles& handles) {
  return handle_text(handles.read) + "," + handle_text(handles.write);
}

}  // namespace tovrin::windows_shell
