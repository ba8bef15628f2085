// POSIX systems separate path components with "/" alone.

#include "core/path_style.hpp"

namespace tovrin {

const PathStyle& native_path_style() { return kPosixPathStyle; }

}  // namespace tovrin
