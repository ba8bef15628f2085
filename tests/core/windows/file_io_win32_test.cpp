// The core's file operations on Windows, against the system's own behaviour (Wine's
// in CI): its texts, its file times, wide paths, and whole-or-nothing replaces.

#include "core/file_io.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "../test_support.hpp"
#include "win32_test_support.hpp"

namespace tovrin::file_io {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::system_text;
using testing::TempDir;
using testing::write_bytes;

// Folder and file names beyond ASCII: Latin letters and CJK.
constexpr std::string_view kWideFolder = "\xC3\x86rth \xC3\xBC \xE6\x9D\xB1\xE4\xBA\xAC";
// The same folder name in UTF-16, spelled out by hand, so the expected value never comes from the
// conversion being tested.
constexpr std::wstring_view kWideFolderNative = L"\u00C6rth \u00FC \u6771\u4EAC";

// Counts direct children only, so a temporary file left beside the target shows up as one entry
// too many.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(Win32Files, ErrorTextsAreTheSystemsOwnWithoutTrailingWhiteSpace) {
  for (const DWORD code : std::initializer_list<DWORD>{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                                                       ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buffer, hence the cast of a pointer to a pointer and the LocalFree below. Inserts are
    // ignored because no arguments are passed for placeholders such as %1.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    ASSERT_GT(length, 0u) << code;
    // Copied before the system's buffer is freed; length does not count the terminating NUL.
    std::wstring said(buffer, length);
    ::LocalFree(buffer);
    while (!said.empty() && (said.back() == L'\r' || said.back() == L'\n' || said.back() == L' ')) said.pop_back();
    // For ERROR_FILE_NOT_FOUND this is the trimmed system text followed by " (os error 2)".
    const std::string expected = path_to_utf8(fs::path(said)) + " (os error " + std::to_string(code) + ")";
    EXPECT_EQ(os_error_text(static_cast<int>(code)), expected);
  }
  // A code the system has no text for still names its number.
  EXPECT_EQ(os_error_text(0x7654321), "Unknown error (os error 124076833)");
}

TEST(Win32Files, PathsConvertBetweenUtf8AndUtf16WithoutACodePage) {
  const fs::path path = path_from_utf8(std::string("C:\\Games\\") + std::string(kWideFolder) + "\\a.lua");
  EXPECT_EQ(path.native(), L"C:\\Games\\" + std::wstring(kWideFolderNative) + L"\\a.lua");
  EXPECT_EQ(path_to_utf8(path), std::string("C:\\Games\\") + std::string(kWideFolder) + "\\a.lua");
  // A character outside the 16-bit range: its four UTF-8 bytes become a surrogate pair in UTF-16
  // and must come back as the same four bytes.
  EXPECT_EQ(path_to_utf8(path_from_utf8("\\\\server\\share\\\xF0\x9F\x98\x80.lua")),
            "\\\\server\\share\\\xF0\x9F\x98\x80.lua");
}

TEST(Win32Files, WidePathsWorkInEveryOperation) {
  TempDir dir;
  // "ber" is a literal of its own because b and e are hex digits: joined on, they would be read as
  // part of the \xBC escape.
  const fs::path folder = dir.path() / path_from_utf8(std::string(kWideFolder) + "\\\xC3\xBC" + "ber");
  // Both levels are missing at this point. The qualified name keeps argument-dependent lookup from
  // also finding the std::filesystem function of the same name.
  ASSERT_TRUE(file_io::create_directories(folder).ok());
  EXPECT_TRUE(file_io::is_directory(folder));
  const fs::path file = folder / path_from_utf8("Quellm\xC3\xB6\xC3\xB6r.lua");
  ASSERT_TRUE(replace_file(file, "x = 1\n").ok());

  // The name on disk is the wide one, not a code-page rendering of it.
  EXPECT_TRUE(fs::exists(dir.path() / kWideFolderNative / L"\u00FCber" / L"Quellm\u00F6\u00F6r.lua"));
  auto read = read_file(file);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "x = 1\n");
  auto info = stat_file(file);
  ASSERT_TRUE(info.ok()) << info.error();
  // Five characters and one LF make 6 bytes; a text-mode write would turn the LF into CR LF and
  // give 7.
  EXPECT_EQ(info->stamp.size, 6u);
  EXPECT_EQ(entries_in(folder), 1u);
}

