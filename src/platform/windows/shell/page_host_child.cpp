#include "platform/windows/shell/page_host_child.hpp"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/windows/executable_path.hpp"
#include "platform/windows/shell/channel_child.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {

std::string exit_status_text(DWORD exit_status, bool killed_by_bridge) {
  if (killed_by_bridge) return "it was killed";
  // An exception the program did not handle ends it with the exception's code
  // (0xC0000005 for an access violation), which reads best in hexadecimal.
  if ((exit_status & 0xF0000000u) == 0xC0000000u) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(exit_status));
    return std::string("it crashed with exception ") + code;
  }
  return "it exited with status " + std::to_string(exit_status);
}

app::StartPageHostChild page_host_starter(std::filesystem::path program, app::EventLoop& loop) {
  std::string name = wide_text::to_utf8(program.wstring()).value_or("");
  return app::page_host_starter(std::move(name),
                                [program = std::move(program), &loop](
                                    const std::vector<std::string>& arguments, std::size_t max_line_bytes,
                                    app::PageHostChildEvents events) -> Result<std::unique_ptr<app::PageHostChild>> {
                                  auto started =
                                      ChannelChild::start(program, arguments, max_line_bytes, loop,
                                                          {std::move(events.line), std::move(events.closed)},
                                                          [exited = std::move(events.exited)](ChannelChild::Exit how) {
                                                            exited(exit_status_text(how.status, how.killed));
                                                          });
                                  if (!started) return std::move(started).take_error();
                                  return std::unique_ptr<app::PageHostChild>(std::move(*started));
                                });
}

Result<std::filesystem::path> page_host_program() {
  auto own = current_executable_path();
  if (!own) return std::move(own).take_error();
  // For C:\Apps\tool.exe this is C:\Apps\tool-page.exe.
  const std::filesystem::path beside = own->parent_path() / (own->stem().wstring() + L"-page.exe");
  std::error_code error;
  // With the error_code overload a failed lookup counts as a missing file and does not throw.
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  return Error{wide_text::to_utf8(beside.filename().wstring()).value_or("the page host") +
               ", which belongs beside the program, is missing (reinstall Tovrin Bridge)"};
}

}  // namespace tovrin::windows_shell
