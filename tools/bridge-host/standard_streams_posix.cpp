// POSIX streams carry bytes unchanged already.

#include "standard_streams.hpp"

namespace tovrin::bridge_host {

void use_binary_standard_streams() {}

}  // namespace tovrin::bridge_host
