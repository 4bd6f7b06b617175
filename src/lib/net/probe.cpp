#include "lib/net/probe.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "lib/core/config.hpp"

namespace orvalis {

namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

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

bool no_folder(CURLcode result) { return result == CURLE_OK || result == CURLE_NOT_BUILT_IN; }

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool probe_service(const ProbeTarget& target) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return false;
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: */*"));
  if (!headers) return false;
  const std::string url = target.origin + "/login";
  curl_blob roots{};
  roots.data = const_cast<char*>(target.trusted_roots_pem.data());
  roots.len = target.trusted_roots_pem.size();
  roots.flags = CURL_BLOB_COPY;

  Head head;
  CURL* c = curl.get();
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(target.limit.count())) ==
                CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            // Only the given roots: no system file, no system folder.
            curl_easy_setopt(c, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
            // (A TLS library that reads no folder of roots, such as Windows'
            // own, has no folder setting to clear.)
            no_folder(curl_easy_setopt(c, CURLOPT_CAPATH, nullptr)) &&
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            // No revocation lists fetched within the limit, on any system
            // (only Windows' TLS would fetch them).
            curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE)) ==
                CURLE_OK &&
            // A proxy's answer to CONNECT is not the service's head.
            curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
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
