/*
 * Looks through the start-up arguments for an exact match with the hidden-start flag; an empty
 * list gives false.
 */
#include "app/hidden_start.hpp"

#include <algorithm>

#include "core/identity.hpp"

namespace tovrin::app {

bool wants_hidden_start(const std::vector<std::string>& arguments) {
  return std::ranges::any_of(arguments, [](const std::string& argument) {
    return argument == identity::kHiddenArgument;
  });
}

}  // namespace tovrin::app
