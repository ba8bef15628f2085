// The page view against stand-ins for the WebView2 runtime: building the view tries
// again after growing pauses until it works, navigates only once the command script
// is registered, ends for a missing or changed runtime, brings the page back after
// the failures the runtime reports, keeps a page that stopped answering for a while,
// tells how each load of the page ended, and answers permission requests and context
// menus itself.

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

// The tests use this both as the address the view must navigate to and as the source of messages
// the page sends.
const std::wstring kPage = L"app://main/index.html";
const std::wstring kDataFolder = L"C:\\users\\quellmoor\\AppData\\Local\\com.tovrin.bridge\\WebView2";
// This code ends the start for good, at once or on a later try, while kBusy and E_FAIL are tried
// again.
const HRESULT kMissingRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// What a runtime in the middle of an update answers.
const HRESULT kBusy = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);

class PageViewTest : public ::testing::Test {
 public:
  PageViewTest()
      : window_(::CreateWindowExW(0, L"STATIC", L"Tovrin Bridge", WS_OVERLAPPEDWINDOW, 0, 0, 480, 660, nullptr, nullptr,
                                  nullptr, nullptr)) {
    // The view takes ownership of the timers below, so their raw pointers are taken first. Moving
    // a unique_ptr leaves the object where it is, and the pointers stay good for as long as the
    // view keeps its timers.
    PageViewTimers timers{std::make_unique<stand_in::Timer>(), std::make_unique<stand_in::Timer>(),
                          std::make_unique<stand_in::Timer>()};
    timer_ = static_cast<stand_in::Timer*>(timers.retry.get());
    countdown_ = static_cast<stand_in::Timer*>(timers.unresponsive.get());
    quiet_ = static_cast<stand_in::Timer*>(timers.unresponsive_quiet.get());
    PageViewEvents events;
    events.page_failed = [this](ViewFailure how) { reported.push_back(how); };
    events.cannot_start = [this](const std::string& text) { cannot_start = text; };
    events.page_loaded = [this](const std::optional<std::string>& failure) { loads.push_back(failure); };
    // Each command gets this one fixed reply, which the test of the unresponsive page looks for in
    // what was posted.
    page_.emplace(
        window_, [](std::string_view) { return std::string(R"({"ok":true})"); }, loop, std::move(events),
        std::move(timers));
  }
  // The destructor's body runs before any member is destroyed, so the view has to be reset here by
  // hand; otherwise it would outlive the window it was built on.
  ~PageViewTest() override {
    page_->stop_commands();
    page_.reset();
    ::DestroyWindow(window_);
  }

  // Every step of the build answered with success.
  void build_succeeds() {
    // The order is fixed: each answer makes the view ask for the next thing, so there is no
    // controller request to finish before the environment has arrived. It serves a first build and
    // a later try alike.
    factory.finish_environment(S_OK, &environment);
    environment.finish_controller(S_OK, &controller);
    view.finish_script_registration(S_OK);
  }

  Win32EventLoop loop;
  stand_in::Factory factory;
  stand_in::Environment environment;
  stand_in::View view;
  // Refers to view, which therefore has to be declared before it.
  stand_in::Controller controller{view};
  // Failures reach this list through the event loop, so tests run the loop until it is filled
  // before they compare it.
  std::vector<ViewFailure> reported;
  std::optional<std::string> cannot_start;
  // One entry for each load that was told: empty for a page that loaded, a text with the reason
  // for one that did not.
  std::vector<std::optional<std::string>> loads;

  HWND window_;
  stand_in::Timer* timer_ = nullptr;
  stand_in::Timer* countdown_ = nullptr;
  stand_in::Timer* quiet_ = nullptr;
  std::optional<PageView> page_;
};

TEST_F(PageViewTest, NavigatesOnlyOnceTheCommandScriptIsRegistered) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  EXPECT_EQ(factory.data_folders, std::vector<std::wstring>{kDataFolder});
  factory.finish_environment(S_OK, &environment);
  environment.finish_controller(S_OK, &controller);
  // The controller alone brings the script's registration and no navigation; a page loaded earlier
  // could run without the command script.
  EXPECT_EQ(view.scripts.size(), 1u);
  EXPECT_TRUE(view.navigations.empty());
  view.finish_script_registration(S_OK);
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
  // A build without a failure never starts the retry timer.
  EXPECT_TRUE(timer_->delays.empty());
}

