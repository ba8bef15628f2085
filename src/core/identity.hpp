#pragma once

// The bridge's fixed identity, shared by the shell, the services and the page's defaults.

#include <string_view>

namespace tovrin::identity {

inline constexpr std::string_view kProductName = "Tovrin Bridge";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kAppId = "com.tovrin.bridge";

// What launch at login starts the bridge with: its window hidden, in the tray. The
// command line's other arguments are app/shell/command_line's.
inline constexpr std::string_view kHiddenArgument = "--hidden";

// The settings file inside the settings folder.
inline constexpr std::string_view kSettingsFileName = "settings.json";

// Credential-store entry of the member's sync token.
inline constexpr std::string_view kCredentialService = kAppId;
inline constexpr std::string_view kCredentialUser = "api-token";

// Website address used when none is saved, and the examples the connection form offers.
inline constexpr std::string_view kDefaultApiBaseUrl = "http://localhost:3001";
inline constexpr std::string_view kExampleWebAddress = "https://guild.example.com";
inline constexpr std::string_view kExampleIpAddress = "192.168.1.50:3001";

}  // namespace tovrin::identity
