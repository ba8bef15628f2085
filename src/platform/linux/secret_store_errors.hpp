#pragma once

// The two kinds of error text the keyring-backed credential store reports:
// the Secret Service could not be reached at all, or it answered with a failure.

#include <string>
#include <string_view>

#include "core/result.hpp"

typedef struct _GError GError;

namespace tovrin::secret_store_errors {

inline constexpr std::string_view kUnreachablePrefix = "Couldn't access platform secure storage: ";
inline constexpr std::string_view kFailurePrefix = "Platform secure storage failure: ";

// No session bus, or no Secret Service on it (nothing to connect to, not
// startable, gone away).
Error unreachable(const GError* error);

// A failure of a call to a reachable service; one that shows the service has
// vanished in the meantime is reported as unreachable.
Error failure(const GError* error);
Error failure(std::string_view reason);

}  // namespace tovrin::secret_store_errors
