// Fuzz target: bridge-host's protocol. The input is what arrives on the host's
// standard input: request lines, one per line break, each answered in order by the
// real command table over a bridge that is fresh for every input (its state, an
// in-memory token store and launch-at-login service, no window).
//
// Every reply must be one line of valid UTF-8 holding a JSON object with an "id" that
// is a number or null, a boolean "ok" and, beside it, a "value" or a text "error"; a
// request the host read (anything but a refused command message) gets its number
// back, or null when it had none. No command may end by throwing while it holds the
// state's lock: the host still answers it, but the lock is then poisoned for the rest
// of the run.
//
// Whatever the commands saved must read back: when settings.json was written during
// an input, the settings reader takes it and finds the values the state holds.
//
// Commands read and write real files. Once per process a scratch folder is made with
// a settings folder and a small game folder (WTF/…/SavedVariables/Quellmoor.lua with
// a few bytes that are not UTF-8, and Interface/AddOns/Quellmoor), and each fresh
// bridge starts with that SavedVariables path, so reading the file and writing the
// add-on data file are reached without a save_sync_config first. The scratch folder
// goes inside $TMPDIR (scripts/fuzz points it at a RAM disk where one exists: every
// settings save is flushed to disk).

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bridge_state.hpp"
#include "core/command_context.hpp"
#include "core/services/clock.hpp"
#include "core/settings.hpp"
#include "core/settings_reader.hpp"
#include "core/text.hpp"
#include "fuzz_check.hpp"
#include "platform/memory/memory_credential_store.hpp"
#include "platform/memory/memory_launch_at_login.hpp"
#include "request_line.hpp"

namespace {

namespace fs = std::filesystem;
using tovrin::fuzz::require;

class FixedClock final : public tovrin::Clock {
 public:
  std::uint64_t now_unix_seconds() override { return 1'700'000'000; }
};

// The folders the commands may touch, removed when the process ends normally.
class ScratchFolder {
 public:
  ScratchFolder() {
    root_ = fs::temp_directory_path() / ("tovrin-request-line-fuzz." + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    const fs::path saved_variables_folder = root_ / "Game" / "WTF" / "Account" / "FUZZ" / "SavedVariables";
    fs::create_directories(saved_variables_folder);
    fs::create_directories(root_ / "Game" / "Interface" / "AddOns" / "Quellmoor");
    saved_variables_ = saved_variables_folder / "Quellmoor.lua";
    std::ofstream(saved_variables_, std::ios::binary)
        << "QuellmoorDB = {\n  [\"note\"] = \"Brannoc \xff\xfe \xed\xa0\x80 \xc3\",\n}\n";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  fs::path settings_path() const { return root_ / "config" / "settings.json"; }
  const fs::path& saved_variables() const { return saved_variables_; }

 private:
  fs::path root_;
  fs::path saved_variables_;
};

const ScratchFolder& scratch() {
  static const ScratchFolder folder;
  return folder;
}

void check_reply(std::string_view line, const std::string& reply) {
  require(reply.find('\n') == std::string::npos, "a reply is one line", reply);
  require(tovrin::text::is_valid_utf8(reply), "a reply is valid UTF-8", reply);
  const auto parsed = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  require(!parsed.is_discarded(), "a reply is valid JSON", reply);
  require(parsed.is_object(), "a reply is a JSON object", reply);
  const auto answered = parsed.find("id");
  require(answered != parsed.end() && (answered->is_null() || answered->is_number_integer()),
          "a reply has an \"id\" that is a number or null", reply);
  const auto ok = parsed.find("ok");
  require(ok != parsed.end() && ok->is_boolean(), "a reply has a boolean \"ok\"", reply);
  if (ok->get<bool>()) {
    require(parsed.contains("value"), "a successful reply has a \"value\"", reply);
  } else {
    const auto error = parsed.find("error");
    require(error != parsed.end() && error->is_string(), "a failed reply has a text \"error\"", reply);
    // A refused request: the number it carries is whatever of it could be seen.
    if (error->get_ref<const std::string&>().starts_with("Malformed command message")) return;
  }

  // The host read this request, so its number comes back as it was sent.
  const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  require(request.is_object(), "a request the host read is a JSON object", std::string(line) + "\n" + reply);
  const auto sent = request.find("id");
  require(*answered == (sent == request.end() ? nlohmann::json(nullptr) : *sent), "a reply carries the request's id",
          std::string(line) + "\n" + reply);
}

void check_lock(tovrin::BridgeState& state, std::string_view line, const std::string& reply) {
  const auto usable = state.locked([](tovrin::StateData&) -> tovrin::Result<bool> { return true; });
  require(usable.ok(), "no command ends by throwing while it holds the state's lock", std::string(line) + "\n" + reply);
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_saved_settings(tovrin::BridgeState& state) {
  const fs::path path = scratch().settings_path();
  if (!fs::exists(path)) return;
  const std::string saved = read_whole(path);
  const auto held =
      state.locked([](tovrin::StateData& data) -> tovrin::Result<tovrin::Settings> { return data.settings; });
  if (!held) return;  // a poisoned lock has been reported after its reply
  const auto reread = tovrin::parse_settings_json(saved);
  require(reread.ok(), "a saved settings file reads back", saved);
  require(*reread == *held, "a saved settings file holds the state's values", saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::error_code ignored;
  fs::remove(scratch().settings_path(), ignored);  // what is there afterwards, this input saved

  tovrin::Settings settings;
  settings.saved_variables_path = scratch().saved_variables().string();
  FixedClock clock;
  tovrin::MemoryCredentialStore credentials;
  tovrin::MemoryLaunchAtLogin launch_at_login;
  tovrin::BridgeState state(scratch().settings_path(), settings, clock.now_unix_seconds());
  tovrin::CommandContext context{state, clock, credentials, launch_at_login, nullptr};

  // Lines as bridge-host reads them: split at line feeds, blank ones skipped.
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::string reply = tovrin::bridge_host::answer_request_line(context, line);
    check_reply(line, reply);
    check_lock(state, line, reply);
  }
  check_saved_settings(state);
  return 0;
}
