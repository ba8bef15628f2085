// The page's files as both shells serve them, and where the window may go.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/page/page_files.hpp"
#include "app/page/page_origin.hpp"
#include "app/shell/window_settings.hpp"

namespace tovrin::app {
namespace {

// Checks three decisions about page addresses against tables: which file an address names, which
// headers go out with that file, and whether the window may open an address. A row holds an input
// and its expected answer, and the input is printed when a row fails. The functions are called
// directly, with no window or server.
TEST(PageFiles, AnAddressOfThePageNamesAFileBelowTheOrigin) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"app://main/index.html", "/index.html"},
      {"app://main/app.js?v=2", "/app.js"},
      {"app://main/style.css#top", "/style.css"},
      {"app://main/index.html?next=a#b", "/index.html"},
      {"app://main/", "/"},
      {"app://main", std::nullopt},
      {"app://main.example/index.html", std::nullopt},
      {"app://mainx/index.html", std::nullopt},
      {"https://main/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [address, path] : cases) EXPECT_EQ(page_file_path(address), path) << address;
}

TEST(PageFiles, EachFileGoesOutWithItsTypeAndThePagesRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/style.css", "text/css; charset=utf-8"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/notes.txt", "application/octet-stream"},
      {"/", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    // The rules are the same for all types; just the content type varies. Unlisted endings, and
    // "/" which has none, fall back to application/octet-stream.
    const HeaderList expected = {
        {"Content-Type", type},
        {"Content-Security-Policy",
         "default-src 'self'; style-src 'self'; script-src 'self'; connect-src 'self' http: https:; "
         "frame-src 'none'; object-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
    };
    EXPECT_EQ(page_response_headers(path), expected) << path;
    EXPECT_EQ(page_content_type(path), type) << path;
  }
}

TEST(PageFiles, TheWindowShowsOnlyThePagesOwnDocuments) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"app://main/index.html", true},
      {"app://main/index.html#settings", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"about:blank#x", false},
      {"app://main.example/index.html", false},
      {"https://guild.example.com/", false},
      {"http://127.0.0.1:3001/sync/webdata", false},
      {"file:///C:/Users/member/page.html", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<p>", false},
      {"", false},
  };
  // The two about: addresses must match in full, so "about:blank#x" is refused, while a fragment
  // on the page's own address is accepted.
  for (const auto& [address, allowed] : cases) EXPECT_EQ(may_navigate_to(address), allowed) << address;
}

}  // namespace
}  // namespace tovrin::app
