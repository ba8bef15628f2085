/*
 * Maps a command name and its JSON arguments to a typed core function, and that function's result
 * back to JSON. run_command finds the table row by name and calls its handler with a CommandArgs
 * wrapped around the arguments. A handler defined here reads its arguments one at a time, returns
 * the first error, and calls the core function only when all of them were read. The reply
 * overloads then convert the value or pass the error on unchanged.
 */
#include "core/command_table.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/autostart_commands.hpp"
#include "core/command_args.hpp"
#include "core/diagnostics.hpp"
#include "core/game_save_sync.hpp"
#include "core/release_commands.hpp"
#include "core/saved_variables.hpp"
#include "core/saved_variables_chooser.hpp"
#include "core/saved_variables_finder.hpp"
#include "core/status.hpp"
#include "core/sync_config.hpp"
#include "core/token_commands.hpp"
#include "core/web_sync_data.hpp"
#include "core/web_sync_writer.hpp"
#include "core/window_commands.hpp"

namespace tovrin {
namespace {

using Json = nlohmann::ordered_json;
using Handler = Result<Json> (*)(CommandContext&, const CommandArgs&);

// Turns a command's typed result into what the page receives.
template <class T>
Result<Json> reply(Result<T> result) {
  if (!result) return std::move(result).take_error();
  // Booleans and strings become plain JSON values, and an optional string becomes a string or
  // null. Any other type needs a to_json overload, or the handler using it does not compile.
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    return Json(std::move(*result));
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *result ? Json(std::move(**result)) : Json(nullptr);
  } else {
    return to_json(std::move(*result));
  }
}

// A command without a value answers null on success, so the page can tell it from an error without
// a special case.
Result<Json> reply(Result<void> result) {
  if (!result) return std::move(result).take_error();
  return Json(nullptr);
}

// An optional argument: absent or null reads as fallback.
Result<bool> optional_boolean(const CommandArgs& args, std::string_view key, bool fallback) {
  // The fallback covers only a missing or null key. A key that is present with another type, such
  // as the string "true", still goes through boolean and is judged there.
  return args.given(key) ? args.boolean(key) : Result<bool>(fallback);
}

// An optional text: absent or null reads as nothing.
Result<std::optional<std::string>> optional_text(const CommandArgs& args, std::string_view key) {
  if (!args.given(key)) return std::optional<std::string>();
  auto value = args.text(key);
  if (!value) return std::move(value).take_error();
  return std::optional<std::string>(std::move(*value));
}

// The view points into the caller's string and copies nothing, so that optional must outlive the
// call. The handlers keep it in a local until the core function has returned.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Arguments are read in the order listed; the first failure ends the call. Both are
// required: a page that means to change the path alone says so with
// save_saved_variables_path, so an address left out by mistake is refused rather
// than quietly kept.
Result<Json> run_save_sync_config(CommandContext& c, const CommandArgs& args) {
  auto url = args.text("apiBaseUrl");
  if (!url) return std::move(url).take_error();
  auto path = args.text("savedVariablesPath");
  if (!path) return std::move(path).take_error();
  return reply(save_sync_config(c, *url, *path));
}

Result<Json> run_save_saved_variables_path(CommandContext& c, const CommandArgs& args) {
  auto path = args.text("savedVariablesPath");
  if (!path) return std::move(path).take_error();
  return reply(save_saved_variables_path(c, *path));
}

// Separates three cases: no reason given is a success holding nothing, a known code is a success
// holding the reason, and an unknown code is an argument error that quotes it.
Result<std::optional<SyncReason>> optional_reason(const CommandArgs& args) {
  if (!args.given("reason")) return std::optional<SyncReason>();
  auto code = args.text("reason");
  if (!code) return std::move(code).take_error();
  auto reason = parse_reason_code(*code);
  if (!reason) return args.invalid("reason", "unknown sync reason `" + *code + "`");
  return std::optional<SyncReason>(*reason);
}

// All three arguments are read before anything is recorded, so a bad reason cannot leave a result
// stored without one.
Result<Json> run_record_sync_result(CommandContext& c, const CommandArgs& args) {
  auto ok = args.boolean("ok");
  if (!ok) return std::move(ok).take_error();
  auto message = args.text("message");
  if (!message) return std::move(message).take_error();
  auto reason = optional_reason(args);
  if (!reason) return std::move(reason).take_error();
  return reply(record_sync_result(c, *ok, std::move(*message), *reason));
}

Result<Json> run_set_update_interval(CommandContext& c, const CommandArgs& args) {
  // Read as an unsigned 32-bit number, the type the command takes, so nothing is narrowed on the
  // way.
  auto minutes = args.u32("minutes");
  if (!minutes) return std::move(minutes).take_error();
  return reply(set_update_interval(c, *minutes));
}

// A document that cannot be read is refused whole, before any file is looked at.
Result<Json> run_write_web_sync_data(CommandContext& c, const CommandArgs& args) {
  auto value = args.value("webData");
  if (!value) return std::move(value).take_error();
  // The first star opens the Result and the second follows the pointer to the JSON value, which
  // still belongs to the caller's arguments.
  auto document = read_web_sync_data(**value);
  if (!document) return args.invalid("webData", document.error());
  auto written = write_web_sync_data(c.state, *document);
  // Called only after a successful write, and before the result is moved into the reply, since the
  // test needs it intact.
  if (written) addon_data_written(c);
  return reply(std::move(written));
}

Result<Json> run_set_autostart(CommandContext& c, const CommandArgs& args) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::move(enabled).take_error();
  return reply(set_autostart(c, *enabled));
}

