/*
 * Checks the table of pages built into the program against the files the page build left on disk,
 * and the lookup that answers a path from that table. The tests walk embedded_pages(), hand the
 * paths to serve_page() and compare status, type, headers and body. read_built() supplies the
 * expected bytes and kPolicy the expected header. No state passes from one test to the next, and
 * the last one concerns the default window icon instead of the pages.
 */
#include "lib/pages/page_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "lib/core/config.hpp"

namespace orvalis {
namespace {

std::string read_built(std::string_view path) {
  // The leading slash has to go: joined as it stands, "/index.html" would count as a rooted path
  // and replace the folder. An empty path would make substr throw.
  std::ifstream in(std::filesystem::path(ORVALIS_TEST_PAGES_DIR) / path.substr(1),
                   std::ios::binary);
  // A fatal assertion cannot be used in a function that returns a value, so a missing file is
  // reported here and then read as empty text.
  EXPECT_TRUE(in) << "missing built file " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compared as one exact string, so the order and spacing of the directives count too.
const std::string kPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://" +
    std::string(config::kServiceHost) + "; frame-src 'none'; object-src 'none'; base-uri 'self'";

TEST(PageServer, TableHoldsTheBuiltFiles) {
  std::vector<std::string> shapes;
  for (const auto& page : embedded_pages()) {
    // The build puts eight characters of hash before the extension: "/assets/core-Ab3_x9-Z.js"
    // becomes "/assets/core-<hash>.js". Names without one pass unchanged.
    shapes.push_back(
        std::regex_replace(std::string(page.path), std::regex("-[A-Za-z0-9_-]{8}\\."), "-<hash>."));
  }
  // The match is exact in both directions: a page added to the build fails here until it is
  // listed.
  EXPECT_THAT(shapes, testing::UnorderedElementsAre(
                          "/index.html", "/offline.html", "/erro.html", "/settings.html",
                          "/suporte.html", "/assets/core-<hash>.js", "/assets/core-<hash>.css",
                          "/assets/app-<hash>.js", "/assets/settings-<hash>.js",
                          "/assets/suporte-<hash>.js", "/assets/suporte-<hash>.css"));
}

TEST(PageServer, ServesEveryEntryDecompressedWithItsTypeAndPolicy) {
  for (const auto& page : embedded_pages()) {
    SCOPED_TRACE(std::string(page.path));
    const auto response = serve_page(page.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, read_built(page.path));
    const bool html = page.path.ends_with(".html");
    if (html) {
      EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
      ASSERT_EQ(response.headers.size(), 1u);
      EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
      EXPECT_EQ(response.headers[0].second, kPolicy);
    } else {
      EXPECT_EQ(response.content_type, page.path.ends_with(".js") ? "text/javascript; charset=utf-8"
                                                                  : "text/css; charset=utf-8");
      EXPECT_TRUE(response.headers.empty());
    }
  }
}

TEST(PageServer, PathsOutsideTheTableAreNotFound) {
  // The lookup is by exact text: "/" does not lead to the index, case is not folded, and a query
  // is not cut off.
  for (std::string_view path :
       {"/", "", "index.html", "/INDEX.html", "/Index.html", "/index.html/", "/index.htm",
        "/index.html?x=1", "/assets/", "/../index.html", "//index.html", "/nope.html"}) {
    SCOPED_TRACE(std::string(path));
    const auto response = serve_page(path);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.headers.empty());
    EXPECT_EQ(response.body.find("<html"), std::string::npos);
  }
}

TEST(PageServer, PagesReferOnlyToAssetsInTheTable) {
  const std::regex asset("(?:src|href)=\"(/assets/[^\"]+)\"");
  for (std::string_view page : {"/index.html", "/offline.html", "/erro.html", "/settings.html"}) {
    // The regex iterators point into this string, so it must outlive the loop.
    const auto body = serve_page(page).body;
    int references = 0;
    for (std::sregex_iterator it(body.begin(), body.end(), asset), end; it != end; ++it) {
      ++references;
      EXPECT_EQ(serve_page((*it)[1].str()).status, 200) << page << " -> " << (*it)[1];
    }
    // Without a minimum, a pattern that matched nothing would let the page pass unchecked.
    EXPECT_GE(references, 3) << page;
  }
}

TEST(PageServer, ContentTypesByExtension) {
  EXPECT_EQ(content_type_for("/a.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/a.png"), "image/png");
  EXPECT_EQ(content_type_for("/a"), "application/octet-stream");
}

TEST(DefaultIcon, EveryPixelIsOpaqueViolet) {
  const auto pixels = config::default_window_icon();
  // 1024 bytes, four for each pixel; a fatal check, since the loop reads up to i + 3.
  ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i], 0x5A);
    ASSERT_EQ(pixels[i + 1], 0x2E);
    ASSERT_EQ(pixels[i + 2], 0xA6);
    ASSERT_EQ(pixels[i + 3], 0xFF);
  }
}

}  // namespace
}  // namespace orvalis
