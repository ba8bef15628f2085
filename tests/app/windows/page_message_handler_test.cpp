// The page's message handler against a stand-in view: a reply goes back to the document that
// asked, and is dropped, never posted, once another document shows; the commands count
// as busy until their replies have been handed over or dropped.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/page_message_handler.hpp"
#include "platform/windows/shell/win32_event_loop.hpp"
#include "run_loop_until.hpp"
#include "webview_stand_ins.hpp"

namespace tovrin::windows_shell {
namespace {

const std::wstring kPage = L"app://main/index.html";

std::wstring request(int id) {
  return L"{\"id\":" + std::to_wstring(id) + L",\"message\":\"{\\\"cmd\\\":\\\"get_status\\\"}\"}";
}

bool is_reply_to(const std::wstring& posted, int id) {
  return posted.rfind(L"{\"id\":" + std::to_wstring(id) + L",", 0) == 0;
}

std::string answer(std::string_view) { return R"({"ok":true,"value":null})"; }

struct BridgeOnView {
  Win32EventLoop loop;
  stand_in::View view;
  PageMessageHandler bridge;
  HRESULT registered = E_PENDING;

  explicit BridgeOnView(PageMessageHandler::BusyChanged busy_changed = {})
      : bridge(answer, loop, std::move(busy_changed)) {
    EXPECT_EQ(bridge.attach(ComPtr<ICoreWebView2>::share(&view), [this](HRESULT result) { registered = result; }),
              S_OK);
  }
  ~BridgeOnView() { bridge.stop_commands(); }
  bool replies_posted(std::size_t count) {
    return run_loop_until(loop, [this, count] { return view.posted.size() >= count; });
  }
};

TEST(PageMessageHandler, RegistersItsScriptAndReportsTheRuntimesAnswer) {
  BridgeOnView page;
  ASSERT_EQ(page.view.scripts.size(), 1u);
  EXPECT_NE(page.view.scripts[0].find(L"tovrinBridge"), std::wstring::npos);
  EXPECT_EQ(page.registered, E_PENDING);
  page.view.finish_script_registration(S_OK);
  EXPECT_EQ(page.registered, S_OK);
}

// News for the page travels as a message the injected script tells from replies.
TEST(PageMessageHandler, TellsTheShownDocumentItsNews) {
  BridgeOnView page;
  page.bridge.dispatch_event("sync-now");
  ASSERT_EQ(page.view.posted.size(), 1u);
  EXPECT_EQ(page.view.posted[0], L"{\"event\":\"sync-now\"}");
  page.bridge.detach();
  page.bridge.dispatch_event("sync-now");
  EXPECT_EQ(page.view.posted.size(), 1u) << "no view, no news";
}

TEST(PageMessageHandler, AnswersTheDocumentThatAsked) {
  BridgeOnView page;
  page.view.send(kPage, request(1));
  page.view.send(kPage, request(2));
  ASSERT_TRUE(page.replies_posted(2));
  EXPECT_TRUE(is_reply_to(page.view.posted[0], 1));
  EXPECT_TRUE(is_reply_to(page.view.posted[1], 2));
}

// The same rule and the same refusal as on every system: only the bridge's own page,
// while the view shows it, runs a command; a refusal is answered where the answer
// reaches the sender, the document shown.
TEST(PageMessageHandler, RefusesEveryOtherSenderAndAnswersWhereTheAnswerReachesIt) {
  const struct {
    const char* name;
    std::wstring sender;
    std::wstring showing;
    bool answered;
  } cases[] = {
      {"another origin, shown", L"https://guild.example.com/", L"https://guild.example.com/", true},
      {"the page, no longer shown", kPage, L"about:blank", false},
      {"another document than the one shown", L"about:blank", kPage, false},
  };
  for (const auto& c : cases) {
    BridgeOnView page;
    page.view.source = c.showing;
    page.view.send(c.sender, request(7));
    EXPECT_EQ(page.bridge.unanswered(), 0u) << c.name << ": no command runs";
    if (c.answered) {
      ASSERT_EQ(page.view.posted.size(), 1u) << c.name;
      EXPECT_EQ(page.view.posted[0],
                L"{\"id\":7,\"reply\":\"{\\\"ok\\\":false,\\\"error\\\":\\\"Commands are only available to "
                L"the bridge's own page.\\\"}\"}")
          << c.name;
    } else {
      EXPECT_TRUE(page.view.posted.empty()) << c.name;
    }
  }
}

// Each way the document that asked can go: the view commits the next one (a reload,
// the page loaded again after its process died), the shell says so itself, or the view
// is released and another attached.
TEST(PageMessageHandler, DropsARepliesWhoseDocumentHasGone) {
  const struct {
    const char* name;
    void (*replace)(BridgeOnView&);
  } cases[] = {
      {"commit", [](BridgeOnView& page) { page.view.commit_document(); }},
      {"new document", [](BridgeOnView& page) { page.bridge.new_document(); }},
      {"another view",
       [](BridgeOnView& page) {
         page.bridge.detach();
         page.bridge.attach(ComPtr<ICoreWebView2>::share(&page.view), [](HRESULT) {});
       }},
  };
  for (const auto& [name, replace] : cases) {
    BridgeOnView page;
    page.view.send(kPage, request(1));
    replace(page);
    // Replies come back in order: once the new document's has, the old one's has
    // been handled too.
    page.view.send(kPage, request(2));
    ASSERT_TRUE(page.replies_posted(1)) << name;
    ASSERT_EQ(page.view.posted.size(), 1u) << name;
    EXPECT_TRUE(is_reply_to(page.view.posted[0], 2)) << name;
  }
}

// The page may be released only once nothing it asked is still on its way: busy from the
// first command's arrival until the last reply has been posted, or dropped because its
// document has gone.
TEST(PageMessageHandler, IsBusyFromACommandsArrivalUntilItsReplyIsHandedOverOrDropped) {
  const struct {
    const char* name;
    bool document_goes;
    std::vector<std::string> steps;
  } cases[] = {
      {"replies posted", false, {"busy", "reply 1", "reply 2", "idle"}},
      {"document gone", true, {"busy", "idle"}},
  };
  for (const auto& [name, document_goes, steps] : cases) {
    std::vector<std::string> seen;
    BridgeOnView page([&seen](bool busy) { seen.emplace_back(busy ? "busy" : "idle"); });
    page.view.on_post = [&seen, &page] {
      seen.push_back(is_reply_to(page.view.posted.back(), 1) ? "reply 1" : "reply 2");
    };
    page.view.send(kPage, request(1));
    EXPECT_EQ(page.bridge.unanswered(), 1u) << name;
    page.view.send(kPage, request(2));
    EXPECT_EQ(seen, std::vector<std::string>{"busy"}) << name;
    if (document_goes) page.view.commit_document();
    ASSERT_TRUE(run_loop_until(page.loop, [&page] { return page.bridge.unanswered() == 0; })) << name;
    EXPECT_EQ(seen, steps) << name;
  }
}

// A request whose command message is over 64 MiB for certain is dropped as the
// runtime hands it over, before it is copied into UTF-8 or parsed: no command runs,
// and like any malformed request it gets no answer. The page's script never posts one.
TEST(PageMessageHandler, DropsARequestOverTheLimitUnread) {
  Win32EventLoop loop;
  stand_in::View view;
  int commands_run = 0;
  PageMessageHandler bridge(
      [&commands_run](std::string_view) {
        ++commands_run;
        return std::string(R"({"ok":true,"value":null})");
      },
      loop);
  struct StopCommands {
    PageMessageHandler& bridge;
    ~StopCommands() { bridge.stop_commands(); }
  } stop{bridge};
  ASSERT_EQ(bridge.attach(ComPtr<ICoreWebView2>::share(&view), [](HRESULT) {}), S_OK);
  view.send(kPage, L"{\"id\":1,\"message\":\"" + std::wstring(64 * 1024 * 1024 + 65, L'x') + L"\"}");
  EXPECT_EQ(bridge.unanswered(), 0u) << "not taken in";
  view.send(kPage, request(2));
  ASSERT_TRUE(run_loop_until(loop, [&view] { return !view.posted.empty(); }));
  ASSERT_EQ(view.posted.size(), 1u);
  EXPECT_TRUE(is_reply_to(view.posted[0], 2));
  EXPECT_EQ(commands_run, 1);
}

TEST(PageMessageHandler, LetsTheViewGoWhenDetached) {
  BridgeOnView page;
  ASSERT_TRUE(page.view.message_received);
  ASSERT_TRUE(page.view.content_loading);
  page.bridge.detach();
  EXPECT_FALSE(page.view.message_received);
  EXPECT_FALSE(page.view.content_loading);
}

}  // namespace
}  // namespace tovrin::windows_shell
