#include "lib/net/probe.hpp"

#include <cstdlib>
#include <string>

#include "lib/core/config.hpp"
#include "lib/net/request.hpp"

namespace orvalis {

namespace {

struct Head {
  long status = 0;
  bool complete = false;
};

// Reads the status line of each header block; at the blank line that ends a
// final response's head, stops the transfer so that no body is read.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* head = static_cast<Head*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    head->status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
  } else if ((line == "\r\n" || line == "\n") && head->status >= 200) {
    head->complete = true;
    return 0;  // abort: the head is all we wanted
  }
  return size * count;
}

size_t on_body(char*, size_t, size_t, void*) { return 0; }

}  // namespace

bool probe_service(const ProbeTarget& target) {
  auto request = open_request({.url = target.origin + "/login",
                               .trusted_roots_pem = target.trusted_roots_pem,
                               .limit = target.limit});
  if (!request) return false;
  Head head;
  CURL* c = request->curl.get();
  const bool ok = curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_HEADERDATA, &head) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  if (!ok) return false;
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && head.complete)) return false;
  return head.status >= 200 && head.status <= 399;
}

bool probe_service() {
  return probe_service({.origin = std::string(config::kServiceOrigin),
                        .trusted_roots_pem = embedded_roots(),
                        .limit = std::chrono::seconds(6)});
}

}  // namespace orvalis
