#pragma once

// How the page host is told its end of the channel: the numbers of the two pipe
// handles it inherited, "--channel=READ,WRITE" among its arguments.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::windows_shell {

inline constexpr std::string_view kChannelArgument = "--channel=";

struct ChannelHandles {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// The handles an argument names, when it is a well-formed kChannelArgument.
std::optional<ChannelHandles> channel_argument(std::string_view argument);
std::string channel_argument(const ChannelHandles& handles);

}  // namespace tovrin::windows_shell
