/*
 * Keeps one desktop entry file as the sole record of launch at login; no enabled flag is held in
 * memory. is_enabled, enable and disable each resolve the entry's path and have inspect classify
 * what is on disk, and that class decides what follows: a plain answer, a freshly rendered file
 * put in place, or a removal. An error from the path or from inspect ends the operation before
 * anything on disk changes.
 */
#include "platform/linux/xdg_autostart.hpp"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "platform/linux/desktop_exec.hpp"
#include "platform/linux/glib_handles.hpp"

namespace tovrin {
namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

// A boolean key that is present and well-formed, else nullopt.
std::optional<bool> boolean_key(GKeyFile* file, const char* key) {
  glib::ErrorSlot err;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, err.out());
  if (err) return std::nullopt;
  return value != FALSE;
}

std::string entry_file_name() { return std::string(identity::kAppId) + ".desktop"; }

}  // namespace

XdgAutostart::XdgAutostart(std::filesystem::path executable, std::vector<std::string> arguments)
    : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

Result<std::filesystem::path> XdgAutostart::entry_path() {
  auto config = paths_.config_home();
  if (!config) return std::move(config).take_error();
  return *config / "autostart" / entry_file_name();
}

// Compares the paths as text first, so the entry still counts as ours when the executable is no
// longer on disk, where equivalent cannot confirm it. equivalent then catches other spellings and
// links that lead to the same file.
bool XdgAutostart::starts_us(const std::string& program) const {
  std::filesystem::path path = program;
  if (!path.is_absolute()) {
    // Launchers look a bare name up in PATH.
    glib::Chars found(g_find_program_in_path(program.c_str()));
    if (!found) return false;
    path = found.get();
  }
  if (path == executable_) return true;
  std::error_code ec;
  return std::filesystem::equivalent(path, executable_, ec) && !ec;
}

Result<XdgAutostart::Entry> XdgAutostart::inspect(const std::filesystem::path& path) {
  auto bytes = file_io::read_file(path);
  if (!bytes) {
    // The non-throwing form: a folder that cannot be searched is an error to report,
    // not an exception that would end start-up or every status question.
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link is not taken for a missing entry
    // but reported as an error.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
      return Entry::missing;
    }
    return Error{"Cannot read " + path.string() + ": " + bytes.error()};
  }

  glib::KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), bytes->data(), bytes->size(), G_KEY_FILE_NONE, nullptr)) {
    return Entry::unusable;
  }
  glib::Chars exec(g_key_file_get_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr));
  if (!exec) return Entry::unusable;
  const auto program = desktop_exec::program_of(exec.get());
  if (!program) return Entry::unusable;
  // Decided before the on and off marks are read, so another program's entry is foreign even when
  // it is switched off.
  if (!starts_us(*program)) return Entry::foreign;

  // A mark that is absent or malformed counts as not switching the entry off: with neither key the
  // result is ours_on, with Hidden=true it is ours_off whatever the other key says.
  const bool hidden = boolean_key(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN).value_or(false);
  const bool gnome_on = boolean_key(file.get(), "X-GNOME-Autostart-enabled").value_or(true);
  return hidden || !gnome_on ? Entry::ours_off : Entry::ours_on;
}

Result<std::string> XdgAutostart::render() const {
  const std::string program = executable_.string();
  // Desktop entries are UTF-8 and their string values may not hold control
  // characters, escaped or not; launchers reject such an entry.
  const bool control = std::any_of(program.begin(), program.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  if (control || !g_utf8_validate(program.data(), static_cast<gssize>(program.size()), nullptr)) {
    return Error{"Cannot start " + program +
                 " at login: an autostart entry can only name a path of UTF-8 text without control characters"};
  }
  glib::KeyFile file(g_key_file_new());
  const std::string name(identity::kProductName);
  const std::string exec = desktop_exec::command_line(program, arguments_);
  // set_string applies the string-value escapes (backslashes doubled, line breaks).
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, name.c_str());
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_COMMENT,
                        "Uploads the guild add-on's data to the guild website in the background");
  // The escapes added here are undone by g_key_file_get_string in inspect, so program_of sees the
  // same text that command_line produced.
  g_key_file_set_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
  g_key_file_set_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  // Together with leaving Hidden out, this makes inspect classify the new entry as ours_on, even
  // if the replaced one had been switched off.
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  glib::Chars data(g_key_file_to_data(file.get(), &length, nullptr));
  return std::string(data.get(), length);
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  auto entry = inspect(*path);
  if (!entry) return std::move(entry).take_error();
  // Missing, unusable, switched off and foreign entries all read as false; only a failure to find
  // or read the entry is an error.
  return *entry == Entry::ours_on;
}

Result<void> XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  auto entry = inspect(*path);
  if (!entry) return std::move(entry).take_error();
  // Only a foreign entry stops the write. One that is unusable or switched off is replaced, and so
  // is one already on, which renews its arguments.
  if (*entry == Entry::foreign) {
    return Error{"Autostart entry " + path->string() + " starts another program; leaving it alone"};
  }

  auto content = render();
  if (!content) return std::move(content).take_error();
  const auto folder = path->parent_path();
  if (auto made = file_io::create_directories(folder); !made) {
    return Error{"Could not create " + folder.string() + ": " + made.error()};
  }
  if (auto written = file_io::replace_file(*path, *content); !written) {
    return Error{"Could not write " + path->string() + ": " + written.error()};
  }
  return {};
}

Result<void> XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  auto entry = inspect(*path);
  if (!entry) return std::move(entry).take_error();
  // Nothing to remove is success. Past the foreign check, an unusable or switched-off entry is
  // deleted just like an enabled one.
  if (*entry == Entry::missing) return {};
  if (*entry == Entry::foreign) {
    return Error{"Autostart entry " + path->string() + " starts another program; leaving it alone"};
  }
  if (std::remove(path->c_str()) != 0) {
    // Saved at once, since building the message could change errno. ENOENT means the entry
    // vanished after inspect saw it, which is the state wanted.
    const int code = errno;
    if (code != ENOENT) return Error{"Could not remove " + path->string() + ": " + file_io::os_error_text(code)};
  }
  return {};
}

}  // namespace tovrin
