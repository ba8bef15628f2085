#pragma once

// The host speaks UTF-8 JSON lines ending in "\n" on every system.

namespace tovrin::bridge_host {

// Makes standard input and output pass bytes unchanged (no "\r\n" translation).
void use_binary_standard_streams();

}  // namespace tovrin::bridge_host
