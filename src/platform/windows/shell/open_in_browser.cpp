#include "platform/windows/shell/open_in_browser.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdint>

#include "core/file_io.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {

Result<void> open_in_browser(const std::string& url) {
  const std::wstring wide = wide_text::from_utf8(url);
  // ShellExecuteW's result is a number dressed as a handle: above 32 it started.
  const auto started =
      reinterpret_cast<std::intptr_t>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (started > 32) return {};
  if (started == SE_ERR_NOASSOC) return Error{"Could not open the web browser: no program opens web addresses."};
  return Error{"Could not open the web browser: " + file_io::os_error_text(static_cast<int>(started))};
}

}  // namespace tovrin::windows_shell
