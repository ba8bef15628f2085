/*
 * Reads the arguments of the release commands and hands them to the functions that do the work.
 * The first argument that cannot be read ends the command with its error, before any state is
 * touched. Checking and skipping share one form of reply, made by shown.
 */
#include "core/release_commands.hpp"

#include <algorithm>

#include "core/release_check.hpp"

namespace tovrin {
namespace {

// An error passes through as it is; an empty optional is a success and becomes JSON null.
Result<nlohmann::ordered_json> shown(Result<std::optional<Release>> release) {
  if (!release) return std::move(release).take_error();
  return release_json(*release);
}

}  // namespace

// A failure, where given, stands for the whole answer; otherwise status and body are
// both needed.
Result<nlohmann::ordered_json> run_check_release(CommandContext& context, const CommandArgs& args) {
  ReleaseAnswer answer;
  if (args.given("failure")) {
    auto failure = args.text("failure");
    if (!failure) return std::move(failure).take_error();
    answer.failure = std::move(*failure);
    return shown(check_release(context, answer));
  }
  auto status = args.u32("status");
  if (!status) return std::move(status).take_error();
  auto body = args.text("body");
  if (!body) return std::move(body).take_error();
  // Capped so that the value fits an int: 4,000,000,000 becomes 999, which read_release_answer
  // turns down like any status other than 200.
  answer.status = static_cast<int>(std::min<std::uint32_t>(*status, 999));
  answer.body = std::move(*body);
  return shown(check_release(context, answer));
}

Result<nlohmann::ordered_json> run_skip_release(CommandContext& context, const CommandArgs& args) {
  auto version = args.text("version");
  if (!version) return std::move(version).take_error();
  return shown(skip_release(context, *version));
}

Result<nlohmann::ordered_json> run_open_release_page(CommandContext& context, const CommandArgs&) {
  if (auto opened = open_release_page(context); !opened) return std::move(opened).take_error();
  return nlohmann::ordered_json(nullptr);
}

}  // namespace tovrin
