/*
 * Asks the shell for the user's roaming and local application-data folders, both through
 * known_folder, which turns a failed lookup into an Error that names the folder.
 */
#include "platform/windows/known_folder_app_paths.hpp"

// windows.h first: the others build on its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "core/file_io.hpp"

namespace tovrin {

namespace {

Result<std::filesystem::path> known_folder(const KNOWNFOLDERID& id, const char* name) {
  wchar_t* folder = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &folder);
  if (FAILED(hr)) {
    if (folder) ::CoTaskMemFree(folder);
    return Error{std::string("unknown path: the ") + name +
                 " folder cannot be found: " + file_io::os_error_text(static_cast<int>(hr))};
  }
  // The path takes its own copy of the text, so the shell's buffer, which the caller must release,
  // can be freed before returning.
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace

Result<std::filesystem::path> KnownFolderAppPaths::config_home() {
  return known_folder(FOLDERID_RoamingAppData, "RoamingAppData");
}

Result<std::filesystem::path> KnownFolderAppPaths::state_home() {
  return known_folder(FOLDERID_LocalAppData, "LocalAppData");
}

}  // namespace tovrin
