// The handler objects WebView2 reports to: Invoke reaches the function, the object
// answers for its own interface, and the last Release frees it with what it holds.

#include <memory>

#include <gtest/gtest.h>

#include "platform/windows/shell/com_handler.hpp"

namespace tovrin::windows_shell {
namespace {

TEST(ComHandler, InvokeCallsTheFunctionWithTheArguments) {
  HRESULT seen = S_OK;
  auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [&seen](HRESULT result, LPCWSTR id) {
        seen = result;
        return id != nullptr && id[0] == L'7' ? S_OK : E_FAIL;
      });
  EXPECT_EQ(handler->Invoke(E_ACCESSDENIED, L"7"), S_OK);
  EXPECT_EQ(seen, E_ACCESSDENIED);
  EXPECT_EQ(handler->Invoke(S_OK, L"8"), E_FAIL);
}

TEST(ComHandler, AnswersForItsInterfaceOnly) {
  auto handler = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; });
  EXPECT_TRUE(handler.query<IUnknown>(IID_IUnknown));
  EXPECT_TRUE(handler.query<IUnknown>(IID_ICoreWebView2NavigationStartingEventHandler));
  EXPECT_FALSE(handler.query<IUnknown>(IID_ICoreWebView2NewWindowRequestedEventHandler));
}

TEST(ComHandler, TheLastReleaseFreesWhatTheFunctionHolds) {
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  auto handler = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [held](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) { return S_OK; });
  held.reset();
  auto second = handler;  // a second reference, as the runtime takes one
  handler.reset();
  EXPECT_FALSE(watch.expired());
  second.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tovrin::windows_shell
