#pragma once

// Whether an address belongs to the bridge's own page. The command bridge hands out
// the member's token, so it answers only documents of this origin.

#include <string_view>

namespace tovrin::app {

// True for app://main/ and anything below it; false for every other scheme or host,
// including look-alikes such as app://main.example/ or app://mainx/.
bool is_own_page_address(std::string_view address);

}  // namespace tovrin::app