// verifiedWebsite: the address the token was checked with, as get_sync_config gave it.
Result<Json> run_save_token(CommandContext& c, const CommandArgs& args) {
  auto token = args.text("token");
  if (!token) return std::move(token).take_error();
  // A missing or null address reaches save_token as nothing, which differs from an empty string:
  // that one is passed on as a given address.
  auto website = optional_text(args, "verifiedWebsite");
  if (!website) return std::move(website).take_error();
  return reply(save_token(c, *token, view_of(*website)));
}

Result<Json> run_save_token_verification(CommandContext& c, const CommandArgs& args) {
  auto member = args.text("memberName");
  if (!member) return std::move(member).take_error();
  auto guild = args.text("guildName");
  if (!guild) return std::move(guild).take_error();
  // The address is read last, after both required names, so a call lacking memberName and
  // verifiedWebsite is refused for memberName.
  auto website = optional_text(args, "verifiedWebsite");
  if (!website) return std::move(website).take_error();
  return reply(save_token_verification(c, *member, *guild, view_of(*website)));
}

Result<Json> run_set_sync_when_game_saves(CommandContext& c, const CommandArgs& args) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::move(enabled).take_error();
  return reply(set_sync_when_game_saves(c, *enabled));
}

Result<Json> run_report_page_activity(CommandContext& c, const CommandArgs& args) {
  auto syncing = args.boolean("syncing");
  if (!syncing) return std::move(syncing).take_error();
  // A page that leaves out byMember is taken to report a sync the member did not start.
  auto by_member = optional_boolean(args, "byMember", false);
  if (!by_member) return std::move(by_member).take_error();
  return reply(report_page_activity(c, *syncing, *by_member));
}

Result<Json> run_report_download_failure(CommandContext& c, const CommandArgs& args) {
  auto message = args.text("message");
  if (!message) return std::move(message).take_error();
  // The default stands when no reason is given and also for "download-failed", which the branch
  // below accepts without changing anything. "no-data" selects NoData, and any other text, say
  // "timeout", is refused before the report is made.
  DownloadFailure how = DownloadFailure::Failed;
  if (args.given("reason")) {
    auto code = args.text("reason");
    if (!code) return std::move(code).take_error();
    if (*code == "no-data") {
      how = DownloadFailure::NoData;
    } else if (*code != "download-failed") {
      return args.invalid("reason", "unknown download reason `" + *code + "`");
    }
  }
  return reply(report_download_failure(c, *message, how));
}

