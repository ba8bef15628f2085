/*
 * Turns a feed's answer into at most one release to tell of. check_release reads the answer and
 * updates the release memory in one locked step, then reports a record to the page activity;
 * skip_release changes the same memory. What is shown is not stored as such: release_to_show works
 * it out anew from the memory, the feed set now and the bridge's own version, and checking,
 * skipping and opening all go through it.
 */
#include "core/release_check.hpp"

#include "core/identity.hpp"
#include "core/json_depth.hpp"
#include "core/release_address.hpp"
#include "core/release_version.hpp"
#include "core/services/clock.hpp"
#include "core/text.hpp"

namespace tovrin {
namespace {

// A feed's text quoted in the sync log: one plain line, short.
std::string feed_quote(std::string_view text) { return "`" + text::shorten(text::plain_line(text), 80) + "`"; }

// Parsed at the first call and kept from then on; value() throws if kVersion is no version.
const ReleaseVersion& own_version() {
  // The release tests hold kVersion to a version's form.
  static const ReleaseVersion version = parse_release_version(identity::kVersion).value();
  return version;
}

// A missing key and a null both count as false, so a feed may leave the flag out. A value of
// another kind, such as the text "true", is an error.
Result<bool> optional_flag(const nlohmann::json& json, const char* key) {
  const auto at = json.find(key);
  if (at == json.end() || at->is_null()) return false;
  if (!at->is_boolean()) return Error{std::string("its ") + key + " is not true or false"};
  return at->get<bool>();
}

// An empty text passes here; the version and address tests in read_release_answer turn it down.
Result<std::string> required_text(const nlohmann::json& json, const char* key) {
  const auto at = json.find(key);
  if (at == json.end() || !at->is_string()) return Error{std::string("it has no text ") + key};
  const auto& text = at->get_ref<const std::string&>();
  if (!text::is_valid_utf8(text)) return Error{std::string("its ") + key + " is not UTF-8"};
  return text;
}

}  // namespace

Result<std::optional<Release>> read_release_answer(int status, std::string_view body, std::string_view feed) {
  if (status != 200) return Error{"the feed answered with status " + std::to_string(status)};
  // Size and depth are tested on the raw text, before the parser builds a tree from it.
  if (body.size() > kMaxReleaseAnswerBytes) return Error{"the feed's answer is larger than 1 MiB"};
  if (json_nests_deeper_than(body, 64)) return Error{"the feed's answer nests too deep"};
  // With exceptions off, bad JSON comes back as a discarded value, which has to be ruled out
  // before the keys are looked up.
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Error{"the feed's answer is not JSON"};
  if (!json.is_object()) return Error{"the feed's answer is not a JSON object"};
  auto prefix = [](Error error) { return Error{"the feed's answer: " + error.text}; };
  auto tag = required_text(json, "tag_name");
  if (!tag) return prefix(std::move(tag).take_error());
  auto url = required_text(json, "html_url");
  if (!url) return prefix(std::move(url).take_error());
  auto draft = optional_flag(json, "draft");
  if (!draft) return prefix(std::move(draft).take_error());
  auto prerelease = optional_flag(json, "prerelease");
  if (!prerelease) return prefix(std::move(prerelease).take_error());
  const auto version = parse_release_version(*tag);
  if (!version) return Error{"the feed's tag_name " + feed_quote(*tag) + " is not a version"};
  if (!release_page_allowed(*url, feed)) {
    return Error{"the feed's html_url " + feed_quote(*url) + " is not an https:// address on the feed's host"};
  }
  // Comes after the version and address tests, so a draft with a bad tag is an error and not an
  // ignored release. The empty optional is a success, which check_release tells apart from a
  // failure.
  if (*draft || *prerelease) return std::optional<Release>();
  return std::optional<Release>(Release{version_text(*version), *url});
}

// The version may come from the kept memory, so it is parsed again; text that is no version counts
// as not newer, and so does an equal version.
bool newer_than_this_bridge(const Release& release) {
  const auto version = parse_release_version(release.version);
  return version && compare_versions(*version, own_version()) > 0;
}

std::optional<std::string> release_check_due(const StateData& state, std::uint64_t now_unix_seconds) {
  if (state.release_feed.empty()) return std::nullopt;
  const auto checked = state.release.checked_unix_seconds;
  // After a check at 1,000,000 the next is due from 1,086,400 on. The last test is for a clock
  // that was set back: without it, a check recorded far ahead would hold off the next one until
  // the clock had passed it by a day.
  const bool due = !checked || now_unix_seconds >= *checked + kReleaseCheckEverySeconds ||
                   *checked > now_unix_seconds + kReleaseCheckEverySeconds;
  return due ? std::optional<std::string>(state.release_feed) : std::nullopt;
}

std::optional<Release> release_to_show(const StateData& state) {
  const auto& found = state.release.found;
  if (state.release_feed.empty() || !found || found->version == state.release.skipped) return std::nullopt;
  // Tested on each call because the memory outlives the run that wrote it: since then the bridge
  // may have reached this version, or another feed may have been set.
  if (!newer_than_this_bridge(*found) || !release_page_allowed(found->url, state.release_feed)) return std::nullopt;
  return found;
}

nlohmann::ordered_json release_json(const std::optional<Release>& release) {
  if (!release) return nullptr;
  return nlohmann::ordered_json{{"version", release->version}, {"url", release->url}};
}

Result<std::optional<Release>> check_release(CommandContext& context, const ReleaseAnswer& answer) {
  ReleaseCheckRecord record;
  auto shown = context.state.locked([&](StateData& state) -> Result<std::optional<Release>> {
    if (state.release_feed.empty()) return Error{"No release feed is set: the bridge does not check for releases."};
    record.at_unix_seconds = context.clock.now_unix_seconds();
    auto read = answer.failure ? Result<std::optional<Release>>(Error{*answer.failure})
                               : read_release_answer(answer.status, answer.body, state.release_feed);
    ReleaseMemory& memory = state.release;
    memory.checked_unix_seconds = record.at_unix_seconds;
    if (!read) {
      // What an earlier answer found stands: a feed that fails for a day says nothing.
      record.failure = "The release check failed: " + text::shorten(text::plain_line(read.error()), 300) + ".";
    } else if (*read && newer_than_this_bridge(**read)) {
      memory.found = **read;
      // A skipped version is still stored as found; only the notice is held back. Once 1.4.0 has
      // been announced, the same answer a day later leaves to_announce empty.
      if (memory.found->version != memory.skipped && memory.found->version != memory.announced) {
        memory.announced = memory.found->version;
        record.to_announce = memory.found;
      }
    } else if (!*read) {
      // A draft or a pre-release: neither told nor taken for the latest.
    } else {
      // The answer named a full release that is not above this bridge's version, so an earlier
      // find no longer stands.
      memory.found.reset();
    }
    remember_syncs(state);
    return release_to_show(state);
  });
  // With no feed set, shown is an error and nothing is reported, as nothing was checked. A failed
  // answer does get here, with its reason in record.failure.
  if (shown && context.page_activity != nullptr) context.page_activity->release_checked(record);
  return shown;
}

Result<std::optional<Release>> skip_release(CommandContext& context, std::string_view version) {
  const auto parsed = parse_release_version(version);
  if (!parsed) return Error{"`" + text::shorten(text::plain_line(version), 80) + "` is not a version."};
  return context.state.locked([&](StateData& state) -> Result<std::optional<Release>> {
    // Written in the form found->version has, since release_to_show compares the two as plain
    // strings: `v1.4.0+5` is kept as `1.4.0`. One version is held at a time, so a later skip
    // replaces it.
    state.release.skipped = version_text(*parsed);
    remember_syncs(state);
    return release_to_show(state);
  });
}

// Asks release_to_show at the moment of opening, so a release skipped since the page last heard of
// it is turned down. The browser is called after the locked step, with a copy of the release.
Result<void> open_release_page(CommandContext& context) {
  auto shown =
      context.state.locked([](StateData& state) -> Result<std::optional<Release>> { return release_to_show(state); });
  if (!shown) return std::move(shown).take_error();
  if (!*shown) return Error{"There is no new release to open."};
  if (context.web_browser == nullptr) return Error{"No web browser can be opened from here."};
  return context.web_browser->open((*shown)->url);
}

}  // namespace tovrin
