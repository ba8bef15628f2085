// The page view against stand-ins for the WebView2 runtime: building the view tries
// again after growing pauses until it works, navigates only once the command script
// is registered, ends only for a missing runtime, and brings the page back after the
// failures the runtime reports.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/page_view.hpp"
#include "platform/windows/shell/webview2_loader.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "run_loop_until.hpp"
#include "webview_stand_ins.hpp"

namespace tovrin::windows_shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::wstring kPage = L"app://main/index.html";
const std::wstring kDataFolder = L"C:\\users\\quellmoor\\AppData\\Local\\com.tovrin.bridge\\WebView2";
const HRESULT kMissingRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// What a runtime in the middle of an update answers.
const HRESULT kBusy = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);

class PageViewTest : public ::testing::Test {
 public:
  PageViewTest()
      : window_(::CreateWindowExW(0, L"STATIC", L"Tovrin Bridge", WS_OVERLAPPEDWINDOW, 0, 0, 480, 660, nullptr, nullptr,
                                  nullptr, nullptr)) {
    auto timer = std::make_unique<stand_in::Timer>();
    timer_ = timer.get();
    PageViewEvents events;
    events.page_failed = [this](ViewFailure how) { reported.push_back(how); };
    events.cannot_start = [this](const std::string& text) { cannot_start = text; };
    page_.emplace(
        window_, [](std::string_view) { return std::string(R"({"ok":true})"); }, loop, std::move(events),
        std::move(timer));
  }
  ~PageViewTest() override {
    page_->stop_commands();
    page_.reset();
    ::DestroyWindow(window_);
  }

  // Every step of the build answered with success.
  void build_succeeds() {
    factory.finish_environment(S_OK, &environment);
    environment.finish_controller(S_OK, &controller);
    view.finish_script_registration(S_OK);
  }

  Win32EventLoop loop;
  stand_in::Factory factory;
  stand_in::Environment environment;
  stand_in::View view;
  stand_in::Controller controller{view};
  std::vector<ViewFailure> reported;
  std::optional<std::string> cannot_start;

  HWND window_;
  stand_in::Timer* timer_ = nullptr;
  std::optional<PageView> page_;
};

TEST_F(PageViewTest, NavigatesOnlyOnceTheCommandScriptIsRegistered) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  EXPECT_EQ(factory.data_folders, std::vector<std::wstring>{kDataFolder});
  factory.finish_environment(S_OK, &environment);
  environment.finish_controller(S_OK, &controller);
  EXPECT_EQ(view.scripts.size(), 1u);
  EXPECT_TRUE(view.navigations.empty());
  view.finish_script_registration(S_OK);
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
  EXPECT_TRUE(timer_->delays.empty());
}

TEST_F(PageViewTest, AnEnvironmentThatFailsTwiceIsTriedAgainAndThePageComesUp) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(kBusy, nullptr);
  ASSERT_TRUE(timer_->pending);
  EXPECT_EQ(factory.requests, 1);
  timer_->fire();
  EXPECT_EQ(factory.requests, 2);
  factory.finish_environment(E_FAIL, nullptr);
  timer_->fire();
  EXPECT_EQ(factory.requests, 3);
  build_succeeds();

  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
  EXPECT_EQ(timer_->delays, (std::vector<milliseconds>{seconds(2), seconds(5)}));
  EXPECT_FALSE(timer_->pending);
  EXPECT_FALSE(cannot_start);
}

// Each step of the build can fail passingly; the try is given up whole (a controller
// already made is closed) and the next one starts from a new environment.
TEST_F(PageViewTest, AFailureAtAnyStepIsTriedAgainFromTheStart) {
  const struct {
    const char* name;
    void (*fail)(PageViewTest&);
    int controllers_closed;
  } cases[] = {
      {"environment refused", [](PageViewTest&) {}, 0},
      {"environment failed", [](PageViewTest& test) { test.factory.finish_environment(kBusy, nullptr); }, 0},
      {"controller failed",
       [](PageViewTest& test) {
         test.factory.finish_environment(S_OK, &test.environment);
         test.environment.finish_controller(E_ABORT, nullptr);
       },
       0},
      {"script refused",
       [](PageViewTest& test) {
         test.factory.finish_environment(S_OK, &test.environment);
         test.environment.finish_controller(S_OK, &test.controller);
         test.view.finish_script_registration(E_FAIL);
       },
       1},
  };
  int closed_before = 0;
  for (const auto& [name, fail, controllers_closed] : cases) {
    const int requests_before = factory.requests;
    if (requests_before == 0) {
      factory.refuse_next = E_ACCESSDENIED;  // the first case: refused at once
      ASSERT_TRUE(page_->start(factory, kDataFolder)) << name;
    } else {
      timer_->fire();
    }
    fail(*this);
    EXPECT_TRUE(timer_->pending) << name;
    EXPECT_TRUE(view.navigations.empty()) << name;
    EXPECT_EQ(controller.closed - closed_before, controllers_closed) << name;
    closed_before = controller.closed;
  }
  timer_->fire();
  build_succeeds();
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
  EXPECT_FALSE(cannot_start);
}

TEST_F(PageViewTest, AnswersToAGivenUpTryAreIgnored) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(S_OK, &environment);
  auto late_controller = environment.controller_created;
  environment.finish_controller(E_FAIL, nullptr);
  timer_->fire();
  // The first try's controller arrives after all: nothing is built from it.
  late_controller->Invoke(S_OK, &controller);
  EXPECT_TRUE(view.scripts.empty());
  build_succeeds();
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
}

TEST_F(PageViewTest, AMissingRuntimeEndsTheStartAtOnce) {
  factory.refuse_next = kMissingRuntime;
  auto started = page_->start(factory, kDataFolder);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), kMissingRuntimeText);
  EXPECT_FALSE(timer_->pending);
}

TEST_F(PageViewTest, ARuntimeFoundMissingOnALaterTryIsReportedAndNotTriedAgain) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(kBusy, nullptr);
  timer_->fire();
  factory.finish_environment(kMissingRuntime, nullptr);
  EXPECT_EQ(cannot_start, std::string(kMissingRuntimeText));
  EXPECT_FALSE(timer_->pending);
}

TEST_F(PageViewTest, ShowingTheWindowWhileWaitingTriesAtOnce) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(kBusy, nullptr);
  page_->shown(false);
  EXPECT_EQ(factory.requests, 1);
  page_->shown(true);
  EXPECT_EQ(factory.requests, 2);
  EXPECT_FALSE(timer_->pending);
  build_succeeds();
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
}

TEST_F(PageViewTest, AFailedRenderProcessIsReportedAndThePageLoadedAgainInTheSameView) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  ASSERT_TRUE(run_loop_until(loop, [this] { return !reported.empty(); }));
  EXPECT_EQ(reported, std::vector<ViewFailure>{ViewFailure::PageProcess});

  page_->reload();
  EXPECT_EQ(view.navigations, (std::vector<std::wstring>{kPage, kPage}));
  EXPECT_EQ(controller.closed, 0);
  EXPECT_EQ(factory.requests, 1);
}

TEST_F(PageViewTest, AFailedBrowserProcessIsReportedAsTheEngines) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(run_loop_until(loop, [this] { return !reported.empty(); }));
  EXPECT_EQ(reported, std::vector<ViewFailure>{ViewFailure::BrowserProcess});
}

}  // namespace
}  // namespace tovrin::windows_shell