// Two failures give pauses of 2 and then 5 seconds, and the third try is answered with success.
// Two is the most this test can use, as a third refused environment in a row ends the page host.
TEST_F(PageViewTest, AnEnvironmentThatFailsTwiceIsTriedAgainAndThePageComesUp) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(kBusy, nullptr);
  ASSERT_TRUE(timer_->pending);
  // The failure itself only starts the timer; the next request is made when the timer fires.
  EXPECT_EQ(factory.requests, 1);
  timer_->fire();
  EXPECT_EQ(factory.requests, 2);
  factory.finish_environment(E_FAIL, nullptr);
  timer_->fire();
  EXPECT_EQ(factory.requests, 3);
  // Each refusal is told as a page that did not load, for the bridge's sync log.
  ASSERT_EQ(loads.size(), 2u);
  for (const auto& load : loads) {
    ASSERT_TRUE(load.has_value());
    EXPECT_TRUE(load->starts_with("cannot start the web view: ")) << *load;
  }
  build_succeeds();

  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
  // The list holds each delay the timer was ever started with, so it also shows that the
  // successful third try started no further pause.
  EXPECT_EQ(timer_->delays, (std::vector<milliseconds>{seconds(2), seconds(5)}));
  EXPECT_FALSE(timer_->pending);
  EXPECT_FALSE(cannot_start);
}

// Each step of the build can fail passingly; the try is given up whole (a controller
// already made is closed) and the next one starts from a new environment.
TEST_F(PageViewTest, AFailureAtAnyStepIsTriedAgainFromTheStart) {
  // The order of the cases matters. The first two are environment failures, and a third in a row
  // would end the page host; the controller case comes next, and its working environment starts
  // that count again.
  const struct {
    const char* name;
    void (*fail)(PageViewTest&);
    // How many controllers this case alone must close: only the last one gets as far as having a
    // controller.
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
  // controller.closed is a running total over all cases, so each case is judged by the difference
  // from the total before it. The script case, for example, has to move it from 0 to 1.
  int closed_before = 0;
  for (const auto& [name, fail, controllers_closed] : cases) {
    // No request yet marks the first case, which goes through start. Each later case begins by
    // firing the retry timer that the failure before it left pending.
    const int requests_before = factory.requests;
    if (requests_before == 0) {
      factory.refuse_next = E_ACCESSDENIED;  // the first case: refused at once
      ASSERT_TRUE(page_->start(factory, kDataFolder)) << name;
    } else {
      timer_->fire();
    }
    // Does nothing for the first case, whose refusal already happened inside start.
    fail(*this);
    EXPECT_TRUE(timer_->pending) << name;
    EXPECT_TRUE(view.navigations.empty()) << name;
    EXPECT_EQ(controller.closed - closed_before, controllers_closed) << name;
    closed_before = controller.closed;
  }
  // The retry left by the script case; after four failed tries this fifth one is allowed to
  // succeed.
  timer_->fire();
  build_succeeds();
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
  EXPECT_FALSE(cannot_start);
}

TEST_F(PageViewTest, AnswersToAGivenUpTryAreIgnored) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(S_OK, &environment);
  // Keeps the first try's completion handler, so that it can still be called after that try has
  // failed and a second one has begun.
  auto late_controller = environment.controller_created;
  environment.finish_controller(E_FAIL, nullptr);
  timer_->fire();
  // The first try's controller arrives after all: nothing is built from it.
  late_controller->Invoke(S_OK, &controller);
  // A controller that was accepted would have been given the command script at once, so no script
  // means the late answer was dropped.
  EXPECT_TRUE(view.scripts.empty());
  build_succeeds();
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
}

TEST_F(PageViewTest, AMissingRuntimeEndsTheStartAtOnce) {
  factory.refuse_next = kMissingRuntime;
  // The refusal comes while start is still running, so it is returned as start's error and no
  // retry is planned.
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
  // Here start has long returned success, so the same text can only reach the bridge through the
  // cannot_start event.
  EXPECT_EQ(cannot_start, std::string(kMissingRuntimeText));
  EXPECT_FALSE(timer_->pending);
}

TEST_F(PageViewTest, ShowingTheWindowWhileWaitingTriesAtOnce) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(kBusy, nullptr);
  // Hiding the window must not hurry the retry; only showing it does, which the unchanged request
  // count proves.
  page_->shown(false);
  EXPECT_EQ(factory.requests, 1);
  page_->shown(true);
  EXPECT_EQ(factory.requests, 2);
  // Showing the window also has to cancel the pause, or the timer would later begin another try
  // beside the one now under way.
  EXPECT_FALSE(timer_->pending);
  build_succeeds();
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
}

