// The add-on's files found inside the prefixes of Wine, Lutris, Bottles and Steam's
// Proton, in a throw-away home folder.

#include "platform/linux/wine_install_locations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/saved_variables_finder.hpp"
#include "session_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// Builds the folder layout the search looks for, WTF/Account/<account>/SavedVariables, below any
// game folder. The account name doubles as a label: each call in the test uses a different one, so
// a result can be traced to the prefix it came from.
void add_file(const fs::path& game, const std::string& account, const std::string& name = "Quellmoor.lua") {
  const fs::path folder = game / "WTF" / "Account" / account / "SavedVariables";
  fs::create_directories(folder);
  testing::write_text(folder / name, "QuellmoorDB = {}\n");
}

TEST(WineInstallLocations, FindsTheAddonInEveryKindOfPrefix) {
  testing::TempDir home;
  const fs::path h = home.path();
  const testing::ScopedEnv home_env("HOME", h.string());
  // With this variable unset, the Bottles and Steam folders are expected in .local/share below the
  // throw-away home, whatever the machine running the test has set.
  const testing::ScopedEnv data_env("XDG_DATA_HOME", std::nullopt);
  // Points away from .wine on purpose: the prefix named here is searched in addition to the
  // default one, not in its place.
  const testing::ScopedEnv prefix_env("WINEPREFIX", (h / "prefixes" / "own").string());

  // Plain Wine, $WINEPREFIX, Lutris and Bottles.
  add_file(h / ".wine" / "drive_c" / "Program Files (x86)" / "Embervault", "WINEPLAIN");
  // A subfolder such as _current_ is reported as the edition and also stays part of the game
  // folder's path.
  add_file(h / "prefixes" / "own" / "drive_c" / "Games" / "Embervault" / "_current_", "WINEPREFIXED");
  add_file(h / "Games" / "embervault" / "drive_c" / "Program Files" / "Embervault" / "_heritage_", "LUTRIS");
  add_file(h / ".local" / "share" / "bottles" / "bottles" / "Guild" / "drive_c" / "users" / "orlin" / "Desktop" /
               "Embervault",
           "BOTTLES");
  // Proton, in a second Steam library that Steam's own list names.
  const fs::path library = h / "disks" / "Steam Library";
  fs::create_directories(h / ".local" / "share" / "Steam" / "steamapps");
  // Entry "0" is Steam's own folder and "1" the second library. Nothing else in this home names
  // the disks folder, so the PROTON result proves that the list was read.
  testing::write_text(h / ".local" / "share" / "Steam" / "steamapps" / "libraryfolders.vdf",
                      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + (h / ".local/share/Steam").string() +
                          "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() + "\"\n\t}\n}\n");
  add_file(library / "steamapps" / "compatdata" / "2400100" / "pfx" / "drive_c" / "Program Files (x86)" / "Embervault" /
               "_current_",
           "PROTON");
  // Not found: another add-on's file, and a game folder too deep below a prefix.
  add_file(h / ".wine" / "drive_c" / "Program Files" / "Lanterncall", "OTHER", "Otheraddon.lua");
  // Studio/Lanterncall/Edition lies three folders below Program Files, one more than
  // Embervault/_heritage_, which is found. The file has the right name, so its place is what must
  // keep it out.
  add_file(h / ".wine" / "drive_c" / "Program Files" / "Studio" / "Lanterncall" / "Edition", "DEEP");

  WineInstallLocations locations;
  const auto found =
      find_saved_variables_files(locations.roots(), std::chrono::steady_clock::now() + std::chrono::seconds(30));

  // Each result becomes one line, "account edition folder", with "-" for no edition. Folders are
  // made relative to the home because its own path is temporary.
  std::vector<std::string> seen;
  for (const auto& f : found) {
    seen.push_back(f.account + " " + (f.edition ? *f.edition : "-") + " " +
                   fs::path(f.game_folder).lexically_relative(h).string());
  }
  // Sorting by line makes the comparison independent of the order in which prefixes are searched.
  std::sort(seen.begin(), seen.end());
  // Comparing the whole list also proves that OTHER and DEEP are absent and that no installation
  // is reported twice.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "BOTTLES - .local/share/bottles/bottles/Guild/drive_c/users/orlin/Desktop/Embervault",
                      "LUTRIS _heritage_ Games/embervault/drive_c/Program Files/Embervault/_heritage_",
                      "PROTON _current_ disks/Steam Library/steamapps/compatdata/2400100/pfx/drive_c/Program Files "
                      "(x86)/Embervault/_current_",
                      "WINEPLAIN - .wine/drive_c/Program Files (x86)/Embervault",
                      "WINEPREFIXED _current_ prefixes/own/drive_c/Games/Embervault/_current_",
                  }));
}

TEST(WineInstallLocations, ReadsTheLibraryPathsOfSteamsList) {
  // Entry "0" has an empty label, which must not be taken for a path. In entry "1" each \" is
  // unescaped to a plain quote. The path of entry "2" has no closing quote and is dropped without
  // losing the two before it.
  const auto folders = steam_library_folders(
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/orlin/.local/share/Steam\"\n"
      "\t\t\"label\"\t\t\"\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/mnt/games/Steam \\\"Two\\\"\"\n\t}\n"
      "\t\"2\"\n\t{\n\t\t\"path\"\t\t\"/broken\n}\n");
  EXPECT_EQ(folders, (std::vector<fs::path>{"/home/orlin/.local/share/Steam", "/mnt/games/Steam \"Two\""}));
  EXPECT_TRUE(steam_library_folders("").empty());
}

}  // namespace
}  // namespace tovrin
