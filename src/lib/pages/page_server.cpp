#include "lib/pages/page_server.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstdlib>

#include "lib/core/config.hpp"

namespace orvalis {

namespace {

struct Directive {
  std::string_view name;
  std::string sources;
};

// Hashes of inline scripts that the platform's page bridge puts into the
// program's pages. The bridge here is injected as a user script, which the
// policy does not govern, so the list is empty.
constexpr std::array<std::string_view, 0> kScriptHashes{};

std::string script_sources() {
  std::string sources = "'self'";
  for (auto hash : kScriptHashes) {
    sources += ' ';
    sources += hash;
  }
  return sources;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string content_security_policy() {
  const std::array<Directive, 8> directives{{
      {"default-src", "'self'"},
      {"img-src", "'self' data:"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"script-src", script_sources()},
      {"connect-src", "'self' " + std::string(config::kChannelScheme) + ": " +
                          std::string(config::kChannelHttpOrigin) + " " +
                          std::string(config::kServiceOrigin)},
      {"frame-src", "'none'"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
  }};
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    policy += ' ';
    policy += directive.sources;
  }
  return policy;
}

std::string_view content_type_for(std::string_view path) {
  if (ends_with(path, ".html")) return "text/html; charset=utf-8";
  if (ends_with(path, ".js")) return "text/javascript; charset=utf-8";
  if (ends_with(path, ".css")) return "text/css; charset=utf-8";
  if (ends_with(path, ".json")) return "application/json";
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (ends_with(path, ".png")) return "image/png";
  if (ends_with(path, ".ico")) return "image/x-icon";
  return "application/octet-stream";
}

PageResponse serve_page(std::span<const EmbeddedPage> table, std::string_view path) {
  for (const auto& page : table) {
    if (page.path != path) continue;
    PageResponse response;
    response.body.resize(page.size);
    std::size_t decoded = page.size;
    const auto result =
        BrotliDecoderDecompress(page.brotli.size(), page.brotli.data(), &decoded,
                                reinterpret_cast<std::uint8_t*>(response.body.data()));
    // The table is fixed at build time and checked there; a failure here is a
    // broken build, not a run-time condition.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != page.size) std::abort();
    response.status = 200;
    response.content_type = content_type_for(page.path);
    if (ends_with(page.path, ".html")) {
      response.headers.emplace_back("Content-Security-Policy", content_security_policy());
    }
    return response;
  }
  PageResponse missing;
  missing.status = 404;
  missing.content_type = "text/plain; charset=utf-8";
  missing.body = "not found";
  return missing;
}

}  // namespace orvalis
