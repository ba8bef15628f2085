// The system's file dialog (Wine's in CI), answered from a second thread as a member
// would: cancelled, or a file typed into its name box and opened.

#include "platform/windows/shell/file_open_dialog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/file_io.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
  wchar_t name[32] = {};
  ::GetClassNameW(window, name, 32);
  if (std::wstring(name) == L"#32770" && ::IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The dialog that thread shows, once it is on the screen.
HWND wait_for_dialog(DWORD thread) {
  for (int i = 0; i < 400; ++i) {
    HWND dialog = nullptr;
    ::EnumThreadWindows(thread, find_dialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog != nullptr) return dialog;
    std::this_thread::sleep_for(25ms);
  }
  return nullptr;
}

// Presses one of the dialog's buttons as a click would.
void press(HWND dialog, int button) {
  HWND control = ::GetDlgItem(dialog, button);
  ASSERT_NE(control, nullptr) << "no button " << button;
  ::PostMessageW(control, BM_CLICK, 0, 0);
}

BOOL CALLBACK find_edit(HWND child, LPARAM found) {
  wchar_t name[32] = {};
  ::GetClassNameW(child, name, 32);
  if (std::wstring(name) == L"Edit" && ::IsWindowVisible(child)) {
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
  }
  return TRUE;
}

// Answers the dialog from another thread while this one runs it.
Result<std::optional<std::string>> run_dialog(const std::string& start_folder, std::function<void(HWND)> answer) {
  std::atomic<bool> seen{false};
  const DWORD dialog_thread = ::GetCurrentThreadId();
  std::thread member([&] {
    HWND dialog = wait_for_dialog(dialog_thread);
    seen = dialog != nullptr;
    if (dialog != nullptr) answer(dialog);
  });
  auto chosen = windows_shell::choose_lua_file(nullptr, start_folder);
  member.join();
  EXPECT_TRUE(seen) << "the dialog never appeared";
  return chosen;
}

class FileOpenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / L"tovrin-dialog" / L"SavedVariables Ærth";
    fs::create_directories(folder);
    std::ofstream(folder / L"Quellmoor.lua") << "QuellmoorDB = {}\n";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder.parent_path(), ec);
  }
  fs::path folder;
};

TEST_F(FileOpenDialogTest, CancelledGivesNothing) {
  auto chosen = run_dialog(file_io::path_to_utf8(folder), [](HWND dialog) { press(dialog, IDCANCEL); });
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_FALSE(chosen->has_value());
}

TEST_F(FileOpenDialogTest, AChosenFileGivesItsPath) {
  const fs::path file = folder / L"Quellmoor.lua";
  auto chosen = run_dialog(file_io::path_to_utf8(folder), [&file](HWND dialog) {
    HWND edit = nullptr;
    ::EnumChildWindows(dialog, find_edit, reinterpret_cast<LPARAM>(&edit));
    ASSERT_NE(edit, nullptr) << "no name box";
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()));
    press(dialog, IDOK);
  });
  ASSERT_TRUE(chosen) << chosen.error();
  ASSERT_TRUE(chosen->has_value());
  EXPECT_TRUE(fs::equivalent(file_io::path_from_utf8(**chosen), file)) << **chosen;
}

}  // namespace
}  // namespace tovrin
