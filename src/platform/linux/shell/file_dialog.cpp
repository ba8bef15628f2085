/*
 * Runs a modal chooser limited to *.lua files and returns the picked path; cancelling yields an
 * empty optional, not an error.
 */
#include "platform/linux/shell/file_dialog.hpp"

#include "platform/linux/glib_handles.hpp"

namespace tovrin::linux_shell {

Result<std::optional<std::string>> choose_lua_file(GtkMainWindow& window, const std::string& start_folder) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Choose the SavedVariables file", window.gtk_window(),
                                                             GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Only local files can be picked, as the result is read back as a filename rather than a URI.
  gtk_file_chooser_set_local_only(chooser, TRUE);

  GtkFileFilter* lua = gtk_file_filter_new();
  gtk_file_filter_set_name(lua, "Lua files (*.lua)");
  gtk_file_filter_add_pattern(lua, "*.lua");
  gtk_file_chooser_add_filter(chooser, lua);  // the chooser takes the filter
  if (!start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, start_folder.c_str());

  std::optional<std::string> chosen;
  // Blocks here in a nested main loop, so other sources on the loop can still run before the user
  // answers.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    glib::Chars path(gtk_file_chooser_get_filename(chooser));
    if (path) chosen = std::string(path.get());
  }
  g_object_unref(dialog);
  return chosen;
}

}  // namespace tovrin::linux_shell
