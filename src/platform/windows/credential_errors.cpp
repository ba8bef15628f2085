/*
 * Maps a Windows error code to a message through one switch, with fixed texts for five codes and a
 * numbered one for the rest.
 */
#include "platform/windows/credential_errors.hpp"

#include <windows.h>

namespace tovrin::credential_errors {

std::string text_for(std::uint32_t code) {
  switch (code) {
    case ERROR_NOT_FOUND:
      return "No matching entry found in secure storage";
    case ERROR_NO_SUCH_LOGON_SESSION:
      return "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_INVALID_PARAMETER:
      return "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER";
    case ERROR_INVALID_FLAGS:
      return "Platform secure storage failure: Windows ERROR_INVALID_FLAGS";
    case ERROR_BAD_USERNAME:
      return "Platform secure storage failure: Windows ERROR_BAD_USERNAME";
    // Keeps an unlisted code identifiable by its decimal value: 5 ends the text with "error code
    // 5".
    default:
      return "Platform secure storage failure: Windows error code " + std::to_string(code);
  }
}

}  // namespace tovrin::credential_errors
