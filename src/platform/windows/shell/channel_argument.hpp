#pragma once

// How the page host is told its end of the channel: the numbers of the two pipe
// handles it inherited, "--channel=READ,WRITE" among its arguments
// (app/page/page_host_arguments.hpp).

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::windows_shell {

struct ChannelHandles {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// The handles the channel argument's "READ,WRITE" names, when it is well formed.
std::optional<ChannelHandles> channel_handles(std::string_view channel);
std::string channel_handles_text(const ChannelHandles& handles);

}  // namespace tovrin::windows_shell
