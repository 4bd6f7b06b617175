// Test tool: prints every embedded page as the page server answers it, one
// JSON object per line: {"path", "status", "type", "headers", "body_base64"};
// with --page-script, prints the main window's page script instead; with
// --channel-script, the channel's page side; with --loader-url, the loader's
// address.
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/core/config.hpp"
#include "lib/pages/channel.hpp"
#include "lib/pages/page_script.hpp"
#include "lib/pages/page_server.hpp"

namespace {

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays UTF-8. The loop variable must be
// unsigned: with a signed char those bytes would be negative, fall below 0x20 and be escaped as
// control characters.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string base64(std::string_view data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for input shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                       (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  // One or two bytes are left. "M" (0x4D) gives indices 19 and 16, then padding: "TQ==". With two
  // bytes, "Ma" gives "TWE=".
  if (i < data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // An option that matches none of the three falls through to the page dump.
  const std::string_view option = argc > 1 ? argv[1] : "";
  if (option == "--page-script") {
    std::fputs(orvalis::page_script().c_str(), stdout);
    return 0;
  }
  if (option == "--channel-script") {
    std::fputs(orvalis::channel_script().c_str(), stdout);
    return 0;
  }
  if (option == "--loader-url") {
    std::fputs(std::string(orvalis::config::kLoaderUrl).c_str(), stdout);
    return 0;
  }
  for (const auto& page : orvalis::embedded_pages()) {
    const auto response = orvalis::serve_page(page.path);
    std::string headers = "{";
    for (const auto& [name, value] : response.headers) {
      // Size 1 means only the opening brace is there, so the first header gets no comma.
      if (headers.size() > 1) headers += ",";
      headers += json_string(name) + ":" + json_string(value);
    }
    headers += "}";
    // Base64 keeps the body free of zero bytes, at which %s would stop, and of characters that
    // need JSON escapes.
    std::printf("{\"path\":%s,\"status\":%d,\"type\":%s,\"headers\":%s,\"body_base64\":\"%s\"}\n",
                json_string(page.path).c_str(), response.status,
                json_string(response.content_type).c_str(), headers.c_str(),
                base64(response.body).c_str());
  }
  return 0;
}
