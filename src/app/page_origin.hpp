#pragma once

// Whether an address belongs to the bridge's own page. The command bridge hands out
// the member's token, so it answers only documents of this origin.

#include <string_view>

namespace tovrin::app {

// True for app://main/ and anything below it; false for every other scheme or host,
// including look-alikes such as app://main.example/ or app://mainx/.
bool is_own_page_address(std::string_view address);

// Whether the window may show a document at this address: the bridge's own page, or
// about:blank and about:srcdoc, which take the origin of the page that opens them and
// so bring no other origin in. Every other navigation is refused.
bool may_navigate_to(std::string_view address);

}  // namespace tovrin::app
