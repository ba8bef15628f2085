/*
 * Finds the page host's executable and wraps the starting of it for the app layer. The starter
 * made here builds the argument list, launches a ChannelChild with the caller's line and closed
 * callbacks, and turns the raw wait status into readable text before the exited callback gets it.
 */
#include "platform/linux/shell/page_host_child.hpp"

#include <sys/wait.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/executable_path.hpp"
#include "platform/linux/shell/channel_child.hpp"

namespace tovrin::linux_shell {
namespace {

// The wait status is packed, so the macros take it apart: on Linux 256 reads as exit status 1, and
// 9 as signal 9.
std::string wait_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "it exited with status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "it was ended by signal " + std::to_string(WTERMSIG(wait_status));
  return "it ended";
}

}  // namespace

app::StartPageHostChild page_host_starter(std::filesystem::path program) {
  // Taken before program is moved into the lambda below.
  const std::string name = program.string();
  return app::page_host_starter(
      name,
      [program = std::move(program)](const std::vector<std::string>& arguments, std::size_t max_line_bytes,
                                     app::PageHostChildEvents events) -> Result<std::unique_ptr<app::PageHostChild>> {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto started = ChannelChild::start(
            argv, max_line_bytes, {std::move(events.line), std::move(events.closed)},
            [exited = std::move(events.exited)](int wait_status) { exited(wait_status_text(wait_status)); });
        if (!started) return std::move(started).take_error();
        return std::unique_ptr<app::PageHostChild>(std::move(*started));
      });
}

Result<std::filesystem::path> page_host_program() {
  auto own = current_executable_path();
  if (!own) return std::move(own).take_error();
  const std::string name = own->filename().string() + "-page";
  const std::filesystem::path beside = own->parent_path() / name;
  // With an error_code, a path that is absent or cannot be examined counts as not found instead of
  // throwing. For /usr/bin/tovrin-bridge the first try is /usr/bin/tovrin-bridge-page, the second
  // tovrin-bridge-page in TOVRIN_PAGE_HOST_DIR under /usr.
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  // Installed, the bridge is PREFIX/bin/tovrin-bridge and its page host is in
  // PREFIX/TOVRIN_PAGE_HOST_DIR, wherever the distribution's layout puts that.
  const std::filesystem::path installed = own->parent_path().parent_path() / TOVRIN_PAGE_HOST_DIR / name;
  if (std::filesystem::is_regular_file(installed, error)) return installed;
  return Error{"the page host " + name + " is missing beside " + own->string() + " and in " +
               installed.parent_path().string()};
}

}  // namespace tovrin::linux_shell
