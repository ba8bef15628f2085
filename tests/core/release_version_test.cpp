/*
 * Checks how release version texts are parsed, ordered and written back, and which release page
 * addresses are accepted for a given feed address. Version text goes through parse_release_version
 * first; compare_versions and version_text take its parsed result. The address checks do not touch
 * versions: they pass a page address and its feed's address to release_page_allowed. The tables of
 * cases run in loops whose trace names the failing row.
 */
#include <gtest/gtest.h>

#include "core/identity.hpp"
#include "core/release_address.hpp"
#include "core/release_version.hpp"

namespace tovrin {
namespace {

// Reduces the comparison to its sign, so the table can hold plain -1, 0 and 1. Text that does not
// parse gives 99, which no row expects, so a refused version fails its row instead of passing as
// equal.
int order_of(std::string_view a, std::string_view b) {
  const auto x = parse_release_version(a);
  const auto y = parse_release_version(b);
  if (!x || !y) return 99;
  const auto order = compare_versions(*x, *y);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

TEST(ReleaseVersion, ComparesAsSemanticVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Numbers compare by value, not as text: 10 beats 3 although "10" sorts before "3". A
  // pre-release ranks below its own release but above the release before it. The last row needs
  // exact unsigned 64-bit numbers: as doubles both majors would round to the same value, and the
  // minor 9 would then win.
  const Case cases[] = {
      {"1.2.3", "1.2.3", 0},
      {"1.2.10", "1.2.3", 1},
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"v1.2.3", "1.2.3", 0},
      {"1.2.3-rc.1", "1.2.3", -1},
      {"1.2.3", "1.2.3-rc.1", 1},
      {"1.2.3-rc.1", "1.2.2", 1},
      {"1.2.3-alpha", "1.2.3-alpha.1", -1},
      {"1.2.3-alpha.1", "1.2.3-alpha.beta", -1},
      {"1.2.3-alpha.beta", "1.2.3-beta", -1},
      {"1.2.3-beta.2", "1.2.3-beta.11", -1},
      {"1.2.3-rc.1", "1.2.3-rc.1", 0},
      {"1.2.3+build.7", "1.2.3", 0},
      {"1.2.3-rc.1+sha.5114f85", "1.2.3-rc.1", 0},
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(order_of(c.a, c.b), c.order);
  }
}

TEST(ReleaseVersion, RefusesWhatIsNoVersion) {
  // The major number 99999999999999999999 is above 18446744073709551615, the largest unsigned
  // 64-bit value, so it must be refused rather than wrap round to a smaller version.
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "garbage",
                           "v",
                           "vv1.2.3",
                           "V1.2.3",
                           "01.2.3",
                           "1.02.3",
                           "1.2.3-",
                           "1.2.3-rc..1",
                           "1.2.3-rc.01",
                           "1.2.3+",
                           "1.2.3-r c",
                           "1.2.-3",
                           " 1.2.3",
                           "1.2.3 ",
                           "1..3",
                           "-1.2.3",
                           "99999999999999999999.0.0",
                           "1.2.3-\xC3\xA9",
                           "1.2.3-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_release_version(text));
  }
}

TEST(ReleaseVersion, TheBridgesOwnIsOne) { EXPECT_TRUE(parse_release_version(identity::kVersion)); }

TEST(ReleaseVersion, IsWrittenWithoutItsVAndBuild) {
  EXPECT_EQ(version_text(*parse_release_version("v1.4.0")), "1.4.0");
  EXPECT_EQ(version_text(*parse_release_version("1.4.0-rc.2+build.9")), "1.4.0-rc.2");
}

TEST(ReleasePage, OnlyHttpsOnTheFeedsHostOrLoopbackForLoopback) {
  struct Case {
    const char* url;
    const char* feed;
    bool allowed;
  };
  const Case cases[] = {
      {"https://releases.example.org/tovrin/0.2.0", "https://releases.example.org/feed.json", true},
      {"HTTPS://Releases.Example.ORG/x", "https://releases.example.org/feed.json", true},
      {"https://releases.example.org:8443/x", "https://releases.example.org/feed.json", true},
      {"https://releases.example.org./x", "https://releases.example.org/feed.json", true},
      {"https://elsewhere.example.net/x", "https://releases.example.org/feed.json", false},
      {"https://releases.example.org.elsewhere.example.net/x", "https://releases.example.org/feed.json", false},
      {"https://releases.example.org@elsewhere.example.net/x", "https://releases.example.org/feed.json", false},
      {"http://releases.example.org/x", "https://releases.example.org/feed.json", false},
      {"javascript:alert(1)", "https://releases.example.org/feed.json", false},
      {"file:///etc/passwd", "https://releases.example.org/feed.json", false},
      {"https://releases.example.org/a b", "https://releases.example.org/feed.json", false},
      {"https://releases.example.org/\n", "https://releases.example.org/feed.json", false},
      {"", "https://releases.example.org/feed.json", false},
      {"http://127.0.0.1:4000/r", "http://127.0.0.1:4001/feed", true},
      {"http://localhost:4000/r", "http://127.0.0.1:4001/feed", true},
      {"http://[::1]:4000/r", "http://localhost/feed", true},
      {"http://127.0.0.1/r", "https://releases.example.org/feed.json", false},
      {"http://192.168.1.50/r", "http://192.168.1.50/feed", false},
      {"https://[::1/r", "https://[::1]/feed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " from " + c.feed);
    EXPECT_EQ(release_page_allowed(c.url, c.feed), c.allowed);
  }
}

}  // namespace
}  // namespace tovrin
