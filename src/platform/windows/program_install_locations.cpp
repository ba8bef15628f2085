/*
 * Gathers folders that may hold installed programs into one list. roots() adds the Program Files
 * pair of each fixed drive, then add_install_locations appends what the uninstall entries name,
 * per hive and registry view. Neither checks that a folder exists or drops duplicates.
 */
#include "platform/windows/program_install_locations.hpp"

#include <windows.h>

#include <string>

namespace tovrin {
namespace {

// The InstallLocation values under one Uninstall key; entries without one, or whose
// value is not text, are skipped.
void add_install_locations(HKEY hive, REGSAM view, std::vector<InstallRoot>& roots) {
  HKEY uninstall = nullptr;
  if (::RegOpenKeyExW(hive, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, KEY_READ | view,
                      &uninstall) != ERROR_SUCCESS) {
    return;
  }
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // Reset each round: the call takes the buffer's capacity here and overwrites it with the
    // name's length.
    DWORD name_length = static_cast<DWORD>(std::size(name));
    const LSTATUS listed = ::RegEnumKeyExW(uninstall, index, name, &name_length, nullptr, nullptr, nullptr, nullptr);
    if (listed == ERROR_NO_MORE_ITEMS) break;
    if (listed != ERROR_SUCCESS) continue;
    HKEY entry = nullptr;
    if (::RegOpenKeyExW(uninstall, name, 0, KEY_QUERY_VALUE | view, &entry) != ERROR_SUCCESS) continue;
    wchar_t location[MAX_PATH * 4] = {};
    // Counted in bytes: of the 1040 wide characters (2080 bytes) 2078 are offered, so the last
    // stays zero. A longer value fails with ERROR_MORE_DATA and is skipped.
    DWORD size = sizeof location - sizeof(wchar_t);  // room for a terminator the value may lack
    DWORD type = 0;
    const LSTATUS read =
        ::RegQueryValueExW(entry, L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(location), &size);
    ::RegCloseKey(entry);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    std::wstring folder(location);
    // Quotes and separators come off the end in any mix, then one leading quote: "C:\Games\" in
    // quotes becomes C:\Games.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/' || folder.back() == L'"')) {
      folder.pop_back();
    }
    if (!folder.empty() && folder.front() == L'"') folder.erase(0, 1);
    if (!folder.empty()) roots.push_back({std::filesystem::path(folder), 0});
  }
  ::RegCloseKey(uninstall);
}

}  // namespace

std::vector<InstallRoot> ProgramInstallLocations::roots() {
  std::vector<InstallRoot> roots;
  const DWORD drives = ::GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    // Bit 0 stands for A, so a mask of binary 1100 yields C and D.
    if ((drives & (1u << letter)) == 0) continue;
    const std::wstring drive = std::wstring(1, static_cast<wchar_t>(L'A' + letter)) + L":\\";
    if (::GetDriveTypeW(drive.c_str()) != DRIVE_FIXED) continue;
    roots.push_back({std::filesystem::path(drive + L"Program Files (x86)"), 1});
    roots.push_back({std::filesystem::path(drive + L"Program Files"), 1});
  }
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    add_install_locations(hive, KEY_WOW64_64KEY, roots);
    add_install_locations(hive, KEY_WOW64_32KEY, roots);
  }
  return roots;
}

}  // namespace tovrin
