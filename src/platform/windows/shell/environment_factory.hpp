#pragma once

// Where the page view gets its WebView2 environment from: the loader DLL in the
// program, a stand-in in the tests (Wine has no WebView2 Runtime).

#include <string>

#include "platform/windows/shell/webview2.hpp"

namespace tovrin::windows_shell {

class EnvironmentFactory {
 public:
  virtual ~EnvironmentFactory() = default;
  // Starts creating an environment; the handler runs later on this thread's message
  // loop. A failure here means the handler never runs.
  virtual HRESULT create_environment(const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const = 0;
};

}  // namespace tovrin::windows_shell
