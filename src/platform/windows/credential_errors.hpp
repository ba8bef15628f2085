#pragma once

// The texts of the Windows credential store's failures, by the system error the
// store left as the thread's last error.

#include <cstdint>
#include <string>

namespace tovrin::credential_errors {

// For a failure other than "no such entry" on a read or delete, and for every
// failure of a write (where ERROR_NOT_FOUND has a text of its own).
std::string text_for(std::uint32_t code);

// What a stored blob that is not well-formed UTF-16 reads as.
inline constexpr const char* kNotUtf16 = "Data is not UTF-8 encoded";

}  // namespace tovrin::credential_errors
