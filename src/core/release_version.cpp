/*
 * Reads a version from the outside in: a leading "v", the build metadata and the pre-release are
 * taken off in turn until three numbers are left. Comparison works on the parsed parts and relies
 * on the parser having refused leading zeros. Parsed versions that compare equal also give the
 * same text, so callers may compare the texts for equality.
 */
#include "core/release_version.hpp"

#include <algorithm>
#include <limits>

namespace tovrin {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero, small enough for 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. For
    // 18446744073709551616 the last digit is 6, the limit 1844674407370955160 and the value so far
    // 1844674407370955161, so it is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_identifier_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Keeps empty parts: `1..2` gives `1`, an empty part and `2`, and empty text gives one empty part.
// The callers count on this to refuse stray dots. The parts point into the given text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Empty text is refused through its one empty part, so `1.2.3-` and `1.2.3+` are no versions.
bool valid_identifiers(std::string_view text) {
  return std::ranges::all_of(split(text, '.'), [](std::string_view part) {
    return !part.empty() && std::ranges::all_of(part, is_identifier_character);
  });
}

// Numeric identifiers are compared without being converted, so they may be larger than 64 bits:
// `9` is below `11` by length, `11` below `12` by its characters.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_number = is_digits(a);
  const bool b_number = is_digits(b);
  if (a_number && b_number) {
    // Without leading zeros, the longer number is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a <=> b;
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  if (text.size() > kMaxVersionLength) return std::nullopt;
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Build metadata goes first because it may hold a dash: in `1.2.3+a-b` a search for the dash
  // would otherwise find a pre-release `b`.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view prerelease;
  // Only the first dash cuts; later ones belong to an identifier, so `1.0.0-x-y` has the single
  // identifier `x-y`.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    prerelease = text.substr(dash + 1);
    if (!valid_identifiers(prerelease)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto parts = split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  ReleaseVersion version;
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto value = number(parts[i]);
    if (!value) return std::nullopt;
    *fields[i] = *value;
  }
  if (!prerelease.empty()) {
    for (std::string_view part : split(prerelease, '.')) {
      // A numeric identifier has no leading zero either.
      if (is_digits(part) && part.size() > 1 && part.front() == '0') return std::nullopt;
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

std::strong_ordering compare_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // At least one side is a full release here: two of them are equal, and 1.4.0 is above
  // 1.4.0-rc.2.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() == b.prerelease.empty()) return std::strong_ordering::equal;
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // For `rc` against `rc.1` one identifier is common and equal, so the counts 1 and 2 decide and
  // `rc` is below.
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0) return order;
  }
  return a.prerelease.size() <=> b.prerelease.size();
}

// Parsing the text of a parsed version gives an equal version back, which the release check needs
// when it reads a stored one.
std::string version_text(const ReleaseVersion& version) {
  std::string text =
      std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  for (std::size_t i = 0; i < version.prerelease.size(); ++i) text += (i == 0 ? "-" : ".") + version.prerelease[i];
  return text;
}

}  // namespace tovrin
