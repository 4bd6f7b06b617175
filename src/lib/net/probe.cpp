#include "lib/net/probe.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#ifdef ORVALIS_PROBE_OPENSSL
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

#include "lib/core/config.hpp"
#include "lib/net/extra_roots.hpp"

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

#ifdef ORVALIS_PROBE_OPENSSL
struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreDeleter>;

Store parse_roots(std::string_view pem) {
  Store store(X509_STORE_new());
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!store || !bio) return nullptr;
  STACK_OF(X509_INFO)* found = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
  if (!found) return nullptr;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(found); ++i) {
    X509* certificate = sk_X509_INFO_value(found, i)->x509;
    if (certificate && X509_STORE_add_cert(store.get(), certificate) == 1) ++added;
  }
  sk_X509_INFO_pop_free(found, X509_INFO_free);
  return added > 0 ? std::move(store) : nullptr;
}

// Each set of roots a probe is given, parsed once per process: parsing the
// public set takes longer than a handshake with a near server. Known by its
// text, so that a set is never mistaken for another.
X509_STORE* parsed_roots(std::string_view pem) {
  static std::mutex mutex;
  static std::vector<std::pair<std::string, Store>> parsed;
  std::lock_guard lock(mutex);
  for (const auto& [text, store] : parsed) {
    if (text == pem) return store.get();
  }
  auto store = parse_roots(pem);
  if (!store) return nullptr;
  return parsed.emplace_back(std::string(pem), std::move(store)).second.get();
}

// The TLS context trusts the parsed roots and nothing else.
CURLcode use_roots(CURL*, void* context, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}
#endif

// Trusts `roots` only: no system file, no system folder.
bool trust_only(CURL* c, curl_blob& roots) {
  if (curl_easy_setopt(c, CURLOPT_CAINFO, nullptr) != CURLE_OK ||
      // (A TLS library that reads no folder of roots, such as Windows' own,
      // has no folder setting to clear.)
      !no_folder(curl_easy_setopt(c, CURLOPT_CAPATH, nullptr))) {
    return false;
  }
#ifdef ORVALIS_PROBE_OPENSSL
  const std::string_view pem(static_cast<const char*>(roots.data), roots.len);
  if (X509_STORE* store = parsed_roots(pem);
      store && curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, use_roots) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, store) == CURLE_OK) {
    return true;
  }
#endif
  return curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK;
}

// The step of the check that `result` says failed.
std::string failure_reason(CURLcode result) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "resolução de nome";
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "conexão";
    case CURLE_OPERATION_TIMEDOUT:
      return "tempo limite";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "TLS";
    default:
      // libcurl's fixed text for the code: it names no address.
      return std::string("erro: ") + curl_easy_strerror(result);
  }
}

}  // namespace

ProbeOutcome check_service(const ProbeTarget& target) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {false, "erro: cliente HTTP indisponível"};
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: */*"));
  if (!headers) return {false, "erro: cliente HTTP indisponível"};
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
            trust_only(c, roots) && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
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
  if (!ok) return {false, "erro: cliente HTTP indisponível"};
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && head.complete)) {
    return {false, failure_reason(result)};
  }
  if (head.status >= 200 && head.status <= 399) return true;
  return {false, "código de estado " + std::to_string(head.status)};
}

ProbeOutcome check_service(const std::optional<std::filesystem::path>& extra_roots) {
  const auto roots = trusted_roots(embedded_roots(), extra_roots);
  return check_service({.origin = std::string(config::kServiceOrigin),
                        .trusted_roots_pem = roots,
                        .limit = std::chrono::seconds(6)});
}

}  // namespace orvalis
