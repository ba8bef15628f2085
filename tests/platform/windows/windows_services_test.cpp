// The Windows services against the system's real ones (Wine's in CI): the known
// folder, the credential store and the Run key. What they stored is read back by a
// separate program, win_probe, through the system's own functions.

#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/file_io.hpp"
#include "core/identity.hpp"
#include "platform/windows/credential_errors.hpp"
#include "platform/windows/executable_path.hpp"
#include "platform/windows/known_folder_app_paths.hpp"
#include "platform/windows/run_key_launch_at_login.hpp"
#include "platform/windows/windows_credential_store.hpp"

namespace tovrin {
namespace {

// Runs win_probe (beside this test program) and returns its output, trimmed.
std::string probe(const std::string& arguments) {
  auto self = current_executable_path();
  if (!self) return "probe failed: " + self.error();
  const std::wstring command =
      L"\"" + (self->parent_path() / L"win_probe.exe").native() + L"\" " + file_io::path_from_utf8(arguments).native();
  FILE* pipe = ::_wpopen((L"\"" + command + L"\"").c_str(), L"rb");
  if (!pipe) return "probe failed: no process";
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::_pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (status != 0) return "probe failed: status " + std::to_string(status) + " " + out;
  return out;
}

// Wipes the token's credential and both hives' registration around each test.
class WindowsServices : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean() {
    ::CredDeleteW(L"api-token.com.tovrin.bridge", CRED_TYPE_GENERIC, 0);
    for (const char* hive : {"HKLM", "HKCU"}) {
      probe(std::string("reg-delete ") + hive);
      probe(std::string("approval-delete ") + hive);
    }
  }
};

TEST_F(WindowsServices, SettingsLiveInTheRoamingAppDataFolder) {
  KnownFolderAppPaths paths;
  const auto home = paths.config_home();
  ASSERT_TRUE(home.ok()) << home.error();
  EXPECT_EQ(file_io::path_to_utf8(*home), probe("appdata"));
  const char* appdata = std::getenv("APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(file_io::path_to_utf8(*home), appdata) << "usually what APPDATA names";
  EXPECT_TRUE(file_io::path_to_utf8(*home).ends_with("\\AppData\\Roaming"));
}

TEST_F(WindowsServices, TheTokenIsOneGenericCredentialInUtf16) {
  WindowsCredentialStore store;
  EXPECT_EQ(file_io::path_to_utf8(std::filesystem::path(store.target())), "api-token.com.tovrin.bridge");
  auto absent = store.read();
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_EQ(*absent, std::nullopt);
  EXPECT_TRUE(store.remove().ok()) << "a missing entry counts as deleted";

  // "Tø東😀": Latin, CJK and a character outside the Basic Multilingual Plane.
  const std::string token = "T\xC3\xB8\xE6\x9D\xB1\xF0\x9F\x98\x80";
  ASSERT_TRUE(store.write(token).ok());
  // CRED_TYPE_GENERIC = 1, CRED_PERSIST_ENTERPRISE = 3; the blob is UTF-16LE without
  // a terminator.
  EXPECT_EQ(probe("cred-read"),
            R"({"type":1,"persist":3,"userName":"api-token","blob":"5400f80071673dd800de"})");
  auto read = store.read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, token);

  // The longest token the store takes: 1280 code units, 2560 bytes.
  const std::string longest(1280, 'a');
  ASSERT_TRUE(store.write(longest).ok());
  EXPECT_EQ(*store.read(), longest);

  ASSERT_TRUE(store.write("").ok());
  EXPECT_EQ(*store.read(), std::optional<std::string>(""));

  ASSERT_TRUE(store.remove().ok());
  EXPECT_EQ(probe("cred-read"), "none");
  EXPECT_EQ(*store.read(), std::nullopt);
}

TEST_F(WindowsServices, ABlobThatIsNotUtf16IsRefused) {
  WindowsCredentialStore store;
  // Written by another program: an odd size, and an unpaired surrogate.
  for (const char* blob : {"610062", "6100", "00d86100"}) {
    ASSERT_EQ(probe(std::string("cred-write-blob ") + blob), "");
    const auto read = store.read();
    if (std::string(blob) == "6100") {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(*read, std::optional<std::string>("a"));
      continue;
    }
    ASSERT_FALSE(read.ok()) << blob;
    EXPECT_EQ(read.error(), "Data is not UTF-8 encoded");
  }
}

TEST_F(WindowsServices, StoreFailuresAreNamedAsTheTokenStoreNamesThem) {
  struct Case {
    std::uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {1168, "No matching entry found in secure storage"},
      {1312, "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
      {87, "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
      {1004, "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
      {2202, "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
      {5, "Platform secure storage failure: Windows error code 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(credential_errors::text_for(c.code), c.text);
}

TEST_F(WindowsServices, LaunchAtLoginWritesAQuotedRunValue) {
  const std::filesystem::path exe = L"C:\\Program Files\\Tovrin Bridge\\tovrin-bridge.exe";
  RunKeyLaunchAtLogin launch(exe, {"--hidden"});
  EXPECT_EQ(*launch.is_enabled(), false);
  ASSERT_TRUE(launch.enable().ok());
  EXPECT_EQ(*launch.is_enabled(), true);

  // The machine's hive when this process may write it, else the user's.
  const std::string machine = probe("reg-read HKLM");
  const std::string user = probe("reg-read HKCU");
  const std::string expected = "\"C:\\Program Files\\Tovrin Bridge\\tovrin-bridge.exe\" --hidden";
  EXPECT_TRUE((machine == expected && user == "none") || (machine == "none" && user == expected))
      << machine << " / " << user;

  ASSERT_TRUE(launch.disable().ok());
  EXPECT_EQ(probe("reg-read HKLM"), "none");
  EXPECT_EQ(probe("reg-read HKCU"), "none");
  EXPECT_EQ(*launch.is_enabled(), false);
  EXPECT_TRUE(launch.disable().ok()) << "nothing to remove is no error";
}

TEST_F(WindowsServices, AnUnquotedValueOfAnEarlierVersionCountsAndIsRemoved) {
  RunKeyLaunchAtLogin launch(L"C:\\Games\\Tovrin\\tovrin-bridge.exe", {"--hidden"});
  ASSERT_EQ(probe("reg-write HKCU \"C:\\Games\\Tovrin\\tovrin-bridge.exe --hidden\""), "");
  EXPECT_EQ(*launch.is_enabled(), true);
  ASSERT_TRUE(launch.disable().ok());
  EXPECT_EQ(probe("reg-read HKCU"), "none");
  EXPECT_EQ(*launch.is_enabled(), false);
}

TEST_F(WindowsServices, TheStartUpApprovalListIsHonoured) {
  RunKeyLaunchAtLogin launch(L"C:\\Games\\Tovrin\\tovrin-bridge.exe", {"--hidden"});
  // Without an approval list nothing is approved and nothing is refused.
  ASSERT_TRUE(launch.enable().ok());
  const std::string hive = probe("reg-read HKLM") != "none" ? "HKLM" : "HKCU";
  EXPECT_EQ(probe("approval-read " + hive), "none");

  // The member switches the bridge off in the list of start-up programs (Explorer
  // writes 03 and the time): no longer enabled, though the Run value stays.
  for (const char* off_hive : {"HKLM", "HKCU"}) {
    ASSERT_EQ(probe(std::string("approval-write ") + off_hive + " 030000001122334455667788"), "");
    EXPECT_EQ(*launch.is_enabled(), false) << off_hive;
    EXPECT_NE(probe("reg-read " + hive), "none");
    ASSERT_EQ(probe(std::string("approval-delete ") + off_hive), "");
  }

  // Switched off where the list exists, then enabled again: approved with 02 and
  // eleven zero bytes.
  ASSERT_EQ(probe("approval-write " + hive + " 030000001122334455667788"), "");
  ASSERT_TRUE(launch.enable().ok());
  EXPECT_EQ(probe("approval-read " + hive), "020000000000000000000000");
  EXPECT_EQ(*launch.is_enabled(), true);
}

}  // namespace
}  // namespace tovrin
