// The folders inside a folder, listed by the system itself: through the long form of
// the path, so that a folder deep in a game library lists as any other, with the
// names joined to the path as the caller wrote it.

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "core/file_io.hpp"
#include "core/folder_listing.hpp"

namespace tovrin {

std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  WIN32_FIND_DATAW entry{};
  const auto pattern = file_io::system_form(folder / L"*");
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring_view name = entry.cFileName;
    // Links and junctions to folders carry the folder attribute too.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || name == L"." || name == L"..") continue;
    found.push_back(folder / name);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace tovrin
