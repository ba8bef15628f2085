// The autostart entry, checked with the desktop's own tools: desktop-file-validate
// must accept it, and GLib's launcher must start exactly our executable with
// "--hidden", whatever characters the executable's path holds.

#include "platform/linux/xdg_autostart.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "core/file_io.hpp"
#include "session_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::run;
using testing::write_text;

// The fixture's service and those that tests build for other paths share these arguments, so each
// entry they write should end in --hidden.
const std::vector<std::string> kHidden = {"--hidden"};

// Turns a result of any value type into text, so that one EXPECT_EQ covers both outcomes. An
// unexpected success becomes "<succeeded>", which matches none of the expected messages and shows
// up plainly in the failure.
template <class T>
std::string error_of(const Result<T>& result) {
  return result.ok() ? std::string("<succeeded>") : result.error();
}

// Every test gets its own configuration folder (and home, for the default).
class Autostart : public ::testing::Test {
 protected:
  // Has to name the same folder that config_env puts into XDG_CONFIG_HOME, or the tests would look
  // for the entry where the service does not write it.
  fs::path config() const { return root.path() / "config"; }
  fs::path entry() const { return config() / "autostart" / "com.tovrin.bridge.desktop"; }
  fs::path program() const { return root.path() / "bin" / "tovrin-bridge"; }

  // The program is an empty file with its execute bits set. It has to exist for the links made to
  // it to resolve, and a search through PATH accepts executable files only. Tests that really
  // launch something copy a helper program instead.
  void SetUp() override {
    fs::create_directories(program().parent_path());
    write_text(program(), "");
    fs::permissions(program(), fs::perms::owner_all, fs::perm_options::add);
  }

  // Writes an entry without going through the service, as another program or a user would. It
  // creates the autostart folder itself because enable may not have run yet.
  void write_entry(const std::string& content) {
    fs::create_directories(entry().parent_path());
    write_text(entry(), content);
  }

  // Must stay the first member: members are constructed in the order of declaration, and the
  // initialisers below all build their paths from it. Destruction runs in reverse, so the folder
  // outlives the members that refer to it.
  testing::TempDir root;
  testing::ScopedEnv config_env{"XDG_CONFIG_HOME", (root.path() / "config").string()};
  testing::ScopedEnv home_env{"HOME", (root.path() / "home").string()};
  XdgAutostart autostart{program(), kHidden};
};

// Launches the entry as a desktop session's autostart would, and returns the
// arguments the started program received.
std::vector<std::string> launch_and_collect_argv(const fs::path& entry, const fs::path& dump) {
  // GLib also returns null when it cannot find the program that Exec names, so a badly quoted path
  // can already fail here, before any launch.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  if (!info) {
    ADD_FAILURE() << "GLib does not load " << entry << ":\n" << read_text(entry);
    return {};
  }
  // The started helper inherits this variable and writes its arguments to the file it names. The
  // variable has to stay set until the launch below has happened.
  testing::ScopedEnv out("ARGV_DUMP_OUT", dump.string());
  GPid pid = 0;
  GError* error = nullptr;
  // Captures nothing, so it converts to the plain function pointer GLib expects. The address of
  // pid travels through the data argument instead.
  const auto remember_pid = [](GDesktopAppInfo*, GPid started, gpointer data) { *static_cast<GPid*>(data) = started; };
  // G_SPAWN_DO_NOT_REAP_CHILD keeps the started program a direct child of this process. Without it
  // GLib would reap the child itself and waitpid below would have nothing to wait for.
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager(info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                                                      nullptr, nullptr, remember_pid, &pid, &error);
  // Released before the result is checked, so that the failure path needs no release of its own.
  g_object_unref(info);
  if (!launched) {
    ADD_FAILURE() << "launch failed: " << error->message;
    g_error_free(error);
    return {};
  }
  // Waiting for the helper to exit ensures that the dump is complete before it is read.
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper status " << status;

  std::vector<std::string> argv;
  const std::string bytes = read_text(dump);
  // Each argument ends with a NUL byte, the last one included. For "/x\0--hidden\0", 12 bytes
  // long, the first round takes bytes 0 to 1 and moves start to 3, the second takes bytes 3 to 10
  // and moves start to 12, which ends the loop.
  for (std::size_t start = 0; start < bytes.size();) {
    const auto end = bytes.find('\0', start);
    argv.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return argv;
}