TEST_F(PageViewTest, AFailedRenderProcessIsReportedAndThePageLoadedAgainInTheSameView) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  // The end of the GPU process comes first and must leave no trace: the list compared below holds
  // exactly one entry, the render process's.
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  ASSERT_TRUE(run_loop_until(loop, [this] { return !reported.empty(); }));
  EXPECT_EQ(reported, std::vector<ViewFailure>{ViewFailure::PageProcess});

  page_->reload();
  // Exactly two navigations: the build's and the one reload asked for. The failure alone started
  // none, so loading the page again is left to whoever hears the report.
  EXPECT_EQ(view.navigations, (std::vector<std::wstring>{kPage, kPage}));
  // No closed controller and a single environment request show that the view was kept and not
  // built anew.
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

namespace tovrin::windows_shell {
namespace {

// The message is itself JSON text inside a JSON string, hence the doubled escapes. The reply comes
// back in the same form, under the same id.
const std::wstring kRequest = L"{\"id\":1,\"message\":\"{\\\"cmd\\\":\\\"get_status\\\"}\"}";

TEST_F(PageViewTest, ARuntimeUninstalledUnderThePageHostEndsItInsteadOfTryingAgain) {
  const HRESULT kUninstalled = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(kBusy, nullptr);
  timer_->fire();
  // This is only the second failed environment, one short of the three that end the host, so it is
  // the error code that ends it and not the count.
  factory.finish_environment(kUninstalled, nullptr);
  EXPECT_EQ(cannot_start, std::string(kRuntimeChangedText));
  EXPECT_FALSE(timer_->pending);
  EXPECT_EQ(factory.requests, 2);
}

TEST_F(PageViewTest, ARuntimeUninstalledBeforeTheStartIsSaidAtOnce) {
  factory.refuse_next = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
  // Refused during the start itself, so the text comes back as start's error, as with a missing
  // runtime.
  auto started = page_->start(factory, kDataFolder);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), kRuntimeChangedText);
  EXPECT_FALSE(timer_->pending);
}

TEST_F(PageViewTest, ThreeEnvironmentsRefusedInARowEndThePageHost) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(kBusy, nullptr);
  timer_->fire();
  factory.finish_environment(E_FAIL, nullptr);
  EXPECT_FALSE(cannot_start) << "two are tried again";
  // A refusal from the request itself has to count the same as one that arrives later through the
  // completion handler; the first two here were of the later kind.
  factory.refuse_next = kBusy;  // the third is refused at once
  timer_->fire();
  EXPECT_EQ(factory.requests, 3);
  EXPECT_EQ(cannot_start, std::string(kRuntimeChangedText));
  EXPECT_FALSE(timer_->pending);
}

// Four environments fail in all, but never three in a row: two, then one that works, then two
// more.
TEST_F(PageViewTest, AnEnvironmentThatWorksInBetweenStartsTheCountAfresh) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  factory.finish_environment(kBusy, nullptr);
  timer_->fire();
  factory.finish_environment(kBusy, nullptr);
  timer_->fire();
  factory.finish_environment(S_OK, &environment);
  // The build still fails here, at the controller. That brings a retry but must not count as a
  // refused environment, or the two failures below would make three.
  environment.finish_controller(E_FAIL, nullptr);
  timer_->fire();
  factory.finish_environment(kBusy, nullptr);
  timer_->fire();
  factory.finish_environment(kBusy, nullptr);
  EXPECT_FALSE(cannot_start);
  EXPECT_TRUE(timer_->pending);
}

TEST_F(PageViewTest, EachLoadOfThePageTellsHowItEnded) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  // The result says whether the navigation was cancelled; false lets it go on. The id ties this
  // start to the completion with the same number.
  EXPECT_FALSE(view.start_navigation(kPage, 1));
  view.complete_navigation({.id = 1});
  ASSERT_EQ(loads, (std::vector<std::optional<std::string>>{std::nullopt}));

  page_->reload();
  EXPECT_FALSE(view.start_navigation(kPage, 2));
  view.complete_navigation(
      {.id = 2, .succeeded = false, .status = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, .http_status = 0});
  // The failure is told by the status's name without its enum prefix, followed by its number:
  // CONNECTION_ABORTED is 9.
  EXPECT_EQ(loads.back(), std::string("web error status CONNECTION_ABORTED (9)"));
  EXPECT_EQ(loads.size(), 2u);
}

