#include "platform/windows/wide_text.hpp"

#include "core/utf16.hpp"

namespace tovrin::wide_text {

// wchar_t is a UTF-16 code unit on Windows; the copies only change the type.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring from_utf8(std::string_view utf8) {
  const auto units = utf16::from_utf8(utf8);
  return std::wstring(units.begin(), units.end());
}

std::optional<std::string> to_utf8(std::wstring_view wide) {
  return utf16::to_utf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace tovrin::wide_text
