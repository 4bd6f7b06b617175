/*
 * Asks the service for its login page and reports whether it answered, and if not, at which step
 * and by which route it failed. ServiceProbe finds the system's routes, joins the administrator's
 * roots to the built-in ones and passes a prepared target to check_service, which runs one attempt
 * per route until a response head arrives. One deadline covers the route lookup and the attempts
 * together. The kept routes and the last logged failure carry over from one check to the next.
 */
#include "lib/net/probe.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/core/config.hpp"
#include "lib/net/extra_roots.hpp"
#include "lib/net/request.hpp"

namespace orvalis {

namespace {

// Filled by on_header while a transfer runs. `complete` is what later tells a deliberate stop from
// a real write error.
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
    // A later block overwrites the status, so after an interim 100 and then a 200 the result is
    // 200. The blank line after the 100 does not end the transfer, since 100 is below 200.
    head->status = space == std::string_view::npos ? 0 : std::atol(line.data() + space + 1);
  } else if ((line == "\r\n" || line == "\n") && head->status >= 200) {
    head->complete = true;
    return 0;  // abort: the head is all we wanted
  }
  return size * count;
}

// Taking 0 bytes of a non-empty piece makes libcurl abort, so a body that does begin is cut at its
// first piece.
size_t on_body(char*, size_t, size_t, void*) { return 0; }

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

struct Attempt {
  bool answered = false;  // the service's head arrived
  long status = 0;
  std::string why = {};     // when not answered, with the route's own words
  std::string reason = {};  // when not answered, the step that failed
};

// Gives the wording for one route's entry in the log and in ProbeOutcome::failure. The proxy's
// CONNECT answer is looked at before `result`, because the result code alone does not say that a
// proxy refused; the code stays 0 when no proxy answered a CONNECT.
std::string failure_text(CURL* c, CURLcode result) {
  long connect_code = 0;
  (void)curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code == 407) {
    long offered = 0;
    (void)curl_easy_getinfo(c, CURLINFO_PROXYAUTH_AVAIL, &offered);
    // True when the proxy named its schemes and none is among those in kProxyAuth: an offer of
    // Basic alone gets this text, while Basic with Negotiate gets the general 407 one below.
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

// A null `route` leaves the choice of proxy to libcurl. `limit` bounds the whole request and
// `connect_limit` the connecting part of it.
Attempt attempt(const ProbeTarget& target, const Route* route, std::chrono::milliseconds limit,
                std::chrono::milliseconds connect_limit) {
  auto request = open_request({.url = target.origin + "/login",
                               .trusted_roots_pem = target.trusted_roots_pem,
                               .limit = limit,
                               .connect_limit = connect_limit,
                               .route = route ? std::optional(*route) : std::nullopt});
  if (!request) return {.why = "sem cliente HTTP", .reason = "erro: cliente HTTP indisponível"};
  Head head;
  CURL* c = request->curl.get();
  const bool ok = curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_HEADERDATA, &head) == CURLE_OK &&
                  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  if (!ok) return {.why = "sem cliente HTTP", .reason = "erro: cliente HTTP indisponível"};
  const CURLcode result = curl_easy_perform(c);
  // on_header stops the transfer by returning 0, which libcurl reports as CURLE_WRITE_ERROR, so
  // that code with a complete head is the normal success. Without a complete head it is a failure.
  if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && head.complete)) {
    return {.answered = true, .status = head.status};
  }
  long connect_code = 0;
  (void)curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  return {.why = failure_text(c, result),
          .reason = connect_code >= 300 ? "proxy (código " + std::to_string(connect_code) + ")"
                                        : failure_reason(result)};
}

// Never negative, and rounded down to whole milliseconds, so 0.9 ms left counts as 0. Callers must
// stop at 0 rather than pass it on, since libcurl takes a timeout of 0 as no limit.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

// Whether the service's answer `status` counts as up, and the reason when not.
ProbeOutcome answered_with(long status) {
  // A redirect counts as up: a 302 from the login page shows that the service answered. A 404 or a
  // 503 does not.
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
  // An empty list differs from no list: the system did answer, but nothing in it could be used, so
  // the proxy variables are not tried instead.
  if (routes.empty()) return {false, "nenhuma rota utilizável", "nenhuma rota utilizável"};
  std::string failure = {};
  std::string reason = {};
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const auto left = left_until(deadline);
    if (left.count() == 0) {
      // Routes that were never tried are still listed, so the failure text accounts for the whole
      // list.
      failure += (failure.empty() ? "" : "; ") + routes[i].name() + ": tempo esgotado";
      reason = "tempo limite";
      continue;
    }
    // Each route left gets its share of the time to connect, so that a
    // silent proxy leaves time for the next; the request as a whole keeps
    // to the deadline.
    const auto share =
        std::max(std::chrono::milliseconds(1), left / static_cast<long>(routes.size() - i));
    // With 6000 ms left and three routes, the first may spend 2000 ms connecting. If it fails
    // after 100 ms, the second gets 5900 / 2 = 2950 ms. The floor of 1 ms keeps a share from
    // rounding to 0, which libcurl would read as its own default.
    const auto done = attempt(target, &routes[i], left, share);
    // Any final status ends the search, even a 503: the route works, and another would reach the
    // same service.
    if (done.answered) return answered_with(done.status);
    failure += (failure.empty() ? "" : "; ") + routes[i].name() + ": " + done.why;
    reason = done.reason;
  }
  return {false, reason, failure};
}

// finder_ reads target_.origin, not the moved-from parameter, so target_ must stay declared before
// finder_ in the class. An empty `log` falls back to log_line.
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
  // The target holds a view, so `roots` must live until check_service has returned.
  target.trusted_roots_pem = roots;
  target.limit = left_until(deadline);
  const auto routes = usable_routes(*answer);
  // Both sizes are compared: an answer of one unusable entry and one direct one is not a plain
  // direct answer, and its direct route is then taken exactly, without the proxy variables.
  const bool system_says_direct =
      routes.size() == 1 && routes.front() == Route{} && answer->size() == 1;
  if (!system_says_direct) target.routes = routes;
  // Checked here because check_service without routes hands the limit straight to libcurl.
  if (target.limit.count() == 0) {
    report("rota do sistema: a consulta gastou o tempo da verificação");
    return {false, "tempo limite"};
  }
  auto outcome = check_service(target);
  if (outcome.ok) {
    report({});
  } else if (target.routes && !outcome.failure.empty()) {
    // The routes may be out of date, for instance after a change of network, so the next check
    // asks the system again. An answer with a bad status leaves `failure` empty and keeps them, as
    // the route itself worked.
    finder_.forget();
    report(routes.empty() ? std::string("nenhuma rota utilizável na resposta do sistema")
                          : "rotas do sistema sem resposta: " + outcome.failure);
  }
  return outcome;
}

// An empty `failure` records a success, so the same failure is logged again if it returns later.
// log_ runs with the mutex held, so a Log must not run this same probe.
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
