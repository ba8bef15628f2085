#pragma once

// The page host's process on Windows: its program, and a child started from it with a
// pipe pair for its channel, inside a job object (ChannelChild).

#include <windows.h>

#include <filesystem>
#include <string>

#include "app/page/page_host_process.hpp"
#include "app/shell/event_loop.hpp"
#include "core/result.hpp"

namespace tovrin::windows_shell {

// Starts program as a page host, its channel served on loop; the channel's lines are
// held to what a page host may send.
app::StartPageHostChild page_host_starter(std::filesystem::path program, app::EventLoop& loop);

// How a page host's end reads in the log: "killed" only when the bridge killed it.
std::string exit_status_text(DWORD exit_status, bool killed_by_bridge);

// The page host's program beside the resident bridge's own: NAME-page.exe.
Result<std::filesystem::path> page_host_program();

}  // namespace tovrin::windows_shell
