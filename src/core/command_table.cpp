#include "core/command_table.hpp"

namespace tovrin {

Result<nlohmann::ordered_json> run_command(CommandContext&, std::string_view name, const nlohmann::json&) {
  return Error{"Command " + std::string(name) + " not found"};
}

}  // namespace tovrin
