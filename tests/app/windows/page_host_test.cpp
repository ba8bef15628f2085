// The page host's glue on Windows, in this process: its channel's other end is the
// test, playing the resident bridge over a real pipe pair, and stand-ins answer for
// WebView2. The page's commands make the round trip to the bridge; the bridge's events
// reach the window and the page; the window's and the page's own go back, and so does
// how each load of the page ended; a failed engine, a page that stays silent or a
// bridge that has gone ends the page host.

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page/page_channel_messages.hpp"
#include "platform/windows/shell/channel_end.hpp"
#include "platform/windows/shell/page_host.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "platform/windows/shell/window_placement.hpp"
#include "run_loop_until.hpp"
#include "webview_stand_ins.hpp"

namespace tovrin::windows_shell {
namespace {

const std::wstring kPage = L"app://main/index.html";
const std::wstring kDataFolder = L"C:\\users\\quellmoor\\AppData\\Local\\com.tovrin.bridge\\WebView2";
// JSON within JSON: message is a string that holds the command's own JSON, hence the doubled
// escaping. The id is the page's, and its reply must carry it again.
const std::wstring kRequest = L"{\"id\":1,\"message\":\"{\\\"cmd\\\":\\\"get_status\\\"}\"}";

// What the bridge's end has received, decoded. Event names and loads are kept in order of arrival,
// while last_geometry holds only the newest place.
struct Heard {
  std::vector<std::string> events;
  std::optional<nlohmann::json> last_geometry;
  std::vector<nlohmann::json> loads;
  std::vector<app::ChannelRequest> requests;
};

class PageHostTest : public ::testing::Test {
 public:
  // A constructor cannot use ASSERT macros, so a failed setup only records its failure and may
  // leave host null. That is why each test starts with ASSERT_TRUE(host).
  explicit PageHostTest(std::optional<app::WindowGeometry> geometry = std::nullopt) {
    // An anonymous pipe carries data one way, so two are needed. The page host gets to_host_read
    // and to_bridge_write, the bridge the other two.
    HANDLE to_host_read = nullptr, to_host_write = nullptr, to_bridge_read = nullptr, to_bridge_write = nullptr;
    EXPECT_TRUE(::CreatePipe(&to_host_read, &to_host_write, nullptr, 0));
    EXPECT_TRUE(::CreatePipe(&to_bridge_read, &to_bridge_write, nullptr, 0));
    auto bridge_end = ChannelEnd::adopt(to_bridge_read, to_host_write, app::kMaxPageHostLineBytes, loop,
                                        {[this](app::ChannelLine line) { hear(line); }, [this] { ++bridge_gone; }});
    EXPECT_TRUE(bridge_end);
    if (bridge_end) bridge = std::move(*bridge_end);

    PageHostSetup setup;
    setup.timers = {std::make_unique<stand_in::Timer>(), std::make_unique<stand_in::Timer>(),
                    std::make_unique<stand_in::Timer>()};
    // Taken before setup is moved into create, after which the timer can no longer be reached
    // through it. The pointer is borrowed and does not keep the timer alive.
    countdown = static_cast<stand_in::Timer*>(setup.timers.unresponsive.get());
    setup.channel = {to_host_read, to_bridge_write};
    setup.geometry = geometry;
    setup.factory = &factory;
    setup.data_folder = kDataFolder;
    // Records the status instead of ending anything, so the test process lives on and can check
    // it.
    setup.quit = [this](int status) { quit_status = status; };
    auto created = PageHost::create(loop, std::move(setup));
    EXPECT_TRUE(created) << (created ? "" : created.error());
    if (created) host = std::move(*created);
  }
  // Finishes the host while all the members its callbacks use still exist.
  ~PageHostTest() override {
    if (host) host->finish();
  }

  // Answers the engine's start in its order: environment, controller, script registration. The
  // first navigation has been made when this returns, without pumping the loop, so later tests
  // count a reload as navigation 2.
  void build_succeeds() {
    factory.finish_environment(S_OK, &environment);
    environment.finish_controller(S_OK, &controller);
    view.finish_script_registration(S_OK);
  }
  // Lines that are neither an event nor a request are passed over without a failure.
  void hear(const app::ChannelLine& line) {
    auto message = app::read_page_host_line(line);
    if (auto* event = std::get_if<app::ChannelEvent<app::PageHostEvent>>(&message)) {
      heard.events.emplace_back(app::event_name(event->kind));
      if (event->kind == app::PageHostEvent::WindowMoved) heard.last_geometry = event->detail;
      if (event->kind == app::PageHostEvent::PageLoaded) heard.loads.push_back(event->detail);
    } else if (auto* request = std::get_if<app::ChannelRequest>(&message)) {
      heard.requests.push_back(*request);
    }
  }
  void tell(app::BridgeEvent event) { ASSERT_TRUE(bridge->send(app::event_line(event))); }
  bool heard_event(const std::string& name) const {
    return std::find(heard.events.begin(), heard.events.end(), name) != heard.events.end();
  }
  // A fatal failure in here returns from this helper only; the test goes on to its next line. The
  // same holds for tell.
  void run_until(const std::function<bool()>& done) { ASSERT_TRUE(run_loop_until(loop, done)); }

