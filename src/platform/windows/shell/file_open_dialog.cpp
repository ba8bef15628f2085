/*
 * Runs the system's file dialog from creation to the chosen path, which it returns as UTF-8. A
 * failure in creating or showing the dialog, or in reading its choice, ends the call with an error
 * naming the step, while cancelling is a success without a value.
 */
#include "platform/windows/shell/file_open_dialog.hpp"

#include <shlobj.h>
#include <shobjidl.h>

#include "core/file_io.hpp"
#include "platform/windows/shell/com_apartment.hpp"
#include "platform/windows/shell/com_ptr.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

Error dialog_error(const char* step, HRESULT result) {
  return Error{std::string("The file dialog failed (") + step +
               "): " + file_io::os_error_text(static_cast<int>(static_cast<unsigned long>(result)))};
}

}  // namespace

Result<std::optional<std::string>> choose_lua_file(HWND owner, const std::string& start_folder) {
  // Declared before every COM pointer in this function, so it is destroyed after them: they must
  // be released while COM is still running.
  const ComApartment com;
  if (!com.running()) return dialog_error("COM", com.result());

  ComPtr<IFileOpenDialog> dialog;
  HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                      reinterpret_cast<void**>(dialog.put()));
  if (FAILED(result)) return dialog_error("create", result);

  const COMDLG_FILTERSPEC lua_files{L"Lua files (*.lua)", L"*.lua"};
  dialog->SetFileTypes(1, &lua_files);
  dialog->SetTitle(L"Choose the SavedVariables file");
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the options just read, so the dialog's defaults remain. FOS_FORCEFILESYSTEM limits
  // the choice to items with a file system path, which SIGDN_FILESYSPATH needs below;
  // FOS_NOCHANGEDIR keeps browsing from changing the process's current directory.
  dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
  if (!start_folder.empty()) {
    // A folder that does not exist (any more) leaves the dialog its own choice.
    ComPtr<IShellItem> folder;
    const std::wstring wide_folder = wide_text::from_utf8(start_folder);
    if (SUCCEEDED(::SHCreateItemFromParsingName(wide_folder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(folder.put())))) {
      dialog->SetFolder(folder.get());
    }
  }

  result = dialog->Show(owner);
  // Cancelling arrives as a failure code too, so it must be told apart before the general check.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>{};
  if (FAILED(result)) return dialog_error("show", result);

  ComPtr<IShellItem> chosen;
  result = dialog->GetResult(chosen.put());
  if (FAILED(result)) return dialog_error("result", result);
  PWSTR wide_path = nullptr;
  result = chosen->GetDisplayName(SIGDN_FILESYSPATH, &wide_path);
  if (FAILED(result)) return dialog_error("path", result);
  // Converted before the shell's buffer is freed; the result is checked only afterwards, so both
  // outcomes free it.
  auto path = wide_text::to_utf8(wide_path);
  ::CoTaskMemFree(wide_path);
  if (!path) return Error{"The chosen file's path is not valid Unicode."};
  return std::optional<std::string>{std::move(*path)};
}

}  // namespace tovrin::windows_shell
