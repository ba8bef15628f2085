#pragma once

// The page host's process on Linux: its program, and a child started from it with a
// socket pair for its channel (ChannelChild).

#include <filesystem>

#include "app/page/page_host_process.hpp"
#include "core/result.hpp"

namespace tovrin::linux_shell {

// Starts program as a page host; the channel's lines are held to what a page host
// may send.
app::StartPageHostChild page_host_starter(std::filesystem::path program);

// The page host's program beside the resident bridge's own (NAME-page), or, installed,
// in ../TOVRIN_PAGE_HOST_DIR/ (the build's setting, libexec/tovrin-bridge by default).
Result<std::filesystem::path> page_host_program();

}  // namespace tovrin::linux_shell
