#include "lib/net/probe.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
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

// The step of the check that `result` says failed, in words that name no
// address and no credential.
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

namespace {

using Clock = std::chrono::steady_clock;

// What the proxy's schemes allow: the signed-in user's own sign-in only.
// libcurl's GSS-API (Linux) and SSPI (Windows) take the user's ticket or
// logon when given an empty name and password; NTLM has no such source
// outside SSPI, so only Windows asks for it.
constexpr unsigned long kProxyAuth =
#ifdef _WIN32
    CURLAUTH_NEGOTIATE | CURLAUTH_NTLM;
#else
    CURLAUTH_NEGOTIATE;
#endif

struct Attempt {
  bool answered = false;  // the service's head arrived
  long status = 0;
  std::string why = {};     // when not answered, with the route's own words
  std::string reason = {};  // when not answered, the step that failed
};

std::string failure_text(CURL* c, CURLcode result) {
  long connect_code = 0;
  (void)curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code == 407) {
    long offered = 0;
    (void)curl_easy_getinfo(c, CURLINFO_PROXYAUTH_AVAIL, &offered);
    if (offered != 0 && (offered & static_cast<long>(kProxyAuth)) == 0) {
      return "o proxy pede usuário e senha (Basic ou Digest), que o Orvalis não guarda nem "
             "pergunta";
    }
    return "o proxy não aceitou a identificação da sessão do usuário (407)";
  }
  if (connect_code >= 300) return "o proxy recusou o túnel (" + std::to_string(connect_code) + ")";
  switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "nome do proxy não encontrado";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "nome do serviço não encontrado";
    case CURLE_COULDNT_CONNECT:
      return "conexão recusada";
    case CURLE_OPERATION_TIMEDOUT:
      return "tempo esgotado";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "o certificado recebido não vem de uma raiz confiável";
    case CURLE_SSL_CONNECT_ERROR:
      return "falha no TLS";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return "conexão interrompida";
    default:
      return curl_easy_strerror(result);
  }
}

Attempt attempt(const ProbeTarget& target, const Route* route, std::chrono::milliseconds limit,
                std::chrono::milliseconds connect_limit) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {.why = "sem cliente HTTP", .reason = "erro: cliente HTTP indisponível"};
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: */*"));
  if (!headers) return {.why = "sem cliente HTTP", .reason = "erro: cliente HTTP indisponível"};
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
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count())) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(connect_limit.count())) == CURLE_OK &&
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
  // A route of the system's: exactly that way, whatever the variables say.
  if (ok && route) {
    const auto proxy = route->proxy();
    ok = curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_NOPROXY, "") == CURLE_OK;
    if (ok && route->kind != Route::Kind::direct) {
      ok = curl_easy_setopt(c, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK &&
           curl_easy_setopt(c, CURLOPT_PROXYAUTH, kProxyAuth) == CURLE_OK &&
           // An empty name and password: the signed-in user's own.
           curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, ":") == CURLE_OK;
    }
  }
  if (!ok) return {.why = "sem cliente HTTP", .reason = "erro: cliente HTTP indisponível"};
  const CURLcode result = curl_easy_perform(c);
  if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && head.complete)) {
    return {.answered = true, .status = head.status};
  }
  long connect_code = 0;
  (void)curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  return {.why = failure_text(c, result),
          .reason = connect_code >= 300 ? "proxy (código " + std::to_string(connect_code) + ")"
                                        : failure_reason(result)};
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

// Whether the service's answer `status` counts as up, and the reason when not.
ProbeOutcome answered_with(long status) {
  if (status >= 200 && status <= 399) return true;
  return {false, "código de estado " + std::to_string(status)};
}

ProbeOutcome check_service(const ProbeTarget& target) {
  const auto deadline = Clock::now() + target.limit;
  if (!target.routes) {
    const auto done = attempt(target, nullptr, target.limit, target.limit);
    if (done.answered) return answered_with(done.status);
    return {false, done.reason, done.why};
  }
  const auto& routes = *target.routes;
  if (routes.empty()) return {false, "nenhuma rota utilizável", "nenhuma rota utilizável"};
  std::string failure = {};
  std::string reason = {};
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const auto left = left_until(deadline);
    if (left.count() == 0) {
      failure += (failure.empty() ? "" : "; ") + routes[i].name() + ": tempo esgotado";
      reason = "tempo limite";
      continue;
    }
    // Each route left gets its share of the time to connect, so that a
    // silent proxy leaves time for the next; the request as a whole keeps
    // to the deadline.
    const auto share =
        std::max(std::chrono::milliseconds(1), left / static_cast<long>(routes.size() - i));
    const auto done = attempt(target, &routes[i], left, share);
    if (done.answered) return answered_with(done.status);
    failure += (failure.empty() ? "" : "; ") + routes[i].name() + ": " + done.why;
    reason = done.reason;
  }
  return {false, reason, failure};
}

ServiceProbe::ServiceProbe(ProbeTarget target, RouteFinder::Lookup lookup, Log log)
    : target_(std::move(target)),
      finder_(std::move(lookup), target_.origin + "/login"),
      log_(log ? std::move(log) : Log(log_line)) {}

ProbeOutcome ServiceProbe::operator()(const std::optional<std::filesystem::path>& extra_roots) {
  const auto start = Clock::now();
  const auto deadline = start + target_.limit;
  const auto answer = finder_.routes(deadline);
  if (!answer) {
    report("rota do sistema indisponível: " + answer.error());
    return {false, "rota do sistema indisponível"};
  }
  auto target = target_;
  // The administrators' roots, read as the check runs, beside the built-in ones.
  const auto roots = trusted_roots(target_.trusted_roots_pem, extra_roots);
  target.trusted_roots_pem = roots;
  target.limit = left_until(deadline);
  const auto routes = usable_routes(*answer);
  const bool system_says_direct =
      routes.size() == 1 && routes.front() == Route{} && answer->size() == 1;
  if (!system_says_direct) target.routes = routes;
  if (target.limit.count() == 0) {
    report("rota do sistema: a consulta gastou o tempo da verificação");
    return {false, "tempo limite"};
  }
  auto outcome = check_service(target);
  if (outcome.ok) {
    report({});
  } else if (target.routes && !outcome.failure.empty()) {
    finder_.forget();
    report(routes.empty() ? std::string("nenhuma rota utilizável na resposta do sistema")
                          : "rotas do sistema sem resposta: " + outcome.failure);
  }
  return outcome;
}

void ServiceProbe::report(const std::string& failure) {
  std::lock_guard lock(mutex_);
  if (failure == last_) return;
  last_ = failure;
  if (!failure.empty()) log_("verificação de conexão: " + failure);
}

void log_line(const std::string& line) { std::fprintf(stderr, "Orvalis: %s\n", line.c_str()); }

ProbeTarget service_target() {
  return {.origin = std::string(config::kServiceOrigin),
          .trusted_roots_pem = embedded_roots(),
          .limit = std::chrono::seconds(6)};
}

}  // namespace orvalis