TEST(Win32Files, LastWriteTimeBecomesUnixSecondsRoundedDown) {
  TempDir dir;
  const auto file = dir / "times.lua";
  write_bytes(file, "abc");
  struct Case {
    std::int64_t ticks;
    std::uint64_t seconds;
  };
  // A tick is 100 ns, so 10,000,000 make a second. The first case lies one tick short of the next
  // second and must still give 1,650,000,000. The seconds are unsigned, so times before 1970 are
  // expected as 0 rather than wrapping to a huge number.
  const Case cases[] = {
      {testing::ticks_of_unix_seconds(1'650'000'000) + 9'999'999, 1'650'000'000},  // rounded down
      {testing::kTicksAtUnixEpoch, 0},
      {testing::kTicksAtUnixEpoch - 1, 0},                 // just before 1970
      {testing::ticks_of_unix_seconds(-86'400 * 365), 0},  // 1969
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(testing::set_last_write_ticks(file, c.ticks));
    const auto info = stat_file(file);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->modified_unix_seconds, c.seconds) << c.ticks;
    // The stamp keeps the raw ticks, so it still tells apart times that share a second or that lie
    // before 1970.
    EXPECT_EQ(info->stamp.modified_ticks, c.ticks);
    EXPECT_EQ(info->stamp.size, 3u);
  }
  // The stamp tells a rewrite apart even when the size stays.
  const auto before = stat_file(file);
  // "xyz" is as long as "abc", so only the time can differ. The last case left the file dated
  // 1969, so the new write time cannot match it by chance.
  ASSERT_TRUE(replace_file(file, "xyz").ok());
  const auto after = stat_file(file);
  ASSERT_TRUE(before.ok() && after.ok());
  EXPECT_NE(before->stamp, after->stamp);
}

TEST(Win32Files, MissingFilesAndFoldersGiveTheSystemsCodes) {
  TempDir dir;
  struct Case {
    fs::path path;
    DWORD code;
  };
  // Windows tells a missing last name from a missing folder on the way to it, and both codes must
  // come through unchanged.
  const Case cases[] = {
      {dir / "missing.lua", ERROR_FILE_NOT_FOUND},
      {dir / "no" / "such" / "folder.lua", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    const auto info = stat_file(c.path);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), system_text(c.code));
    const auto read = read_file(c.path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), system_text(c.code));
  }
}

TEST(Win32Files, OnlyDiskFilesAreReadAndNothingBlocks) {
  TempDir dir;
  // A folder is described by the system, as opening it for reading fails.
  const DWORD folder_code = testing::open_error(dir.path(), GENERIC_READ);
  // If the open succeeded there would be no failure text to compare with, so the test stops here.
  ASSERT_NE(folder_code, static_cast<DWORD>(ERROR_SUCCESS));
  const auto folder = read_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), system_text(folder_code));
  EXPECT_TRUE(stat_file(dir.path()).ok()) << "a folder has attributes";

  // A named pipe with nobody writing, the console and the null device would block a
  // read or give endless or empty data: each is refused before reading.
  const std::wstring pipe_name = L"\\\\.\\pipe\\tovrin-test-" + std::to_wstring(::GetCurrentProcessId());
  // The server end stays open through the loop, so the name can be opened, but nothing is ever
  // written to it. In PIPE_WAIT mode a client's read would wait for bytes that never come.
  HANDLE pipe =
      ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // Where the process has no console, CONIN$ does not even open: the system says why.
  struct Case {
    fs::path device;
    // True demands the refusal by file type; false also accepts the system's own error from a
    // failed open.
    bool opens;
  };
  const Case cases[] = {{pipe_name, true}, {L"NUL", true}, {L"\\\\.\\NUL", true}, {L"CONIN$", false}};
  for (const auto& c : cases) {
    // Runs on a thread of its own so that a blocked read shows up as a timeout. A deferred launch
    // would not do: wait_for would then return at once with deferred, not ready.
    auto reading = std::async(std::launch::async, [&] { return read_file(c.device); });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(60)), std::future_status::ready) << path_to_utf8(c.device);
    const auto read = reading.get();
    ASSERT_FALSE(read.ok()) << path_to_utf8(c.device);
    // rfind with position 0 is a prefix test. A device that did open must give the full refusal
    // text, whatever its opens flag says.
    if (c.opens || read.error().rfind("Not a regular file", 0) == 0) {
      EXPECT_EQ(read.error(), "Not a regular file (a pipe, a console or a device)") << path_to_utf8(c.device);
    } else {
      EXPECT_EQ(read.error(), system_text(testing::open_error(c.device, GENERIC_READ)));
    }
  }
  ::CloseHandle(pipe);
}

