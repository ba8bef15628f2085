#pragma once

// The bridge's own page: its origin and the rules it runs under. The message handler
// hands out the member's token, so it answers only documents of this origin.

#include <string_view>

namespace tovrin::app {

// The page's origin and address. The page's way to the commands exists for this origin only.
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

// True for app://main/ and anything below it; false for every other scheme or host,
// including look-alikes such as app://main.example/ or app://mainx/.
bool is_own_page_address(std::string_view address);

// Whether the window may show a document at this address: the bridge's own page, or
// about:blank and about:srcdoc, which take the origin of the page that opens them and
// so bring no other origin in. Every other navigation is refused.
bool may_navigate_to(std::string_view address);

}  // namespace tovrin::app