TEST_F(Autostart, EntryValidatesAndStartsExactlyTheExecutableWithHidden) {
  // Folder names a member's installation might have, and some no launcher
  // should trip over.
  const std::vector<std::string> folders = {
      "plain",
      "Program Files",
      "double\"quote",
      "single'quote",
      "dollar$HOME and `tick`",
      "back\\slash\\",
      "semi;colon&amp(paren)#hash|pipe<lt>*?~",
      " leading space",
      "Übergrößen ✓",
  };
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    // The file name holds a space too, so even the "plain" folder gives a path that needs quoting.
    const fs::path exe = root.path() / folder / "tovrin bridge";
    fs::create_directories(exe.parent_path());
    // Copies a real helper to the awkward path, since the launch has to run something that can
    // report its arguments.
    fs::copy_file(ARGV_DUMP_PATH, exe, fs::copy_options::overwrite_existing);

    XdgAutostart service(exe, kHidden);
    const auto enabled = service.enable();
    ASSERT_TRUE(enabled.ok()) << enabled.error();
    const auto is_on = service.is_enabled();
    ASSERT_TRUE(is_on.ok()) << is_on.error();
    EXPECT_TRUE(*is_on);

    const std::string content = read_text(entry());
    EXPECT_TRUE(content.starts_with("[Desktop Entry]\n")) << content;
    // The leading line break makes each key match at the start of a line only. Exec is checked
    // just up to its opening quote, because the rest depends on how the folder's characters are
    // escaped; the launch below proves that part.
    for (const char* line : {"\nType=Application\n", "\nName=Tovrin Bridge\n", "\nExec=\"", "\nTerminal=false\n",
                             "\nX-GNOME-Autostart-enabled=true\n"}) {
      EXPECT_NE(content.find(line), std::string::npos) << "missing " << line << " in\n" << content;
    }

    const auto validated = run({"desktop-file-validate", entry().string()});
    EXPECT_EQ(validated.exit_status, 0) << validated.out << validated.err << content;
    // The validator can print warnings and still exit with 0, so silence is checked separately.
    EXPECT_EQ(validated.out + validated.err, "") << content;

    // Comparing the whole list catches a path split at a space, which would add elements, as well
    // as a character lost or changed by the escaping.
    EXPECT_EQ(launch_and_collect_argv(entry(), root.path() / "argv"),
              (std::vector<std::string>{exe.string(), "--hidden"}))
        << content;
    ASSERT_TRUE(service.disable().ok()) << "the next path's entry would be another program's";
  }
}

// At this point not even the autostart folder exists, so a missing folder has to count as "off"
// just like a missing file.
TEST_F(Autostart, MissingEntryIsOffAndDisablingItIsFine) {
  auto on = autostart.is_enabled();
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_FALSE(*on);
  auto disabled = autostart.disable();
  EXPECT_TRUE(disabled.ok()) << disabled.error();
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Autostart, DisableRemovesTheEntry) {
  ASSERT_TRUE(autostart.enable().ok());
  ASSERT_TRUE(fs::exists(entry()));
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(fs::exists(entry()));
  auto on = autostart.is_enabled();
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_FALSE(*on);
  EXPECT_TRUE(autostart.disable().ok()) << "disabling twice is not an error";
}

