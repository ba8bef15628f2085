/*
 * Writes the few JavaScript lines that tie the shared bridge script to WebKit's message handler.
 */
#include "platform/linux/shell/injected_script.hpp"

#include <nlohmann/json.hpp>

#include "app/page/bridge_script.hpp"

namespace tovrin::linux_shell {

// Dumping key as JSON makes it a quoted, escaped JavaScript literal; dump throws if key is not
// valid UTF-8.
std::string injected_script(std::string_view key) {
  // WebKit's reply promise settles with the native side's envelope.
  const std::string transport = "  const channel = window.webkit.messageHandlers." + std::string(kCommandChannel) +
                                ";\n  const key = " + nlohmann::json(std::string(key)).dump() +
                                ";\n  const post = (message) => channel.postMessage(key + message);\n";
  return app::bridge_script("linux", transport);
}

}  // namespace tovrin::linux_shell
