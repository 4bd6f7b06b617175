/*
 * Prepares libcurl requests with fixed rules for trust, proxies and time, and runs those whose
 * body the caller wants. open_request sets every option and hands back a ready handle; fetch_body
 * adds a size-limited body callback, performs the request and turns the outcome into success or a
 * reason. Where OpenSSL is built in, parsed root sets are shared by the whole process under a
 * mutex, while each request has a handle of its own.
 */
#include "lib/net/request.hpp"

#include <mutex>
#include <utility>
#include <vector>

#ifdef ORVALIS_PROBE_OPENSSL
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

namespace orvalis {

namespace {

// A build of libcurl without the folder option answers CURLE_NOT_BUILT_IN, which here means there
// is nothing to clear.
bool no_folder(CURLcode result) { return result == CURLE_OK || result == CURLE_NOT_BUILT_IN; }

// Must run before the first handle is made. Threads that arrive together wait for the one doing
// the setup, so none goes on with a half-initialised library.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

#ifdef ORVALIS_PROBE_OPENSSL
struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreDeleter>;

// Null when memory runs out, when the text cannot be read as PEM, or when no certificate could be
// added. A certificate the store turns down is skipped and the others still count.
Store parse_roots(std::string_view pem) {
  Store store(X509_STORE_new());
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!store || !bio) return nullptr;
  STACK_OF(X509_INFO)* found = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
  if (!found) return nullptr;
  int added = 0;
  for (int i = 0; i < sk_X509_INFO_num(found); ++i) {
    // Null for an entry that holds something else, such as a lone key or a revocation list.
    X509* certificate = sk_X509_INFO_value(found, i)->x509;
    if (certificate && X509_STORE_add_cert(store.get(), certificate) == 1) ++added;
  }
  // The store took its own reference to each certificate it accepted, so the list can be freed
  // whole.
  sk_X509_INFO_pop_free(found, X509_INFO_free);
  return added > 0 ? std::move(store) : nullptr;
}

// Each set of roots a probe is given, parsed once per process: parsing the
// public set takes longer than a handshake with a near server. Known by its
// text, so that a set is never mistaken for another.
X509_STORE* parsed_roots(std::string_view pem) {
  // The lock is also held while parsing, so two requests that need the same new set parse it once.
  static std::mutex mutex;
  static std::vector<std::pair<std::string, Store>> parsed;
  std::lock_guard lock(mutex);
  for (const auto& [text, store] : parsed) {
    if (text == pem) return store.get();
  }
  auto store = parse_roots(pem);
  if (!store) return nullptr;
  // The pointer stays valid as the vector grows, because moving a Store does not move the
  // X509_STORE it owns, and entries are never removed. A failed parse is not remembered and is
  // tried again at the next request.
  return parsed.emplace_back(std::string(pem), std::move(store)).second.get();
}

// The TLS context trusts the parsed roots and nothing else.
CURLcode use_roots(CURL*, void* context, void* store) {
  // The set1 form adds a reference, so freeing this context later leaves the shared store alive
  // for other requests.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}
#endif

// Trusts `roots` only: no system file, no system folder.
bool trust_only(CURL* c, curl_blob& roots) {
  // Cleared first, because libcurl may be built with a default file and folder that would add the
  // system's roots to the given ones.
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
  // Used without OpenSSL, and also when the parsed store is not to be had or cannot be set.
  return curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK;
}

// `seen` never exceeds `max_bytes`, which is what lets on_body subtract the two unsigned values
// without wrapping. `sink` is borrowed from fetch_body's caller for the length of the transfer.
struct Body {
  std::uint64_t max_bytes = 0;
  std::uint64_t seen = 0;
  bool too_long = false;
  const std::function<bool(std::string_view)>* sink = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t got = size * count;
  // With a limit of 100 and 90 seen, a piece of 10 passes and one of 11 stops the transfer before
  // any of it reaches the sink. Comparing with the room left avoids the overflow that seen + got
  // could have.
  if (got > body->max_bytes - body->seen) {
    body->too_long = true;
    return 0;
  }
  body->seen += got;
  // Any count other than `got` makes libcurl abort, so 0 carries the sink's refusal.
  return (*body->sink)({data, got}) ? got : 0;
}

}  // namespace

// The options form one chain that stops at the first failure, so a handle that missed a setting,
// above all one of trust, is never returned. libcurl does not copy the header list, so it travels
// in the Request beside the handle and must live as long as the transfers do.
std::expected<Request, std::string> open_request(const RequestTarget& target) {
  global_init();
  Request request{
      std::unique_ptr<CURL, CurlDeleter>(curl_easy_init()),
      std::unique_ptr<curl_slist, SlistDeleter>(curl_slist_append(nullptr, "Accept: */*"))};
  if (!request.curl || !request.headers) return std::unexpected("sem memória para o pedido");
  curl_blob roots{};
  roots.data = const_cast<char*>(target.trusted_roots_pem.data());
  roots.len = target.trusted_roots_pem.size();
  // libcurl makes its own copy of the text, so the caller's buffer is not needed once this
  // function has returned.
  roots.flags = CURL_BLOB_COPY;

  CURL* c = request.curl.get();
  bool ok =
      curl_easy_setopt(c, CURLOPT_URL, target.url.c_str()) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(target.limit.count())) ==
          CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(target.connect_limit.value_or(target.limit).count())) ==
          CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, request.headers.get()) == CURLE_OK &&
      trust_only(c, roots) && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      // No revocation lists fetched within the limit, on any system (only
      // Windows' TLS would fetch them).
      curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE)) ==
          CURLE_OK &&
      // A proxy's answer to CONNECT is not the service's head.
      curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  if (ok && target.route) {
    const auto proxy = target.route->proxy();
    // For a direct route the text is empty, which libcurl takes as no proxy at all, even when a
    // proxy variable is set. Leaving the option unset would let the variable decide.
    ok = curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_NOPROXY, "") == CURLE_OK;
    if (ok && target.route->kind != Route::Kind::direct) {
      // The tunnel keeps TLS between this client and the service, with an HTTP proxy passing on
      // encrypted bytes.
      ok = curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_PROXYAUTH, kProxyAuth) == CURLE_OK &&
           // An empty name and password: the signed-in user's own.
           curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, ":") == CURLE_OK;
    }
  }
  if (!ok) return std::unexpected("o pedido não pôde ser preparado");
  return request;
}

// The sink receives pieces before the status is judged, an error page's body included, so what it
// has gathered counts only once this returns success.
std::expected<void, std::string> fetch_body(const RequestTarget& target, std::uint64_t max_bytes,
                                            const std::function<bool(std::string_view)>& sink) {
  auto request = open_request(target);
  if (!request) return std::unexpected(request.error());
  CURL* c = request->curl.get();
  Body body{.max_bytes = max_bytes, .sink = &sink};
  if (curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &body) != CURLE_OK) {
    return std::unexpected("o pedido não pôde ser preparado");
  }
  const CURLcode result = curl_easy_perform(c);
  // Asked before the result, which would only say that writing failed.
  if (body.too_long) return std::unexpected("a resposta passa do tamanho esperado");
  long status = 0;
  (void)curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    // The status explains more than the transfer error when both exist, as when the sink turns
    // down the body of a 404.
    if (status >= 300) return std::unexpected("resposta HTTP " + std::to_string(status));
    return std::unexpected(curl_easy_strerror(result));
  }
  if (status < 200 || status > 299)
    return std::unexpected("resposta HTTP " + std::to_string(status));
  return {};
}

}  // namespace orvalis