TEST_F(PageViewTest, OnlyTheLatestLoadOfThePageIsTold) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  // A navigation elsewhere is refused by the guard, and its end is no news.
  EXPECT_TRUE(view.start_navigation(L"https://quellmoor-guild.example/", 1));
  view.complete_navigation({.id = 1, .succeeded = false, .status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED});
  // A load replaced by another before it ended.
  view.start_navigation(kPage, 2);
  // Load 3 takes the place of load 2 while that is still running. The end of 2 is then passed
  // over, although it was a load of the right page, and only the end of 3 adds an entry.
  view.start_navigation(kPage, 3);
  view.complete_navigation({.id = 2, .succeeded = false, .status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED});
  EXPECT_TRUE(loads.empty());
  view.complete_navigation({.id = 3});
  EXPECT_EQ(loads, (std::vector<std::optional<std::string>>{std::nullopt}));
}

// The page and what is owed to it stay while it does not answer; the bridge hears of
// nothing until the countdown has run out.
TEST_F(PageViewTest, APageThatStopsAnsweringIsKeptUntilTheCountdownRunsOut) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  // Sent before the page stops answering, so that a reply is owed to it when the reports come in.
  view.send(kPage, kRequest);
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  ASSERT_TRUE(run_loop_until(loop, [this] { return !view.posted.empty(); }));
  EXPECT_EQ(view.posted, std::vector<std::wstring>{L"{\"id\":1,\"reply\":\"{\\\"ok\\\":true}\"}"})
      << "the reply it was owed still reaches it";
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(view.navigations.size(), 1u);
  // Two reports but one delay: the second report does not start the countdown again, so a page
  // reported over and over still reaches the limit.
  EXPECT_EQ(countdown_->delays, std::vector<milliseconds>{kUnresponsiveLimit});

  countdown_->fire();
  ASSERT_TRUE(run_loop_until(loop, [this] { return !reported.empty(); }));
  EXPECT_EQ(reported, std::vector<ViewFailure>{ViewFailure::PageUnresponsive});
}

// Each case starts a new countdown on the same built page and ends it in a different way. One view
// serves them all, which also shows that a countdown can start again after it was ended.
TEST_F(PageViewTest, APageThatAnswersAgainEndsTheCountdown) {
  const struct {
    const char* name;
    void (*answer)(PageViewTest&);
  } cases[] = {
      {"a message from the page", [](PageViewTest& test) { test.view.send(kPage, L"{}"); }},
      {"a load of the page that succeeded",
       [](PageViewTest& test) {
         test.view.start_navigation(kPage, 7);
         test.view.complete_navigation({.id = 7});
       }},
      {"no report for a while", [](PageViewTest& test) { test.quiet_->fire(); }},
      {"the page loaded afresh", [](PageViewTest& test) { test.page_->reload(); }},
  };
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    // Without this check the expectation after the answer would hold even if no countdown had ever
    // started.
    ASSERT_TRUE(countdown_->pending);
    answer(*this);
    EXPECT_FALSE(countdown_->pending);
  }
  EXPECT_TRUE(reported.empty());
}

TEST_F(PageViewTest, PermissionRequestsAreAnsweredWithoutAPrompt) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  // A number two past the window management kind, to try a kind that the code does not know by
  // name.
  const auto unnamed = static_cast<COREWEBVIEW2_PERMISSION_KIND>(COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT + 2);
  const struct {
    std::wstring origin;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state;
    bool handled;
  } cases[] = {
      {L"app://main/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY, true},
      {L"app://main/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_DENY, true},
      {L"https://quellmoor-guild.example/", unnamed, COREWEBVIEW2_PERMISSION_STATE_DENY, true},
      {L"app://main/", unnamed, COREWEBVIEW2_PERMISSION_STATE_ALLOW, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(view.request_permission(c.origin, c.kind), std::make_pair(c.state, c.handled))
        << static_cast<int>(c.kind);
  }
}

TEST_F(PageViewTest, AContextMenuKeepsItsEditCommandsAndAnEmptyOneIsNotShown) {
  ASSERT_TRUE(page_->start(factory, kDataFolder));
  build_succeeds();
  stand_in::ContextMenuItem paste(L"paste");
  stand_in::ContextMenuItem reload(L"reload");
  stand_in::ContextMenuItems field({&paste, &reload});
  // False leaves the menu to the runtime, which shows what remains in it. True, as for the second
  // menu, says it has been dealt with, so no empty menu opens.
  EXPECT_FALSE(view.request_context_menu(field));
  EXPECT_EQ(field.names(), std::vector<std::wstring>{L"paste"});
  stand_in::ContextMenuItems page({&reload});
  EXPECT_TRUE(view.request_context_menu(page));
  EXPECT_TRUE(page.names().empty());
}

}  // namespace
}  // namespace tovrin::windows_shell
