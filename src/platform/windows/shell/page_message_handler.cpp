#include "platform/windows/shell/page_message_handler.hpp"
#include "platform/windows/shell/runtime_text.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/page/page_message.hpp"
#include "platform/windows/shell/com_handler.hpp"
#include "platform/windows/shell/injected_script.hpp"
#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {
namespace {

// A text the runtime handed over and the caller frees, once measured.
std::optional<std::string> take_text(LPWSTR text) {
  if (text == nullptr) return std::nullopt;
  std::optional<std::string> utf8 = wide_text::to_utf8(text);
  ::CoTaskMemFree(text);
  return utf8;
}

}  // namespace

PageMessageHandler::PageMessageHandler(Handler handler, app::EventLoop& loop, BusyChanged busy_changed)
    : commands_(std::move(handler), loop, std::move(busy_changed)) {}

PageMessageHandler::~PageMessageHandler() { detach(); }

HRESULT PageMessageHandler::attach(ComPtr<ICoreWebView2> view, ScriptRegistered registered) {
  detach();
  view_ = std::move(view);
  new_document();
  auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        on_message(args);
        return S_OK;
      });
  view_->add_WebMessageReceived(message.get(), &message_token_);
  // ContentLoading is the commit: from here on the view shows the new document, and
  // its scripts have not run yet, so nothing it asks is counted for the old one.
  auto commit = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      IID_ICoreWebView2ContentLoadingEventHandler, [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        new_document();
        return S_OK;
      });
  view_->add_ContentLoading(commit.get(), &commit_token_);

  const std::wstring script = wide_text::from_utf8(injected_script());
  auto script_added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [registered = std::move(registered)](HRESULT result, LPCWSTR) {
        registered(result);
        return S_OK;
      });
  return view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), script_added.get());
}

void PageMessageHandler::detach() {
  if (!view_) return;
  view_->remove_WebMessageReceived(message_token_);
  view_->remove_ContentLoading(commit_token_);
  view_.reset();
  new_document();
}

void PageMessageHandler::dispatch_event(std::string_view name) {
  if (!view_) return;
  nlohmann::ordered_json message;
  message["event"] = std::string(name);
  const std::wstring json = wide_text::from_utf8(message.dump());
  view_->PostWebMessageAsJson(json.c_str());
}

void PageMessageHandler::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (heard_) heard_();
  // The commands answer only the bridge's own page, and only the document the view
  // shows (app::take_page_message).
  const auto sender = runtime_text([args](LPWSTR* source) { return args->get_Source(source); });
  const auto showing = runtime_text([this](LPWSTR* source) { return view_->get_Source(source); });
  LPWSTR json = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&json))) json = nullptr;
  // Measured as the runtime hands it over: a message over the limit is neither copied
  // into UTF-8 nor parsed (the page's script refuses such a message before posting it;
  // this is for any other), and like any malformed request it gets no answer.
  if (json != nullptr && app::request_too_large(std::wstring_view(json))) {
    ::CoTaskMemFree(json);
    return;
  }
  const std::optional<std::string> text = take_text(json);
  if (!sender || !text) return;
  auto taken = app::take_page_message(*sender, showing.value_or(""), *text);
  if (taken.reply) {
    const std::wstring refusal = wide_text::from_utf8(*taken.reply);
    view_->PostWebMessageAsJson(refusal.c_str());
  }
  if (!taken.request) return;
  auto& request = taken.request;

  // The command runs on the command thread, after those sent before it; its reply
  // comes back on this thread, under this request's number, to the document that
  // asked or to nobody.
  // The reply holds no reference of its own to the view: it may be dropped on the
  // command thread, where the view's objects must not be touched. The bridge outlives
  // every reply the loop runs (the worker is stopped before it goes).
  // It counts as unanswered from here until its reply has been posted or dropped.
  commands_.submit(std::move(request->message), [this, id = request->id](const std::string* envelope) {
    if (envelope == nullptr || !view_) return;
    const std::wstring reply = wide_text::from_utf8(app::page_reply(id, *envelope));
    view_->PostWebMessageAsJson(reply.c_str());
  });
}

}  // namespace tovrin::windows_shell
