#include "platform/windows/known_folder_app_paths.hpp"

// windows.h first: the others build on its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "core/file_io.hpp"

namespace tovrin {

Result<std::filesystem::path> KnownFolderAppPaths::config_home() {
  wchar_t* folder = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  if (FAILED(hr)) {
    if (folder) ::CoTaskMemFree(folder);
    return Error{"unknown path: the RoamingAppData folder cannot be found: " +
                 file_io::os_error_text(static_cast<int>(hr))};
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace tovrin
