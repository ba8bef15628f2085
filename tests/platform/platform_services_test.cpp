// The factory hands out the real services, or stand-ins that touch nothing.

#include "platform/platform_services.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/desktop_exec.hpp"
#include "platform/linux/executable_path.hpp"
#include "session_support.hpp"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::run;

// The program prints the bare secret, so the tests below compare its output with the token as it
// stands, and read exit status 1 as no matching item.
const std::vector<std::string> kLookup = {"secret-tool", "lookup", "service", "com.tovrin.bridge", "user", "api-token"};

TEST(ExecutablePath, IsThisTestProgram) {
  const auto path = current_executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "platform_tests");
  EXPECT_TRUE(fs::is_regular_file(*path));
}

class Factory : public ::testing::Test {
 protected:
  testing::TempDir root;
  // Declared after root, whose path it needs; members are destroyed in reverse, so the variable is
  // restored before the folder is deleted.
  testing::ScopedEnv config{"XDG_CONFIG_HOME", root.path().string()};
  fs::path entry() const { return root.path() / "autostart" / "com.tovrin.bridge.desktop"; }
};

TEST_F(Factory, RealServicesUseTheKeyringAndAnAutostartEntryForThisExecutable) {
  auto services = make_platform_services(false);
  ASSERT_TRUE(services.ok()) << services.error();
  auto home = services->app_paths->config_home();
  ASSERT_TRUE(home.ok()) << home.error();
  EXPECT_EQ(*home, root.path());

  ASSERT_TRUE(services->credentials->write("factory-token").ok());
  EXPECT_EQ(run(kLookup).out, "factory-token");
  ASSERT_TRUE(services->credentials->remove().ok());
  EXPECT_EQ(run(kLookup).exit_status, 1);

  ASSERT_TRUE(services->launch_at_login->enable().ok());
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  ASSERT_NE(exec, nullptr);
  const std::string line = exec;
  g_free(exec);
  g_key_file_free(file);
  EXPECT_EQ(desktop_exec::program_of(line), current_executable_path()->string());
  // The text opens with the closing quote of the program path, so this also checks that the path
  // is quoted: "/x/platform_tests" --hidden passes, /x/platform_tests --hidden does not.
  EXPECT_TRUE(line.ends_with("\" --hidden")) << line;
  ASSERT_TRUE(services->launch_at_login->disable().ok());
}

TEST_F(Factory, InMemoryServicesTouchNeitherKeyringNorAutostart) {
  auto services = make_platform_services(true);
  ASSERT_TRUE(services.ok()) << services.error();
  ASSERT_TRUE(services->credentials->write("memory-token").ok());
  // Relies on the keyring holding no such item beforehand; one left by an earlier test would fail
  // here although nothing was written.
  EXPECT_EQ(run(kLookup).exit_status, 1) << "nothing may reach the keyring";
  ASSERT_TRUE(services->launch_at_login->enable().ok());
  auto on = services->launch_at_login->is_enabled();
  ASSERT_TRUE(on.ok());
  EXPECT_TRUE(*on);
  // The service has just reported itself enabled, so that state must come from somewhere other
  // than the entry file.
  EXPECT_FALSE(fs::exists(entry()));
}

}  // namespace
}  // namespace tovrin