TEST(Win32Files, APathWithANulCharacterIsRefused) {
  TempDir dir;
  write_bytes(dir / "plain.lua", "x");
  // The explicit length 5 keeps the NUL and ".bak"; without it the string would end before its
  // first character. A system call reads the path only up to the NUL, so an unchecked path would
  // reach the existing plain.lua.
  const fs::path with_nul = path_from_utf8(path_to_utf8(dir / "plain.lua") + std::string("\0.bak", 5));
  EXPECT_EQ(stat_file(with_nul).error(), kNulInPath);
  EXPECT_EQ(read_file(with_nul).error(), kNulInPath);
  EXPECT_EQ(replace_file(with_nul, "y").error(), kNulInPath);
  EXPECT_EQ(file_io::create_directories(with_nul).error(), kNulInPath);
  // The result is a plain bool, so the refusal can only show as false.
  EXPECT_FALSE(file_io::is_directory(with_nul));
  // Shows that the refused replace did not touch the file named by the part before the NUL.
  EXPECT_EQ(read_bytes(dir / "plain.lua"), "x");
}

TEST(Win32Files, ReplaceCreatesOrReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto file = dir / "WebSyncBridgeData.lua";
  ASSERT_TRUE(replace_file(file, "first\n").ok());
  EXPECT_EQ(read_bytes(file), "first\n");
  // 3 << 20 is 3,145,728 bytes, a large step up from the six bytes of "first\n".
  const std::string large(3 << 20, 'q');
  ASSERT_TRUE(replace_file(file, large).ok());
  EXPECT_EQ(read_bytes(file), large);
  // Going from 3 MiB to nothing shows that no tail of the longer content survives.
  ASSERT_TRUE(replace_file(file, "").ok());
  EXPECT_EQ(read_bytes(file), "");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(Win32Files, AFailedReplaceLeavesTheOldFileWhole) {
  TempDir dir;
  const auto file = dir / "settings.json";
  write_bytes(file, "old");

  // Read-only: refused as Windows refuses a write to it, before anything is written.
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  auto replaced = replace_file(file, "new");
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), system_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read_bytes(file), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
  // Cleared so that the next refusal can only come from the open handle, not from the attribute.
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));

  // Held open by a program that lets nobody else write (the game, an editor).
  HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle shares reading only, so opening the file for writing or deleting is a sharing
  // violation. It is closed before the checks, so a failing ASSERT cannot return with it still
  // open.
  replaced = replace_file(file, "new");
  ::CloseHandle(held);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), system_text(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(read_bytes(file), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);

  // A folder in the file's place, and a missing folder.
  fs::create_directory(dir / "folder.lua");
  EXPECT_FALSE(replace_file(dir / "folder.lua", "new").ok());
  EXPECT_TRUE(fs::is_directory(dir / "folder.lua"));
  // Replacing a file does not create its missing parent folder.
  EXPECT_EQ(replace_file(dir / "none" / "x.lua", "new").error(), system_text(ERROR_PATH_NOT_FOUND));
  // The two entries are settings.json and folder.lua; neither failed replace added anything.
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

// Stranded temporary files beside the target: one a writer still holds open (Windows
// lets nobody else open it) is kept however old it looks, as is a link of a
// temporary's name, which is never followed; the write goes on either way.
TEST(Win32Files, ReplaceKeepsTemporariesStillHeldAndLinks) {
  TempDir dir;
  const auto file = dir / "WebSyncBridgeData.lua";
  write_bytes(file, "old");
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::int64_t two_minutes_ago =
      ((static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - 2 * 60 * 10'000'000LL;

  const auto held_name = dir / ".WebSyncBridgeData.lua.h1e2l3d4x5.tmp";
  const auto stale = dir / ".WebSyncBridgeData.lua.s1t2a3l4e5.tmp";
  const auto pointed_at = dir / "pointed-at.lua";
  const auto link = dir / ".WebSyncBridgeData.lua.l1i2n3k4s5.tmp";
  for (const auto& path : {held_name, stale, pointed_at}) {
    write_bytes(path, "stranded");
    ASSERT_TRUE(testing::set_last_write_ticks(path, two_minutes_ago)) << path;
  }
  // Wine 8 makes a link that its own folder listing leaves out.
  const bool linked = ::CreateSymbolicLinkW(link.c_str(), pointed_at.c_str(), 0) != 0 &&
                      (::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const std::size_t entries_before = entries_in(dir.path());
  HANDLE held = ::CreateFileW(held_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const auto replaced = replace_file(file, "new");
  ::CloseHandle(held);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(read_bytes(file), "new");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(read_bytes(held_name), "stranded");
  EXPECT_EQ(read_bytes(pointed_at), "stranded");
  if (linked) {
    EXPECT_TRUE(::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << "the link stays";
  }
  EXPECT_EQ(entries_in(dir.path()), entries_before - 1) << "only the stale one went, and no temporary was left";
}

TEST(Win32Files, ReplaceWritesThroughSymbolicLinks) {
  TempDir dir;
  const auto target = dir / "real.lua";
  const auto link = dir / "link.lua";
  write_bytes(target, "old");
  // Creating links can need a privilege that an ordinary account lacks, so a failure here skips
  // the test instead of failing it.
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0)) {
    GTEST_SKIP() << "this system makes no symbolic links here: " << system_text(::GetLastError());
  }
  // Wine 8 also makes links it cannot resolve itself.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  // GetFileAttributesW describes the link itself, not its target, so a real link carries the
  // reparse point flag.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system's symbolic links are not reparse points it resolves";
  }
  // A replace that moved the new file onto the link's own name would destroy the link and leave
  // "old" in real.lua; the next two checks rule out both.
  ASSERT_TRUE(replace_file(link, "new").ok());
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_TRUE(::GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << "the link stays a link";

  // A dangling link: its target is created.
  const auto dangling = dir / "dangling.lua";
  const auto absent = dir / "created.lua";
  // The target need not exist when a link is made. Links are known to work here, so a failure now
  // is an error, not a skip.
  ASSERT_TRUE(::CreateSymbolicLinkW(dangling.c_str(), absent.c_str(), 0));
  ASSERT_TRUE(replace_file(dangling, "made").ok());
  EXPECT_EQ(read_bytes(absent), "made");
  EXPECT_TRUE(::GetFileAttributesW(dangling.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(Win32Files, CreateDirectoriesMakesEveryMissingFolder) {
  TempDir dir;
  const auto deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(file_io::create_directories(deep).ok());
  EXPECT_TRUE(file_io::is_directory(deep));
  EXPECT_TRUE(file_io::create_directories(deep).ok()) << "an existing folder is fine";
  write_bytes(dir / "file", "");
  EXPECT_FALSE(file_io::create_directories(dir / "file").ok());
  // A file in the middle of the path cannot hold a folder, so this must fail just as a file in the
  // last place does.
  EXPECT_FALSE(file_io::create_directories(dir / "file" / "below").ok());
  EXPECT_FALSE(file_io::is_directory(dir / "file"));
}

}  // namespace
}  // namespace tovrin::file_io