TEST_F(Autostart, TheDesktopsOffMarksAreRespectedAndEnableClearsThem) {
  struct Case {
    const char* key;
    bool value;
    bool enabled;
  };
  // Each key appears with both values, which shows that the value decides and not the key's
  // presence: Hidden=false leaves the entry on, Hidden=true turns it off.
  const std::vector<Case> cases = {
      {"Hidden", true, false},
      {"X-GNOME-Autostart-enabled", false, false},
      {"Hidden", false, true},
      {"X-GNOME-Autostart-enabled", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + (c.value ? "true" : "false"));
    // Starts each round from a fresh entry, free of the mark the round before it set.
    ASSERT_TRUE(autostart.enable().ok());
    // As a desktop's start-up settings would edit it.
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr));
    // Overwrites the X-GNOME-Autostart-enabled line that enable has written, but adds Hidden as a
    // new key.
    g_key_file_set_boolean(file, "Desktop Entry", c.key, c.value);
    ASSERT_TRUE(g_key_file_save_to_file(file, entry().c_str(), nullptr));
    g_key_file_free(file);

    auto on = autostart.is_enabled();
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_EQ(*on, c.enabled);

    ASSERT_TRUE(autostart.enable().ok());
    on = autostart.is_enabled();
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_TRUE(*on) << "enable switches the entry back on";
    // The search is case-sensitive, so the --hidden argument on the Exec line does not match; only
    // a leftover Hidden key would.
    EXPECT_EQ(read_text(entry()).find("Hidden"), std::string::npos);
  }
}

TEST_F(Autostart, AnEntryThatStartsAnotherProgramIsLeftAlone) {
  // An absolute path, a bare name, a program of the same file name in another folder, and a shell
  // whose command text mentions our path. What counts is the program the line starts, which in the
  // last case is sh, not any text that follows it.
  const std::vector<std::string> execs = {
      "/usr/bin/true --hidden",
      "true --hidden",
      "\"" + (root.path() / "other dir" / "tovrin-bridge").string() + "\" --hidden",
      "sh -c 'exec " + program().string() + " --hidden'",
  };
  const std::string expected = "Autostart entry " + entry().string() + " starts another program; leaving it alone";
  for (const auto& exec : execs) {
    SCOPED_TRACE(exec);
    const std::string content = "[Desktop Entry]\nType=Application\nName=Something else\nExec=" + exec + "\n";
    write_entry(content);

    auto on = autostart.is_enabled();
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_FALSE(*on) << "another program's entry does not start the bridge";
    EXPECT_EQ(error_of(autostart.enable()), expected);
    EXPECT_EQ(read_text(entry()), content) << "enable must not change the entry";
    EXPECT_EQ(error_of(autostart.disable()), expected);
    EXPECT_EQ(read_text(entry()), content) << "disable must not change the entry";
  }
}

// Ownership is decided by the file that the Exec line leads to, not by how the line is written.
// The successful disable at the end of each round confirms it, since disable refuses an entry that
// starts another program.
TEST_F(Autostart, OurEntryInAnotherSpellingIsStillOurs) {
  const fs::path link = root.path() / "link-to-bridge";
  fs::create_symlink(program(), link);
  fs::create_directories(root.path() / "path-dir");
  fs::create_symlink(program(), root.path() / "path-dir" / "tovrin-bridge-in-path");
  // Puts the folder with the link first in PATH. The link's name differs from the program's, so a
  // match by name alone would not be enough.
  testing::ScopedEnv path("PATH", (root.path() / "path-dir").string() + ":/usr/bin:/bin");

  // The last entry has no --hidden and carries a field code instead, so differing arguments do not
  // make an entry another program's.
  const std::vector<std::string> execs = {
      program().string() + " --hidden",      // unquoted, as an older build wrote it
      "\"" + link.string() + "\" --hidden",  // through a link
      "tovrin-bridge-in-path %U",            // by name, found in PATH
  };
  for (const auto& exec : execs) {
    SCOPED_TRACE(exec);
    write_entry("[Desktop Entry]\nType=Application\nName=Tovrin Bridge\nExec=" + exec + "\n");
    auto on = autostart.is_enabled();
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_TRUE(*on);
    ASSERT_TRUE(autostart.disable().ok());
    EXPECT_FALSE(fs::exists(entry()));
  }
}

