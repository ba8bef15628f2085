#pragma once

// A text the WebView2 runtime hands out through a getter (an address, a source), which
// the caller owns and frees with CoTaskMemFree: taken here as UTF-8, and freed.

#include <windows.h>

#include <objbase.h>

#include <optional>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace tovrin::windows_shell {

// get is called with the place for the text, as the runtime's getters take it. Nothing
// when it failed, gave no text, or gave one that is not valid UTF-16.
template <class Get>
std::optional<std::string> runtime_text(Get&& get) {
  LPWSTR text = nullptr;
  const HRESULT result = get(&text);
  std::optional<std::string> utf8;
  if (SUCCEEDED(result) && text != nullptr) utf8 = wide_text::to_utf8(text);
  if (text != nullptr) ::CoTaskMemFree(text);
  return utf8;
}

}  // namespace tovrin::windows_shell
