#pragma once

// Which desktop the shell runs on, for the few words that differ between them (launch
// at login is "Windows startup" on Windows and signing in on Linux desktops).

namespace tovrin::app {

enum class Desktop { Windows, Linux };

}  // namespace tovrin::app
