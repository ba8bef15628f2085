#pragma once

// The one window and the page it shows, as every platform's shell creates them.

#include <string_view>

#include "core/identity.hpp"

namespace tovrin::app {

struct WindowSettings {
  std::string_view label = "main";
  std::string_view title = identity::kProductName;
  // Inner (client-area) sizes in logical pixels.
  int width = 480;
  int height = 660;
  int min_width = 420;
  int min_height = 560;
};

// The page's origin and address. The command bridge exists for this origin only.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://main";
inline constexpr std::string_view kPageUrl = "app://main/index.html";

// The rules the page runs under: scripts and styles only from its own files; it may
// talk to its own origin and to any http: or https: website (the guild's website can
// be a plain-HTTP address on the local network). Nothing else: no frames, plug-ins or
// workers (a frame would be a second document beside the page's own), no <base> to
// move its addresses, no form to send anything anywhere.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'self'; style-src 'self'; script-src 'self'; connect-src 'self' http: https:; "
    "frame-src 'none'; object-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";

}  // namespace tovrin::app