struct Command {
  std::string_view name;
  Handler run;
  // Defaults to false, so a new row counts as not waiting unless it says otherwise.
  bool waits_for_member = false;
};

// The lambdas capture nothing, which lets them convert to the plain function pointer in Handler.
// Handlers with arguments to read are named functions. Rows are found by name, so their order has
// no effect on the result, but names must stay unique: the first match wins and a second row of
// the same name would never run.
constexpr std::array kCommands{
    Command{"get_status", [](CommandContext& c, const CommandArgs&) { return reply(get_status(c)); }},
    Command{"save_sync_config", run_save_sync_config},
    Command{"save_saved_variables_path", run_save_saved_variables_path},
    Command{"read_saved_variables",
            [](CommandContext& c, const CommandArgs&) { return reply(read_saved_variables(c)); }},
    Command{"write_web_sync_data", run_write_web_sync_data},
    Command{"record_sync_result", run_record_sync_result},
    Command{"set_update_interval", run_set_update_interval},
    Command{"get_autostart", [](CommandContext& c, const CommandArgs&) { return reply(get_autostart(c)); }},
    Command{"set_autostart", run_set_autostart},
    Command{"save_token", run_save_token},
    Command{"get_token", [](CommandContext& c, const CommandArgs&) { return reply(get_token(c)); }},
    Command{"has_token", [](CommandContext& c, const CommandArgs&) { return reply(has_token(c)); }},
    Command{"clear_token", [](CommandContext& c, const CommandArgs&) { return reply(clear_token(c)); }},
    Command{"save_token_verification", run_save_token_verification},
    Command{"get_sync_config", [](CommandContext& c, const CommandArgs&) { return reply(get_sync_config(c)); }},
    Command{"minimize_to_tray", [](CommandContext& c, const CommandArgs&) { return reply(minimize_to_tray(c)); }},
    Command{"find_saved_variables",
            [](CommandContext& c, const CommandArgs&) { return reply(find_saved_variables(c)); }},
    Command{"choose_saved_variables_file",
            [](CommandContext& c, const CommandArgs&) { return reply(choose_saved_variables_file(c)); },
            /*waits_for_member=*/true},
    Command{"get_sync_when_game_saves",
            [](CommandContext& c, const CommandArgs&) { return reply(get_sync_when_game_saves(c)); }},
    Command{"set_sync_when_game_saves", run_set_sync_when_game_saves},
    Command{"report_page_activity", run_report_page_activity},
    Command{"report_download_failure", run_report_download_failure},
    Command{"get_diagnostics", [](CommandContext& c, const CommandArgs&) { return reply(get_diagnostics(c)); }},
    Command{"check_release", run_check_release},
    Command{"skip_release", run_skip_release},
    Command{"open_release_page", run_open_release_page},
};

}  // namespace

// Names must match exactly, including case. CommandArgs holds the name as a view and the arguments
// by reference, which is sound because the handler finishes before this call returns. An unknown
// name, say "foo", gives the error "Command foo not found" and runs nothing.
Result<nlohmann::ordered_json> run_command(CommandContext& context, std::string_view name, const nlohmann::json& args) {
  for (const auto& command : kCommands) {
    if (command.name == name) return command.run(context, CommandArgs(name, args));
  }
  return Error{"Command " + std::string(name) + " not found"};
}

// Answers from the table without running the command, so a host can ask beforehand. Only
// choose_saved_variables_file is marked; an unknown name gives false, and its error comes from
// run_command.
bool command_waits_for_member(std::string_view name) {
  for (const auto& command : kCommands) {
    if (command.name == name) return command.waits_for_member;
  }
  return false;
}

}  // namespace tovrin
