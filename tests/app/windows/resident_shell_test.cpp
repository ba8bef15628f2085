// The resident bridge's shell over the Windows desktop and a real page host process:
// the stand-in page host (pipe_channel_peer.exe) is started, released, brought back and
// killed as the bridge's logic asks, and its death reaches the bridge as the page's
// process ending.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/page/page_commands.hpp"
#include "app/resident/resident_shell.hpp"
#include "app/shell/shell.hpp"
#include "core/win32_handle.hpp"
#include "platform/windows/shell/channel_child.hpp"
#include "platform/windows/shell/page_host_child.hpp"
#include "platform/windows/shell/resident_desktop.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "run_loop_until.hpp"

namespace tovrin::windows_shell {
namespace {

// This far exceeds the ten seconds run_loop_until allows by default, since the tests wait for real
// processes to start and end. It only bounds a failing run: a wait returns as soon as its
// condition holds.
constexpr auto kLimit = std::chrono::seconds(120);

// Built beside this test.
std::filesystem::path stand_in_page_host() {
  wchar_t own[MAX_PATH];
  // The returned length leaves out the terminating null, so the string built from it holds exactly
  // the path.
  const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return std::filesystem::path(std::wstring(own, length)).parent_path() / L"pipe_channel_peer.exe";
}

bool has_ended(DWORD pid) {
  // A process that can't be opened counts as ended, because its number stops naming it once it is
  // gone and its last handle is closed. The wait has a zero timeout, so this only polls and can
  // serve as a condition for run_until.
  const Win32Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process.valid() || ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

class ResidentShellTest : public ::testing::Test {
 public:
  ResidentShellTest() {
    hooks.command_handler = [](std::string_view) { return std::string(R"({"ok":true,"value":null})"); };
    hooks.page_failed = [this](const app::PageFailure&) { ++failures; };
  }
  // Stopping here, before any member is destroyed, means the command handler can't run against
  // hooks that are already gone.
  ~ResidentShellTest() override { commands.stop(); }

  // A failed ASSERT_TRUE leaves only this function, so the test itself goes on to its next line
  // after a timeout.
  void run_until(const std::function<bool()>& done) { ASSERT_TRUE(run_loop_until(loop, done, kLimit)); }

  // The order of these members matters: the loop is built first because commands and desktop take
  // it, and the shell last because it takes the others. They are destroyed in reverse.
  Win32EventLoop loop;
  app::ShellHooks hooks;
  int failures = 0;
  // The handler is looked up at each call, so it may be set in the constructor's body, after this
  // member is built.
  app::PageCommands commands{[this](std::string_view message) { return hooks.command_handler(message); }, loop};
  std::ostringstream diagnostics;
  WindowsDesktop desktop{loop, stand_in_page_host()};
  app::ResidentShell shell{desktop, commands, hooks, diagnostics};
  DWORD page_host_pid() const { return static_cast<DWORD>(shell.page_host_process_id()); }
};

TEST_F(ResidentShellTest, ThePageLetGoEndsItsPageHostAndComesBackInANewOne) {
  shell.restore_page();
  ASSERT_TRUE(shell.page_host_running());
  EXPECT_TRUE(shell.page_loaded());
  const DWORD first = page_host_pid();

  shell.release_page();
  EXPECT_FALSE(shell.page_loaded());
  EXPECT_FALSE(shell.page_host_running());
  // The shell already says no page host is running, but the process itself ends later, so the loop
  // has to turn until it does.
  run_until([first] { return has_ended(first); });
  EXPECT_EQ(failures, 0) << "a page host asked to end is no failure";
  EXPECT_EQ(diagnostics.str(), "");

  shell.tell_page_sync_now();  // with no page host: nothing to tell, and nothing breaks
  shell.restore_page();
  ASSERT_TRUE(shell.page_host_running());
  EXPECT_NE(page_host_pid(), first);
}

TEST_F(ResidentShellTest, APageHostThatDiesIsThePagesProcessEndingAndIsStartedAgain) {
  shell.restore_page();
  ASSERT_TRUE(shell.page_host_running());
  const DWORD first = page_host_pid();
  const Win32Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, first));
  ASSERT_TRUE(process.valid());
  // The status given here becomes the process's exit code. 0xC0000005 is the code of an access
  // violation, so this end reads as a crash.
  ASSERT_TRUE(::TerminateProcess(process.get(), 0xC0000005));
  run_until([this] { return failures > 0; });
  EXPECT_EQ(failures, 1);
  // The failure count and the diagnostics are awaited separately, so the test doesn't need both to
  // arrive in the same turn of the loop.
  run_until([this] { return diagnostics.str().find("The page host ended") != std::string::npos; });
  EXPECT_EQ(diagnostics.str(), "The page host ended: it crashed with exception 0xC0000005.\n");
  EXPECT_TRUE(shell.page_loaded()) << "still wanted: the recovery policy brings it back";

  // The fixture's page_failed hook only counts, so the test itself has to ask for the recovery.
  shell.recover_page();
  ASSERT_TRUE(shell.page_host_running());
  EXPECT_NE(page_host_pid(), first);
}

TEST_F(ResidentShellTest, ExitingEndsThePageHostFirst) {
  shell.restore_page();
  ASSERT_TRUE(shell.page_host_running());
  const DWORD pid = page_host_pid();
  // The exit is posted, so it is asked for from inside the loop that run_loop starts next.
  loop.post([this] { shell.request_exit(7); });
  desktop.run_loop();
  EXPECT_EQ(shell.exit_status(), 7);
  // There is no waiting here: the process must already be gone when run_loop returns.
  EXPECT_TRUE(has_ended(pid));
  EXPECT_EQ(failures, 0);
}

TEST(PageHostExitStatus, ReadsAsWhatEndedIt) {
  const struct {
    DWORD status;
    bool killed_by_bridge;
    const char* text;
  } cases[] = {
      {0, false, "it exited with status 0"},
      {1, false, "it exited with status 1"},
      {ChannelChild::kKilledExitCode, true, "it was killed"},
      // The same status from a page host that ended itself, or one another program ended.
      {ChannelChild::kKilledExitCode, false, "it exited with status 1067"},
      {9, false, "it exited with status 9"},
      {0xC0000005, false, "it crashed with exception 0xC0000005"},
      {0xC00000FD, false, "it crashed with exception 0xC00000FD"},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_status_text(c.status, c.killed_by_bridge), c.text) << c.status;
}

}  // namespace
}  // namespace tovrin::windows_shell
