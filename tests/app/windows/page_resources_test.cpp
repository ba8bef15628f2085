// The page files compiled into the executable, inflated as the page scheme serves them.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/shell/page_resources.hpp"

namespace tovrin::windows_shell {
namespace {

// Compares the embedded page files with their sources in TOVRIN_PAGE_DIR, read in binary so that
// line endings are not translated and the bytes can match exactly. A load has two layers: an error
// if it went wrong, otherwise an optional that is empty when no file has that path.
std::string file_text(const std::string& name) {
  std::ifstream file(std::string(TOVRIN_PAGE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(PageResources, EachPageFileComesBackAsWritten) {
  for (const std::string name : {"index.html", "app.js", "website.js", "diagnostics.js", "release.js", "style.css"}) {
    const std::string expected = file_text(name);
    // A source that cannot be opened reads as empty, so this stops the test before it compares
    // against nothing.
    ASSERT_FALSE(expected.empty()) << name;
    auto loaded = load_page_file("/" + name);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->has_value()) << name;
    EXPECT_EQ(**loaded, expected) << name;
  }
}

TEST(PageResources, NamesAreTheFilesAnyCase) {
  auto loaded = load_page_file("/INDEX.HTML");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->has_value());
}

// An unknown path is a successful load with an empty optional, not an error. The leading slash is
// required, and parent, dot and backslash forms are not resolved to a file.
TEST(PageResources, OtherPathsFindNothing) {
  const std::vector<std::string> cases = {
      "/", "", "index.html", "/missing.js", "/ui/index.html", "/../index.html", "/.\\index.html", "/index.html/"};
  for (const auto& path : cases) {
    auto loaded = load_page_file(path);
    ASSERT_TRUE(loaded) << path << ": " << loaded.error();
    EXPECT_FALSE(loaded->has_value()) << path;
  }
}

}  // namespace
}  // namespace tovrin::windows_shell
