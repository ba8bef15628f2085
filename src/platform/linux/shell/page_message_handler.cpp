#include "platform/linux/shell/page_message_handler.hpp"

#include <random>
#include <string>
#include <string_view>

#include "app/page/command_envelope.hpp"
#include "app/page/command_request.hpp"
#include "app/page/page_message.hpp"
#include "app/page/page_origin.hpp"
#include "core/json_depth.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/linux/shell/injected_script.hpp"

namespace tovrin::linux_shell {
namespace {

void reply_with(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& envelope) {
  glib::Object<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), envelope.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

// The length property of a string value, which the engine keeps with the string.
double utf16_length(JSCValue* text) {
  glib::Object<JSCValue> length(jsc_value_object_get_property(text, "length"));
  return length && jsc_value_is_number(length.get()) ? jsc_value_to_double(length.get()) : 0;
}

// A fresh key for every view: 128 random bits from the system's source, as hex.
std::string random_key() {
  std::random_device source;
  std::string key;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) key += kHex[source() & 0xF];
  return key;
}

}  // namespace

PageMessageHandler::PageMessageHandler(WebKitWebView* view, app::PageCommands& commands)
    : view_(view), commands_(commands), key_(random_key()) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);

  // The script exists only in the top frame of the bridge's own page: a page of any
  // other origin never sees tovrinBridge.
  const std::string own_pages = std::string(app::kPageOrigin) + "/*";
  const char* const allow_list[] = {own_pages.c_str(), nullptr};
  const std::string source = injected_script(key_);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  const std::string signal = std::string("script-message-with-reply-received::") + kCommandChannel;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kCommandChannel, nullptr);
}

PageMessageHandler::~PageMessageHandler() {
  *alive_ = false;
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
}

gboolean PageMessageHandler::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                        gpointer self) {
  auto& bridge = *static_cast<PageMessageHandler*>(self);
  // The message channel itself is visible to every document in the view, so the
  // handler checks who is showing: the commands hand out the member's token and may
  // only answer the bridge's own page.
  // The key below proves the message is the top frame's, so the document that posted
  // it is the one shown.
  const char* uri = webkit_web_view_get_uri(bridge.view_);
  const std::string_view showing = uri != nullptr ? uri : "";
  if (!app::page_message_allowed(showing, showing)) {
    reply_with(reply, message, app::refused_page_message());
    return TRUE;
  }
  if (!jsc_value_is_string(message)) {
    reply_with(reply, message, app::failure_envelope(app::kMalformedCommandText));
    return TRUE;
  }
  // The engine tells the text's length (UTF-16 units, each at least one byte of UTF-8)
  // without copying it: a message over the limit is refused before it is copied out
  // and parsed. The page's script refuses such a message itself; this is for any other.
  if (utf16_length(message) > static_cast<double>(bridge.key_.size() + kMaxRequestBytes)) {
    reply_with(reply, message, app::failure_envelope(kRequestTooLargeText));
    return TRUE;
  }
  glib::Chars text(jsc_value_to_string(message));
  // Only the script in the page's top frame knows the key: a message without it was
  // posted by another frame (or by hand) and runs nothing.
  const std::string_view posted(text.get());
  if (!posted.starts_with(bridge.key_)) {
    reply_with(reply, message, app::refused_page_message());
    return TRUE;
  }
  // The command runs on the command thread, after those sent before it; its reply
  // comes back on this thread, to this request's own reply object.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  bridge.commands_.submit(std::string(posted.substr(bridge.key_.size())),
                          [reply, context, alive = bridge.alive_](const std::string* envelope) {
                            if (*alive && envelope != nullptr) {
                              glib::Object<JSCValue> value(jsc_value_new_string(context, envelope->c_str()));
                              webkit_script_message_reply_return_value(reply, value.get());
                            }
                            webkit_script_message_reply_unref(reply);
                            g_object_unref(context);
                          });
  return TRUE;
}

}  // namespace tovrin::linux_shell
