// The executable's version as an ELF note ("readelf -n tovrin-bridge" shows it), so
// that the version can be read from the file without running it; "tovrin-bridge
// --version" prints the same version (app/shell/command_line).

#include <string_view>

#include "core/identity.hpp"

#ifndef TOVRIN_PROJECT_VERSION
#error "TOVRIN_PROJECT_VERSION must come from the build"
#endif

static_assert(std::string_view(TOVRIN_PROJECT_VERSION) == tovrin::identity::kVersion,
              "the project version and the identity's version differ");

// Owner "Tovrin", type 1, description the version text with its terminating zero.
#define TOVRIN_VERSION_NOTE_ASM(version)              \
  ".pushsection .note.tovrin.version, \"a\", @note\n" \
  ".balign 4\n"                                       \
  ".long 7\n"                                         \
  ".long 2f - 1f\n"                                   \
  ".long 1\n"                                         \
  ".asciz \"Tovrin\"\n"                               \
  ".balign 4\n"                                       \
  "1: .asciz \"" version                              \
  "\"\n"                                              \
  "2: .balign 4\n"                                    \
  ".popsection\n"

asm(TOVRIN_VERSION_NOTE_ASM(TOVRIN_PROJECT_VERSION));
