// Windows separates path components with "\" or "/" and writes "\"; paths may begin
// with a drive or a network share.

#include "core/path_style.hpp"

namespace tovrin {

const PathStyle& native_path_style() { return kWindowsPathStyle; }

}  // namespace tovrin
