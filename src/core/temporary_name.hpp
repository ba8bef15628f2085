#pragma once

// The name replace_file gives the temporary file it writes beside a target, and the
// test that a name is one of them: "." + the target's name + "." + ten characters of
// [0-9a-z] + ".tmp" (".settings.json.k3v9q0x7za.tmp"). Both systems' writers make the
// name and clear stale ones here, so that what is removed is exactly what they make.
// Templates over the system's character type: char on POSIX, wchar_t on Windows.

#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace tovrin::file_io {

inline constexpr std::size_t kTemporarySuffixLength = 10;

// A temporary file this old was left by a writer that never finished (a crash, a kill
// between its creation and the rename). A write in progress touches its file far more
// often than this, so a younger one may still be another writer's and is left alone.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

template <class Char>
std::basic_string<Char> temporary_name(std::basic_string_view<Char> target_name) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::basic_string<Char> name(1, Char('.'));
  name.append(target_name);
  name.push_back(Char('.'));
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) name.push_back(Char(kDigits[rng() % kDigits.size()]));
  for (const char c : std::string_view(".tmp")) name.push_back(Char(c));
  return name;
}

// Whether name is one that temporary_name could have given for target_name, and
// nothing else: the same target, the exact length, only the writer's characters.
template <class Char>
bool is_temporary_name_for(std::basic_string_view<Char> name, std::basic_string_view<Char> target_name) {
  const auto is = [](Char c, char expected) { return c == Char(expected); };
  const std::size_t length = 1 + target_name.size() + 1 + kTemporarySuffixLength + 4;
  if (target_name.empty() || name.size() != length || !is(name[0], '.')) return false;
  if (name.substr(1, target_name.size()) != target_name) return false;
  std::size_t at = 1 + target_name.size();
  if (!is(name[at++], '.')) return false;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i, ++at) {
    const Char c = name[at];
    if (!((c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('z')))) return false;
  }
  return is(name[at], '.') && is(name[at + 1], 't') && is(name[at + 2], 'm') && is(name[at + 3], 'p');
}

}  // namespace tovrin::file_io
