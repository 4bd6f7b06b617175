// The server of the program's own pages: a plain function from a request path
// to a response, over the table of pages that the build embeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalis {

struct EmbeddedPage {
  std::string_view path;                 // "/index.html", "/assets/core-<hash>.js", ...
  std::span<const std::uint8_t> brotli;  // the built file, Brotli-compressed
  std::size_t size;                      // its size after decompression
};

struct PageResponse {
  int status = 404;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The table the build embeds in the program.
std::span<const EmbeddedPage> embedded_pages();

// The content security policy every HTML page carries.
std::string content_security_policy();

// Content type for a path by its extension.
std::string_view content_type_for(std::string_view path);

// Exact-path lookup: a path outside the table is not found, never a fallback page.
PageResponse serve_page(std::span<const EmbeddedPage> table, std::string_view path);
inline PageResponse serve_page(std::string_view path) { return serve_page(embedded_pages(), path); }

}  // namespace orvalis