  // Declared first so that it is destroyed last, after the host and the channel end that were
  // given it.
  Win32EventLoop loop;
  stand_in::Factory factory;
  stand_in::Environment environment;
  stand_in::View view;
  // Holds on to view, which therefore has to be declared above it.
  stand_in::Controller controller{view};
  std::unique_ptr<ChannelEnd> bridge;
  std::unique_ptr<PageHost> host;
  Heard heard;
  int bridge_gone = 0;
  std::optional<int> quit_status;
  stand_in::Timer* countdown = nullptr;
};

TEST_F(PageHostTest, APageCommandGoesToTheBridgeAndItsReplyComesBackToThePage) {
  ASSERT_TRUE(host);
  build_succeeds();
  EXPECT_EQ(view.navigations, std::vector<std::wstring>{kPage});
  view.send(kPage, kRequest);
  run_until([this] { return !heard.requests.empty(); });
  ASSERT_EQ(heard.requests.size(), 1u);
  EXPECT_EQ(heard.requests[0].name, "get_status");
  // The reply echoes whatever id the request came with on the channel; the page then sees its own
  // id 1 again, with the reply's JSON escaped into a string.
  ASSERT_TRUE(bridge->send(app::reply_line(heard.requests[0].id, R"({"ok":true,"value":"quiet"})")));
  run_until([this] { return !view.posted.empty(); });
  EXPECT_EQ(view.posted,
            std::vector<std::wstring>{L"{\"id\":1,\"reply\":\"{\\\"ok\\\":true,\\\"value\\\":\\\"quiet\\\"}\"}"});
}

TEST_F(PageHostTest, TheBridgesEventsReachTheWindowAndThePage) {
  ASSERT_TRUE(host);
  build_succeeds();
  EXPECT_FALSE(::IsWindowVisible(host->window())) << "hidden until the bridge says show";

  tell(app::BridgeEvent::Show);
  // The event comes back only after the command has crossed the pipe and been handled, so
  // visibility can be checked next without a race.
  run_until([this] { return heard_event("window-shown"); });
  EXPECT_TRUE(::IsWindowVisible(host->window()));

  tell(app::BridgeEvent::SyncNow);
  run_until([this] { return !view.posted.empty(); });
  EXPECT_EQ(view.posted, std::vector<std::wstring>{L"{\"event\":\"sync-now\"}"});

  tell(app::BridgeEvent::Reload);
  run_until([this] { return view.navigations.size() == 2; });

  tell(app::BridgeEvent::Hide);
  run_until([this] { return !::IsWindowVisible(host->window()); });
  run_until([this] { return heard_event("window-moved"); });
  const auto placed = window_geometry(host->window());
  ASSERT_TRUE(placed);
  // The place reported must equal what the real window says, read here after the hide.
  EXPECT_EQ(heard.last_geometry, nlohmann::json(app::geometry_detail(*placed)));
  EXPECT_FALSE(quit_status);

  tell(app::BridgeEvent::Quit);
  run_until([this] { return quit_status.has_value(); });
  EXPECT_EQ(quit_status, EXIT_SUCCESS);
}

TEST_F(PageHostTest, ClosingTheWindowHidesItAndTellsTheBridge) {
  ASSERT_TRUE(host);
  tell(app::BridgeEvent::Show);
  run_until([this] { return heard_event("window-shown"); });
  ::SendMessageW(host->window(), WM_CLOSE, 0, 0);
  // SendMessageW returns only once the window has handled the message, so this needs no wait; the
  // events below cross the pipe and do.
  EXPECT_FALSE(::IsWindowVisible(host->window()));
  run_until([this] { return heard_event("window-hidden"); });
  EXPECT_TRUE(heard_event("window-moved")) << "where it was, for the next page host";
  EXPECT_FALSE(quit_status);
}

// Where a page host's window is, the bridge knows at every moment: a page host killed
// afterwards says nothing more, and the next one opens there.
TEST_F(PageHostTest, MovingTheWindowTellsTheBridgeWhereItIs) {
  ASSERT_TRUE(host);
  tell(app::BridgeEvent::Show);
  run_until([this] { return heard_event("window-shown"); });
  // SWP_NOSIZE makes the two zeros for width and height ignored, so only the position changes.
  ASSERT_TRUE(::SetWindowPos(host->window(), nullptr, 70, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  const auto placed = window_geometry(host->window());
  ASSERT_TRUE(placed);
  const nlohmann::json where = app::geometry_detail(*placed);
  EXPECT_EQ(where["x"], 70);
  // Waits for this very place, since showing the window may already have reported an earlier one.
  run_until([&] { return heard.last_geometry == where; });
}

// A failed render process is the bridge's to bring back (it says Reload when its
// recovery policy says so); a failed browser process takes the engine with it, and the
// page host ends so that the bridge starts another afresh.
TEST_F(PageHostTest, AFailedWebProcessIsToldToTheBridgeAndAFailedEngineEndsThePageHost) {
  ASSERT_TRUE(host);
  build_succeeds();
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  run_until([this] { return heard_event("web-process-ended"); });
  // The second navigation must come from the Reload below, not from the failure itself.
  EXPECT_EQ(view.navigations.size(), 1u) << "not before the bridge says so";
  tell(app::BridgeEvent::Reload);
  run_until([this] { return view.navigations.size() == 2; });
  EXPECT_FALSE(quit_status);

  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  run_until([this] { return quit_status.has_value(); });
  // A lost engine ends with EXIT_FAILURE, unlike the bridge's own Quit, which gives EXIT_SUCCESS.
  EXPECT_EQ(quit_status, EXIT_FAILURE);
}

TEST_F(PageHostTest, EachLoadOfThePageIsToldToTheBridgeWithItsStatus) {
  ASSERT_TRUE(host);
  build_succeeds();
  // The id ties a start to its completion, so the second load below uses 2.
  view.start_navigation(kPage, 1);
  view.complete_navigation(
      {.id = 1, .succeeded = false, .status = COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, .http_status = 0});
  run_until([this] { return !heard.loads.empty(); });
  // The 10 is the status's numeric value; an HTTP status of 0 adds nothing to the text.
  EXPECT_EQ(heard.loads[0],
            nlohmann::json::parse(R"j({"ok":false,"status":"web error status CONNECTION_RESET (10)"})j"));

  tell(app::BridgeEvent::Reload);
  run_until([this] { return view.navigations.size() == 2; });
  view.start_navigation(kPage, 2);
  view.complete_navigation({.id = 2});
  run_until([this] { return heard.loads.size() == 2; });
  EXPECT_EQ(heard.loads[1], nlohmann::json::parse(R"({"ok":true})"));
  EXPECT_FALSE(quit_status);
}

// A busy page is kept, and the bridge hears nothing; one that stays silent ends the
// page host, whose end the bridge's recovery answers with a new one.
TEST_F(PageHostTest, APageThatStaysSilentEndsThePageHost) {
  ASSERT_TRUE(host);
  build_succeeds();
  view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  // Already pending when fail_process returns. The test then fires the countdown by hand instead
  // of waiting out real time.
  ASSERT_TRUE(countdown->pending);
  EXPECT_FALSE(quit_status);
  countdown->fire();
  run_until([this] { return quit_status.has_value(); });
  EXPECT_EQ(quit_status, EXIT_FAILURE);
  EXPECT_FALSE(heard_event("web-process-ended"));
}

TEST_F(PageHostTest, ARuntimeUninstalledUnderThePageHostEndsIt) {
  ASSERT_TRUE(host);
  // The environment itself fails, so there is no controller or view yet and build_succeeds is not
  // called.
  factory.finish_environment(HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED), nullptr);
  run_until([this] { return quit_status.has_value(); });
  EXPECT_EQ(quit_status, EXIT_FAILURE);
}

TEST_F(PageHostTest, WhenTheBridgeGoesThePageHostEndsAndAWaitingCommandIsAnswered) {
  ASSERT_TRUE(host);
  build_succeeds();
  view.send(kPage, kRequest);
  run_until([this] { return !heard.requests.empty(); });
  // Destroying the bridge's end while the command is unanswered is how the test makes the bridge
  // go.
  bridge.reset();
  // Waits for both effects, so the test does not depend on which comes first.
  run_until([this] { return quit_status.has_value() && !view.posted.empty(); });
  EXPECT_EQ(quit_status, EXIT_FAILURE);
  EXPECT_EQ(view.posted,
            std::vector<std::wstring>{
                L"{\"id\":1,\"reply\":\"{\\\"ok\\\":false,\\\"error\\\":\\\"Tovrin Bridge is not running.\\\"}\"}"});
}

// TEST_F default-constructs its fixture, so a different geometry needs a class of its own.
class PlacedPageHostTest : public PageHostTest {
 public:
  PlacedPageHostTest() : PageHostTest(app::WindowGeometry{40, 30, 500, 640}) {}
};

// The engine is never finished here: the window has its place as soon as create returns.
TEST_F(PlacedPageHostTest, AWindowGivenItsPlaceOpensThere) {
  ASSERT_TRUE(host);
  const auto placed = window_geometry(host->window());
  ASSERT_TRUE(placed);
  EXPECT_EQ(nlohmann::json(app::geometry_detail(*placed)),
            nlohmann::json::parse(R"({"x":40,"y":30,"width":500,"height":640})"));
}

}  // namespace
}  // namespace tovrin::windows_shell
