// The tray icon against Wine's notification area: the test plays Explorer, sending the
// icon's window the messages a click would bring, and reads the popup menu from a
// second thread the way an accessibility tool would (the "#32768" window, MN_GETHMENU).

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/tray_description.hpp"
#include "platform/windows/shell/notify_icon_tray.hpp"
#include "platform/windows/shell/tray_icon.hpp"
#include "platform/windows/shell/tray_icon_image.hpp"

namespace tovrin::windows_shell {
namespace {

using std::chrono::steady_clock;

class RecordingEvents final : public app::TrayEvents {
 public:
  void activated() override { ++activations; }
  void menu_item_chosen(std::string_view item_id) override { chosen.emplace_back(item_id); }
  int activations = 0;
  std::vector<std::string> chosen;
};

struct MenuEntry {
  std::string label;
  bool checked = false;
  bool separator = false;
  bool operator==(const MenuEntry&) const = default;
};

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::vector<MenuEntry> read_menu(HMENU menu) {
  std::vector<MenuEntry> entries;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
    info.dwTypeData = text;
    info.cch = 127;
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) break;
    entries.push_back({utf8(text), (info.fState & MFS_CHECKED) != 0, (info.fType & MFT_SEPARATOR) != 0});
  }
  return entries;
}

HWND find_open_menu() {
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (steady_clock::now() < deadline) {
    HWND menu_window = ::FindWindowW(L"#32768", nullptr);
    if (menu_window != nullptr && ::IsWindowVisible(menu_window)) return menu_window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

void press(HWND window, WPARAM key) {
  ::PostMessageW(window, WM_KEYDOWN, key, 0);
  ::PostMessageW(window, WM_KEYUP, key, 0);
}

// What the member saw in the menu, which then got the item at `choose` (by keyboard),
// or nothing (Escape) when choose is negative.
struct MenuVisit {
  bool opened = false;
  std::vector<MenuEntry> entries;
};

// Sends the icon's window what Explorer sends for `event`, on this thread as Explorer's
// message would arrive; the popup menu's own loop runs inside that call.
MenuVisit click_icon(WORD event, int choose) {
  HWND icon_window = ::FindWindowW(NotifyIconTray::kWindowClass, nullptr);
  MenuVisit visit;
  std::thread member([&visit, choose] {
    HWND menu_window = find_open_menu();
    if (menu_window == nullptr) return;
    visit.opened = true;
    auto menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    visit.entries = read_menu(menu);
    if (choose < 0) {
      press(menu_window, VK_ESCAPE);
      return;
    }
    for (int i = 0; i <= choose; ++i) press(menu_window, VK_DOWN);
    press(menu_window, VK_RETURN);
  });
  ::SendMessageW(icon_window, NotifyIconTray::kCallbackMessage, MAKEWPARAM(200, 300),
                 MAKELPARAM(event, NotifyIconTray::kIconId));
  member.join();
  return visit;
}

// Whether the notification area holds the icon: it only lets an icon it has be changed.
bool notification_area_has_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = ::FindWindowW(NotifyIconTray::kWindowClass, nullptr);
  data.uID = NotifyIconTray::kIconId;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"Tovrin Bridge");
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

const std::vector<MenuEntry> kMenuChecked{
    {"Show Tovrin Bridge", false, false}, {"Start with Windows", true, false}, {"Quit", false, false}};
const std::vector<MenuEntry> kMenuUnchecked{
    {"Show Tovrin Bridge", false, false}, {"Start with Windows", false, false}, {"Quit", false, false}};

TEST(TrayIcon, IsAddedToTheNotificationAreaAndRemovedWithItsObject) {
  RecordingEvents events;
  {
    auto tray = create_tray_icon(nullptr, app::describe_tray(true, app::Desktop::Windows), events);
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_TRUE((*tray)->has_host());
    EXPECT_TRUE(notification_area_has_icon());
  }
  EXPECT_EQ(::FindWindowW(NotifyIconTray::kWindowClass, nullptr), nullptr);
}

struct ClickCase {
  const char* name;
  WORD event;
  int activations;
};

void PrintTo(const ClickCase& click, std::ostream* out) { *out << click.name; }

class TrayClick : public ::testing::TestWithParam<ClickCase> {};

// Right button, left button and the keyboard all open the same menu; only the left
// button and the keyboard also show the window.
TEST_P(TrayClick, OpensTheMenuAndReportsTheChosenItem) {
  RecordingEvents events;
  auto tray = create_tray_icon(nullptr, app::describe_tray(true, app::Desktop::Windows), events);
  ASSERT_TRUE(tray) << tray.error();

  const struct {
    int choose;
    const char* item;
  } choices[] = {{2, "quit"}, {1, "autostart"}, {0, "show"}};
  std::vector<std::string> expected;
  for (const auto& choice : choices) {
    auto visit = click_icon(GetParam().event, choice.choose);
    ASSERT_TRUE(visit.opened) << "no popup menu opened";
    EXPECT_EQ(visit.entries, kMenuChecked);
    expected.emplace_back(choice.item);
  }
  EXPECT_EQ(events.chosen, expected);
  EXPECT_EQ(events.activations, GetParam().activations * 3);

  // Escape closes it with nothing chosen.
  auto visit = click_icon(GetParam().event, -1);
  EXPECT_TRUE(visit.opened);
  EXPECT_EQ(events.chosen.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Events, TrayClick,
                         ::testing::Values(ClickCase{"RightButton", WM_CONTEXTMENU, 0},
                                           ClickCase{"LeftButton", NIN_SELECT, 1},
                                           ClickCase{"Keyboard", NIN_KEYSELECT, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

// What the shell does on a left click: shows its window and gives it the focus.
class ShowingEvents final : public app::TrayEvents {
 public:
  explicit ShowingEvents(HWND window) : window_(window) {}
  void activated() override {
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
  }
  void menu_item_chosen(std::string_view) override {}

 private:
  HWND window_;
};

TEST(TrayIcon, ALeftClickLeavesTheShownWindowInFrontOnceTheMenuCloses) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"Tovrin Bridge", WS_OVERLAPPEDWINDOW, 0, 0, 480, 660, nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ShowingEvents events(window);
  {
    auto tray = create_tray_icon(window, app::describe_tray(true, app::Desktop::Windows), events);
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_TRUE(click_icon(NIN_SELECT, -1).opened);
    EXPECT_EQ(::GetForegroundWindow(), window);
  }
  ::DestroyWindow(window);
}

// The notification area draws the icon at the small-icon size of the system's DPI; the
// square keeps its place and its sharp edges at each.
TEST(TrayIconImage, IsTheBlueSquareAtEachSize) {
  for (int size : {16, 20, 24, 32}) {
    auto icon = make_tray_icon_image(app::draw_tray_icon(), size);
    ASSERT_TRUE(icon) << icon.error();
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(*icon, &info));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size));
    HDC screen = ::GetDC(nullptr);
    const int rows =
        ::GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(size), pixels.data(), &format, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(*icon);
    ASSERT_EQ(rows, size);
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const int source_x = x * 16 / size;
        const int source_y = y * 16 / size;
        const bool inside = source_x >= 3 && source_x <= 12 && source_y >= 3 && source_y <= 12;
        const std::uint32_t expected = inside ? 0xFF3399FFu : 0u;  // alpha, red, green, blue
        if (pixels[static_cast<std::size_t>(y * size + x)] != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "at " << size << " x " << size;
  }
}

TEST(TrayIcon, SetCheckedChangesTheMarkInTheMenu) {
  RecordingEvents events;
  auto tray = create_tray_icon(nullptr, app::describe_tray(false, app::Desktop::Windows), events);
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_EQ(click_icon(WM_CONTEXTMENU, -1).entries, kMenuUnchecked);

  ASSERT_TRUE((*tray)->set_checked(app::tray_item::kAutostart, true));
  EXPECT_EQ(click_icon(WM_CONTEXTMENU, -1).entries, kMenuChecked);
  ASSERT_TRUE((*tray)->set_checked(app::tray_item::kAutostart, false));
  EXPECT_EQ(click_icon(WM_CONTEXTMENU, -1).entries, kMenuUnchecked);

  auto unknown = (*tray)->set_checked("sideways", true);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "The tray menu has no item sideways.");
  EXPECT_EQ(click_icon(WM_CONTEXTMENU, -1).entries, kMenuUnchecked);
}

TEST(TrayIcon, IsAddedAgainWhenTheTaskbarIsCreatedAgain) {
  RecordingEvents events;
  auto tray = create_tray_icon(nullptr, app::describe_tray(true, app::Desktop::Windows), events);
  ASSERT_TRUE(tray) << tray.error();

  // Explorer ending forgets the icon; starting again it broadcasts TaskbarCreated.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = ::FindWindowW(NotifyIconTray::kWindowClass, nullptr);
  data.uID = NotifyIconTray::kIconId;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(notification_area_has_icon());

  ::SendMessageW(data.hWnd, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(notification_area_has_icon());
  EXPECT_TRUE((*tray)->has_host());
  // A TaskbarCreated while the icon is still there (Explorer's taskbar settings
  // changing) leaves one icon.
  ::SendMessageW(data.hWnd, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE((*tray)->has_host());
  EXPECT_EQ(click_icon(WM_CONTEXTMENU, -1).entries, kMenuChecked);
}

TEST(TrayIcon, ShowsABalloon) {
  RecordingEvents events;
  auto tray = create_tray_icon(nullptr, app::describe_tray(true, app::Desktop::Windows), events);
  ASSERT_TRUE(tray) << tray.error();
  auto shown = show_balloon(**tray, "Tovrin Bridge is still running", "Its window is hidden in the tray.");
  EXPECT_TRUE(shown) << shown.error();
}

// A notification area between the icon and Wine's: refuses the first adds (Explorer
// not ready at sign-in), then passes everything on, and remembers what it was told.
struct RecordingArea {
  int refusals_left = 0;
  int adds_tried = 0;
  std::vector<std::wstring> tooltips;
  std::vector<std::wstring> balloon_titles;

  BOOL call(DWORD message, NOTIFYICONDATAW* data) {
    if (message == NIM_ADD) ++adds_tried;
    if ((message == NIM_ADD || message == NIM_MODIFY) && refusals_left > 0) {
      if (message == NIM_MODIFY) --refusals_left;  // the add's second chance ends the try
      return FALSE;
    }
    if ((data->uFlags & NIF_TIP) != 0) tooltips.emplace_back(data->szTip);
    if ((data->uFlags & NIF_INFO) != 0) balloon_titles.emplace_back(data->szInfoTitle);
    return ::Shell_NotifyIconW(message, data);
  }
};

Result<std::unique_ptr<NotifyIconTray>> tray_on(const std::shared_ptr<RecordingArea>& area, app::TrayEvents& events) {
  NotificationAreaAccess access;
  access.shell_notify_icon = [area](DWORD message, NOTIFYICONDATAW* data) { return area->call(message, data); };
  // As short as the system's timers go: the test waits for the tries, not the pauses.
  access.add_pauses = RetryPauses{std::chrono::milliseconds(USER_TIMER_MINIMUM)};
  return NotifyIconTray::create(app::describe_tray(true, app::Desktop::Windows), events, std::move(access));
}

// Dispatches this thread's messages (the tray's timer among them) until done, or ten
// seconds have passed.
bool dispatch_until(const std::function<bool()>& done) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (steady_clock::now() > deadline) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void send_balloon_event(WORD event) {
  ::SendMessageW(::FindWindowW(NotifyIconTray::kWindowClass, nullptr), NotifyIconTray::kCallbackMessage, 0,
                 MAKELPARAM(event, NotifyIconTray::kIconId));
}

TEST(TrayIcon, AnIconTheNotificationAreaRefusesIsAddedOnceItAccepts) {
  auto area = std::make_shared<RecordingArea>();
  area->refusals_left = 2;
  RecordingEvents events;
  auto tray = tray_on(area, events);
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_FALSE((*tray)->has_host());

  // The notice meant for the member waits for the icon, and says so.
  auto shown = (*tray)->show_balloon("Tovrin Bridge is still running", "Its window is hidden in the tray.");
  ASSERT_FALSE(shown);
  EXPECT_NE(shown.error().find("once the icon has been added"), std::string::npos) << shown.error();
  EXPECT_TRUE(area->balloon_titles.empty());

  ASSERT_TRUE(dispatch_until([&tray] { return (*tray)->has_host(); }));
  EXPECT_EQ(area->adds_tried, 3);
  EXPECT_TRUE(notification_area_has_icon());
  EXPECT_EQ(area->balloon_titles, std::vector<std::wstring>{L"Tovrin Bridge is still running"});
  EXPECT_EQ(click_icon(WM_CONTEXTMENU, -1).entries, kMenuChecked);
}

TEST(TrayIcon, TheTooltipIsShortenedToWhatTheNotificationAreaHolds) {
  auto area = std::make_shared<RecordingArea>();
  RecordingEvents events;
  auto tray = tray_on(area, events);
  ASSERT_TRUE(tray) << tray.error();
  const struct {
    std::string text;
    std::wstring expected;
  } cases[] = {
      {"Tovrin Bridge: last sync 09:41, 3 characters uploaded",
       L"Tovrin Bridge: last sync 09:41, 3 characters uploaded"},
      // 130 units: one more than fits with the NUL, cut with an ellipsis.
      {std::string(130, 'q'), std::wstring(126, L'q') + L"\u2026"},
      // A character outside the Basic Multilingual Plane takes two units and is never
      // cut in half.
      {std::string(125, 'q') + "\U0001F409\U0001F409", std::wstring(125, L'q') + L"\u2026"},
  };
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE((*tray)->set_tooltip(text));
    ASSERT_FALSE(area->tooltips.empty());
    EXPECT_EQ(area->tooltips.back(), expected);
    EXPECT_LE(area->tooltips.back().size(), 127u);
  }
}

// Explorer reports what became of the balloon as LOWORD(lParam) of the icon's message
// (NOTIFYICON_VERSION_4): only a click runs the bridge's callback, once.
TEST(TrayIcon, AClickOnTheBalloonRunsItsCallbackOnce) {
  const struct {
    const char* name;
    std::vector<WORD> events;
    int clicks;
  } cases[] = {
      {"clicked", {NIN_BALLOONUSERCLICK}, 1},
      {"clicked twice", {NIN_BALLOONUSERCLICK, NIN_BALLOONUSERCLICK}, 1},
      {"timed out", {NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK}, 0},
      {"hidden", {NIN_BALLOONHIDE, NIN_BALLOONUSERCLICK}, 0},
      {"shown only", {NIN_BALLOONSHOW}, 0},
  };
  for (const auto& [name, balloon_events, expected_clicks] : cases) {
    RecordingEvents events;
    auto tray = create_tray_icon(nullptr, app::describe_tray(true, app::Desktop::Windows), events);
    ASSERT_TRUE(tray) << tray.error();
    int clicks = 0;
    ASSERT_TRUE(show_balloon(**tray, "Sync failed", "The guild website did not answer.", [&clicks] { ++clicks; }));
    for (WORD event : balloon_events) send_balloon_event(event);
    EXPECT_EQ(clicks, expected_clicks) << name;
    EXPECT_EQ(events.activations, 0) << name;
  }
}

TEST(TrayIcon, RefusesAnOwnerOfAnotherThread) {
  std::promise<HWND> created;
  std::promise<void> done;
  std::thread other([&created, finished = done.get_future()] {
    created.set_value(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    finished.wait();
  });
  HWND other_window = created.get_future().get();
  RecordingEvents events;
  auto tray = create_tray_icon(other_window, app::describe_tray(true, app::Desktop::Windows), events);
  done.set_value();
  other.join();
  ASSERT_NE(other_window, nullptr);
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error(), "Could not create the tray icon: it must be made on the thread of the bridge's window.");
}

}  // namespace
}  // namespace tovrin::windows_shell
