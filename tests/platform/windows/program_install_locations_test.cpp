// The add-on's files found below Program Files and the install folders that
// uninstall entries name, in the Wine prefix's own drive C: and registry.

#include "platform/windows/program_install_locations.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_io.hpp"
#include "core/saved_variables_finder.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// The test creates this key under HKEY_CURRENT_USER and TearDown deletes it, so both must use the
// same path or the entry outlives the test.
constexpr const wchar_t* kUninstallEntry =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TovrinTestLanterncall";

// The folder passed as game is the one directly above WTF, which the test expects back as
// game_folder. The temporary stream closes at the end of its statement, so the file is complete
// before any search.
void add_file(const fs::path& game, const std::wstring& account) {
  const fs::path folder = game / L"WTF" / L"Account" / account / L"SavedVariables";
  fs::create_directories(folder);
  std::ofstream(folder / L"Quellmoor.lua") << "QuellmoorDB = {}\n";
}

class ProgramInstallLocationsTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too. The error_code overloads keep a folder that was never made
  // from throwing, and only Embervault goes, not Program Files itself.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(program_files / L"Embervault", ec);
    fs::remove_all(elsewhere, ec);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallEntry);
  }

  const fs::path program_files = L"C:\\Program Files (x86)";
  const fs::path elsewhere = L"C:\\Tovrin Test Games \u00c6rth";
};

TEST_F(ProgramInstallLocationsTest, FindsTheAddonBelowProgramFilesAndUninstallEntries) {
  // The edition folder sits between the game and WTF, so this result carries _current_;
  // Lanterncall has none and is listed with "-".
  add_file(program_files / L"Embervault" / L"_current_", L"ORLIN");
  const fs::path lanterncall = elsewhere / L"Lanterncall";
  add_file(lanterncall, L"MAREVA");
  HKEY entry = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallEntry, 0, nullptr, 0, KEY_WRITE, nullptr, &entry, nullptr),
            ERROR_SUCCESS);
  // The value ends in a backslash, yet the expected game_folder has none.
  const std::wstring value = lanterncall.native() + L"\\";
  ::RegSetValueExW(entry, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(entry);

  ProgramInstallLocations locations;
  const auto roots = locations.roots();
  const auto found = find_saved_variables_files(roots, std::chrono::steady_clock::now() + std::chrono::seconds(30));

  // Sorted, so the order in which the roots are searched does not matter.
  std::vector<std::string> seen;
  for (const auto& f : found) seen.push_back(f.account + " " + (f.edition ? *f.edition : "-") + " " + f.game_folder);
  std::sort(seen.begin(), seen.end());
  std::string listed;
  for (const auto& root : roots)
    listed += file_io::path_to_utf8(root.path) + " (" + std::to_string(root.install_depth) + ")\n";
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "MAREVA - C:\\Tovrin Test Games \xC3\x86rth\\Lanterncall",
                      "ORLIN _current_ C:\\Program Files (x86)\\Embervault\\_current_",
                  }))
      << listed;
}

}  // namespace
}  // namespace tovrin
