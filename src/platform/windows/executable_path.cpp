#include "platform/windows/executable_path.hpp"

#include <windows.h>

#include <string>

#include "core/file_io.hpp"

namespace tovrin {

Result<std::filesystem::path> current_executable_path() {
  // The call truncates silently when the buffer is short, so grow until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return Error{"cannot find the bridge's own executable: " +
                   file_io::os_error_text(static_cast<int>(::GetLastError()))};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tovrin
