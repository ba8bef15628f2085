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
#include "platform/windows/registry_values.hpp"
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
  EXPECT_EQ(probe("cred-read"), R"({"type":1,"persist":3,"userName":"api-token","blob":"5400f80071673dd800de"})");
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

// The machine's hive as an ordinary user meets it: every change refused. Wine lets
// its one user write everywhere, so this stand-in plays the refusal.
class MachineHiveRefused final : public RegistryValues {
 public:
  LSTATUS read(HKEY hive, const std::wstring& key, const std::wstring& name, std::vector<BYTE>& data) override {
    return system_registry_values().read(hive, key, name, data);
  }
  LSTATUS write(HKEY hive, const std::wstring& key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data,
                bool create_key) override {
    if (hive == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
    return system_registry_values().write(hive, key, name, type, data, create_key);
  }
  LSTATUS remove(HKEY hive, const std::wstring& key, const std::wstring& name) override {
    if (hive == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
    return system_registry_values().remove(hive, key, name);
  }
};

// One command-line argument holding the text as it is, quotation marks included, in
// the way the C runtime splits a command line.
std::string argument(const std::string& text) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, '\\');
  return out + "\"";
}

const std::string kOurValue =
    "\"C:\\Users\\Orlen\\AppData\\Local\\Programs\\Tovrin Bridge\\tovrin-bridge.exe\" --hidden";
const std::filesystem::path kOurExecutable =
    L"C:\\Users\\Orlen\\AppData\\Local\\Programs\\Tovrin Bridge\\tovrin-bridge.exe";

TEST_F(WindowsServices, LaunchAtLoginWritesAQuotedRunValueForThisUserOnly) {
  // Even where the machine's hive may be written (Wine's user may), the bridge,
  // installed for one user, starts for that user alone.
  RunKeyLaunchAtLogin launch(kOurExecutable, {"--hidden"});
  EXPECT_EQ(*launch.is_enabled(), false);
  ASSERT_TRUE(launch.enable().ok());
  EXPECT_EQ(*launch.is_enabled(), true);
  EXPECT_EQ(probe("reg-read HKLM"), "none");
  EXPECT_EQ(probe("reg-read HKCU"), kOurValue);

  ASSERT_TRUE(launch.disable().ok());
  EXPECT_EQ(probe("reg-read HKLM"), "none");
  EXPECT_EQ(probe("reg-read HKCU"), "none");
  EXPECT_EQ(*launch.is_enabled(), false);
  EXPECT_TRUE(launch.disable().ok()) << "nothing to remove is no error";
}

TEST_F(WindowsServices, AValueOfAnotherCopyOrAnEarlierVersionCountsAndEnablingRewritesIt) {
  struct Case {
    const char* hive;
    const char* value;
  };
  const Case cases[] = {
      {"HKCU", "\"C:\\Games\\Tovrin\\tovrin-bridge.exe\" --hidden"},
      {"HKCU", "C:\\Games\\Tovrin\\tovrin-bridge.exe --hidden"},
      {"HKCU", "C:\\Users\\Orlen\\AppData\\Local\\Programs\\Tovrin Bridge\\tovrin-bridge.exe --hidden"},
      {"HKLM", "\"C:\\Program Files\\Tovrin Bridge\\tovrin-bridge.exe\" --hidden"},
      {"HKLM", "C:\\Games\\Tovrin\\tovrin-bridge.exe --hidden"},
  };
  MachineHiveRefused registry;
  RunKeyLaunchAtLogin launch(kOurExecutable, {"--hidden"}, registry);
  for (const auto& c : cases) {
    clean();
    ASSERT_EQ(probe(std::string("reg-write ") + c.hive + " " + argument(c.value)), "") << c.value;
    EXPECT_EQ(*launch.is_enabled(), true) << c.hive << " " << c.value;

    ASSERT_TRUE(launch.enable().ok()) << c.value;
    EXPECT_EQ(probe("reg-read HKCU"), kOurValue) << c.value;
    // The machine's value is another user's business, or an administrator's.
    if (std::string(c.hive) == "HKLM") {
      EXPECT_EQ(probe("reg-read HKLM"), c.value);
    }
  }
}

TEST_F(WindowsServices, AMachineValueThatCannotBeRemovedMakesDisablingFailWithTheSystemsText) {
  MachineHiveRefused registry;
  RunKeyLaunchAtLogin launch(kOurExecutable, {"--hidden"}, registry);
  ASSERT_EQ(probe("reg-write HKLM " + argument("\"C:\\Program Files\\Tovrin Bridge\\tovrin-bridge.exe\" --hidden")),
            "");
  ASSERT_TRUE(launch.enable().ok()) << "enabling never needs the machine's hive";

  const auto disabled = launch.disable();
  ASSERT_FALSE(disabled.ok());
  EXPECT_EQ(disabled.error(), file_io::os_error_text(ERROR_ACCESS_DENIED));
  EXPECT_EQ(probe("reg-read HKCU"), "none") << "the user's own value goes all the same";
  EXPECT_NE(probe("reg-read HKLM"), "none");
  EXPECT_EQ(*launch.is_enabled(), true) << "the machine's value still starts a bridge";

  // With nothing in the machine's hive, nothing is refused.
  probe("reg-delete HKLM");
  EXPECT_TRUE(launch.disable().ok());
}

TEST_F(WindowsServices, EachHivesApprovalListSpeaksForItsOwnValue) {
  struct Case {
    const char* value_hive;
    const char* off_hive;
    bool enabled;
  };
  const Case cases[] = {
      {"HKCU", "HKCU", false},
      {"HKCU", "HKLM", true},
      {"HKLM", "HKLM", false},
      {"HKLM", "HKCU", true},
  };
  RunKeyLaunchAtLogin launch(kOurExecutable, {"--hidden"});
  for (const auto& c : cases) {
    clean();
    ASSERT_EQ(probe(std::string("reg-write ") + c.value_hive + " " + argument("x --hidden")), "");
    // The member switches the bridge off in the list of start-up programs (Explorer
    // writes 03 and the time): the Run value stays.
    ASSERT_EQ(probe(std::string("approval-write ") + c.off_hive + " 030000001122334455667788"), "");
    EXPECT_EQ(*launch.is_enabled(), c.enabled) << c.value_hive << " off in " << c.off_hive;
    EXPECT_NE(probe(std::string("reg-read ") + c.value_hive), "none");
  }
}

TEST_F(WindowsServices, EnablingApprovesTheValueWhereTheListExists) {
  RunKeyLaunchAtLogin launch(kOurExecutable, {"--hidden"});
  // Without an approval list nothing is approved and nothing is refused.
  ASSERT_TRUE(launch.enable().ok());
  EXPECT_EQ(probe("approval-read HKCU"), "none");

  // Switched off, then enabled again: approved with 02 and eleven zero bytes.
  ASSERT_EQ(probe("approval-write HKCU 030000001122334455667788"), "");
  EXPECT_EQ(*launch.is_enabled(), false);
  ASSERT_TRUE(launch.enable().ok());
  EXPECT_EQ(probe("approval-read HKCU"), "020000000000000000000000");
  EXPECT_EQ(*launch.is_enabled(), true);
}

}  // namespace
}  // namespace tovrin