TEST_F(Autostart, AnEntryThatStartsNothingIsOffAndMayBeReplaced) {
  // No group at all, no Exec line, a quote that never closes, and an empty file. None of them
  // names a program, so unlike another program's entry they may be overwritten or deleted.
  const std::vector<std::string> contents = {
      "this is not a desktop entry",
      "[Desktop Entry]\nType=Application\nName=Tovrin Bridge\n",
      "[Desktop Entry]\nExec=\"/unterminated\n",
      "",
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    write_entry(content);
    auto on = autostart.is_enabled();
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_FALSE(*on);
    ASSERT_TRUE(autostart.enable().ok());
    on = autostart.is_enabled();
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_TRUE(*on);

    // Puts the broken content back because enable has just replaced it; disable has to be tried on
    // the broken entry itself.
    write_entry(content);
    ASSERT_TRUE(autostart.disable().ok());
    EXPECT_FALSE(fs::exists(entry()));
  }
}

// The fixture builds the service before any round changes the environment, so these checks fail if
// the folder is worked out once and kept.
TEST_F(Autostart, TheFolderComesFromTheEnvironmentAtEachCall) {
  struct Case {
    std::optional<std::string> xdg_config_home;
    fs::path folder;
  };
  // Unset, empty and relative values all fall back to .config in the home folder. The XDG rules
  // count a relative path as invalid, so it must not be resolved against the working directory.
  const std::vector<Case> cases = {
      {(root.path() / "elsewhere").string(), root.path() / "elsewhere" / "autostart"},
      {std::nullopt, root.path() / "home" / ".config" / "autostart"},
      {"", root.path() / "home" / ".config" / "autostart"},
      {"relative/config", root.path() / "home" / ".config" / "autostart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg_config_home.value_or("<unset>"));
    // Overrides the fixture's own setting for this round only.
    testing::ScopedEnv env("XDG_CONFIG_HOME", c.xdg_config_home);
    ASSERT_TRUE(autostart.enable().ok());
    EXPECT_TRUE(fs::exists(c.folder / "com.tovrin.bridge.desktop"));
    auto on = autostart.is_enabled();
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_TRUE(*on);
    ASSERT_TRUE(autostart.disable().ok());
    EXPECT_FALSE(fs::exists(c.folder / "com.tovrin.bridge.desktop"));
  }
}

TEST_F(Autostart, WhatCannotBeWrittenIsReportedAndNothingIsLost) {
  // The autostart folder's place is taken by a file.
  fs::create_directories(config());
  write_text(config() / "autostart", "a file");
  const std::string error = error_of(autostart.enable());
  EXPECT_TRUE(error.starts_with("Could not create " + (config() / "autostart").string() + ": ")) << error;
  // The system's text closes with its number in brackets, as in "Is a directory (os error 21)"
  // below.
  EXPECT_TRUE(error.ends_with(")")) << "the system's error text: " << error;
  EXPECT_EQ(read_text(config() / "autostart"), "a file");
  // Clears the way for the second half: a file here would stop the folders below from being
  // created.
  fs::remove(config() / "autostart");

  // The entry's place is taken by a folder.
  fs::create_directories(entry() / "inside");
  // All three calls are expected to fail on reading the entry, so they give the same message. 21
  // is EISDIR on Linux.
  const std::string cannot_read = "Cannot read " + entry().string() + ": Is a directory (os error 21)";
  EXPECT_EQ(error_of(autostart.is_enabled()), cannot_read);
  EXPECT_EQ(error_of(autostart.enable()), cannot_read);
  EXPECT_EQ(error_of(autostart.disable()), cannot_read);
  // The folder inside shows that neither enable nor disable removed what stood in the entry's
  // place.
  EXPECT_TRUE(fs::exists(entry() / "inside"));
}

TEST_F(Autostart, PercentSignsAreDoubledAsFieldCodeEscapes) {
  // GLib's loader checks the program before it expands "%%", so GLib-based
  // sessions do not start such a path; the entry is still what the Desktop
  // Entry rules ask for, and other launchers read it right.
  const fs::path exe = root.path() / "100%u sure" / "tovrin-bridge";
  // This executable is never created: enable writes the entry without needing the program to
  // exist.
  XdgAutostart service(exe, kHidden);
  ASSERT_TRUE(service.enable().ok());
  const std::string content = read_text(entry());
  // A single "%u" would be a field code standing for a URL, so "100%u sure" has to be written as
  // "100%%u sure".
  EXPECT_NE(content.find("\nExec=\"" + root.path().string() + "/100%%u sure/tovrin-bridge\" --hidden\n"),
            std::string::npos)
      << content;
  const auto validated = run({"desktop-file-validate", entry().string()});
  EXPECT_EQ(validated.exit_status, 0) << validated.out << validated.err;
}

TEST_F(Autostart, PathsNoEntryCanHoldAreRefused) {
  // The byte 0xFF never occurs in UTF-8, and tab and line break are control characters. A raw line
  // break would also end the Exec line in the middle of the path.
  for (const std::string folder : {"bad\xFFname", "tab\there", "line\nbreak"}) {
    SCOPED_TRACE(folder);
    const fs::path exe = root.path() / folder / "tovrin-bridge";
    XdgAutostart service(exe, kHidden);
    EXPECT_EQ(error_of(service.enable()),
              "Cannot start " + exe.string() +
                  " at login: an autostart entry can only name a path of UTF-8 text without control characters");
    EXPECT_FALSE(fs::exists(entry()));
  }
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

// An autostart folder the member cannot search (mode rw-------, say): the entry's
// state cannot be learnt, which is an error to report, never a reason to abort.
// Permission bits do not stop root, so as root the questions are asked as nobody.
TEST_F(Autostart, AnUnsearchableFolderIsAnErrorNotAnAbort) {
  // The entry is the bridge's own, so a refusal below can come only from the folder's permissions
  // and not from the entry's content.
  write_entry("[Desktop Entry]\nType=Application\nName=Tovrin Bridge\nExec=" + program().string() + " --hidden\n");
  // Opens each folder from config up to and including the temporary root to other users, so that
  // the unprivileged child is stopped at the autostart folder and not earlier.
  for (fs::path folder = config(); folder != root.path().parent_path(); folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  // Without the execute bit a folder's names can be listed, but nothing inside it can be opened or
  // examined.
  fs::permissions(entry().parent_path(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const testing::ChildLimits unprivileged{.max_file_size = std::nullopt, .unprivileged = true};
  // Tries out the drop of rights first. If the child does not send back "dropped", root's rights
  // would let every question succeed, so the test is skipped.
  if (::geteuid() == 0 && testing::run_in_child([] { return std::string("dropped"); }, unprivileged) != "dropped") {
    GTEST_SKIP() << "cannot drop root's rights here, and root searches any folder";
  }
  const std::string refused = "Cannot read " + entry().string() + ": " + file_io::os_error_text(EACCES);

  // Asks each question in a child process, so this process keeps its own rights for the clean-up.
  // The answer comes back as text, which is why error_of is applied inside the child.
  const auto answers = [&](auto question) {
    return testing::run_in_child([&] { return error_of(question()); }, unprivileged);
  };
  EXPECT_EQ(answers([&] { return autostart.is_enabled(); }), refused);
  EXPECT_EQ(answers([&] { return autostart.enable(); }), refused);
  EXPECT_EQ(answers([&] { return autostart.disable(); }), refused);
  // The owner needs the execute bit back before the entry can be looked up here, and before the
  // temporary folder's content can be removed.
  fs::permissions(entry().parent_path(), fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(entry())) << "the entry is left as it was";
}

}  // namespace
}  // namespace tovrin
