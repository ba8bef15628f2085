#pragma once

// What the Windows page channel's tests and their stand-in page host
// (pipe_channel_peer.exe) share. The stand-in takes its flags in order, each one a
// thing it does at its start:
//
//   --echo=N           sends the command "echo", its argument N bytes of the pattern
//   --fill=N           sends the command "fill", asking for N bytes of the pattern back
//   --raw-oversized    sends a numbered line just over the bridge's limit
//   --raw-malformed    sends a numbered line cut short
//   --spawn-child      starts a stand-in of its own that ignores "quit" and its
//                      parent's going, and names it in the command "grandchild"
//   --die-mid-request  writes the first half of a request and ends itself at once
//                      (exit status kDiedExitCode)
//   --exit=N           ends itself at once with exit status N
//   --pause            takes nothing from its channel until its resume event is set
//                      (resume_event_name), after the commands before it
//   --ignore-quit      stays on the event "quit"
//   --ignore-parent    stays when its channel has gone
//
// First of all it tells the bridge "window-shown". Once every command it sent has its
// reply, it sends them all back in one last command, "report": {"replies": [...]},
// each {"id": N, "ok": ..., "value" or "error": ...}, a long text of the pattern
// shown as {"pattern_bytes": N}, anything else long as {"garbled_bytes": N}.

#include <windows.h>

#include <cstddef>
#include <string>

namespace tovrin::testing {

inline constexpr DWORD kDiedExitCode = 86;

// Plain characters, so the JSON text of the pattern is the pattern itself.
inline std::string channel_pattern(std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(bytes, '0');
  for (std::size_t at = 0; at < bytes; ++at) text[at] = kDigits[at % 16];
  return text;
}

// The event that ends the stand-in's --pause, named after its process id.
inline std::wstring resume_event_name(DWORD pid) {
  return L"Local\\tovrin-channel-peer-resume-" + std::to_wstring(pid);
}

}  // namespace tovrin::testing
