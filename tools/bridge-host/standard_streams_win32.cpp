// The C runtime on Windows opens standard streams in text mode, which would turn
// each "\n" of a reply into "\r\n".

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "standard_streams.hpp"

namespace tovrin::bridge_host {

void use_binary_standard_streams() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

}  // namespace tovrin::bridge_host
