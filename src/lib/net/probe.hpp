// The connection check: does the service answer over HTTPS right now?
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/net/routes.hpp"

namespace orvalis {

struct ProbeTarget {
  std::string origin;                  // "https://host" (the probe asks for origin + "/login")
  std::string_view trusted_roots_pem;  // the only certificates trusted
  std::chrono::milliseconds limit = std::chrono::seconds(6);
  // The ways to try, in order, each until the service's head arrives by
  // one; nothing: libcurl's own way, the standard proxy variables. A proxy
  // that asks who the user is gets the signed-in user's own credentials
  // (Negotiate through GSS-API or SSPI, NTLM through SSPI), never a stored
  // password and never a prompt.
  std::optional<std::vector<Route>> routes = std::nullopt;
};

// A check's answer, and why it failed: the step that failed ("resolução de
// nome", "conexão", "TLS", "tempo limite") or the status code, in words that
// name no address and no credential; and, by the system's routes, what each
// route met ("proxy http://p:3128: conexão recusada; direta: tempo
// esgotado"). A bare true or false is an answer without a reason.
struct ProbeOutcome {
  ProbeOutcome(bool answered, std::string why = {}, std::string by_routes = {})
      : ok(answered), reason(std::move(why)), failure(std::move(by_routes)) {}
  explicit operator bool() const noexcept { return ok; }
  bool ok;
  std::string reason;   // empty when ok
  std::string failure;  // empty when ok or when the service itself answered
};

// One GET of origin + "/login" over HTTP/1.1 with a new client, by the
// target's routes: ok for a status from 200 to 399 within the limit (name
// resolution included), a failure for anything else. Redirects are not
// followed, the body is never read, and the only header beyond the
// protocol's own is "Accept: */*".
ProbeOutcome check_service(const ProbeTarget& target);
inline bool probe_service(const ProbeTarget& target) { return check_service(target).ok; }

// Mozilla's root certificates as the build found them, in PEM.
std::string_view embedded_roots();

// The check by the web engine's route: before each probe, the system's
// routes for origin + "/login" (kept for a while by a RouteFinder), all
// within the target's limit. When the system names only a direct way, the
// probe is libcurl's own, so the standard proxy variables apply; when it
// names a proxy, its routes are taken as they are, variables aside, since
// they are the engine's. A failure by the system's routes, or of the lookup
// itself, is logged in one line, once until the next different failure or
// a success.
class ServiceProbe {
 public:
  using Log = std::function<void(const std::string& line)>;
  ServiceProbe(ProbeTarget target, RouteFinder::Lookup lookup, Log log = {});
  // The check, trusting the roots of `extra_roots` (a file of them) beside
  // the target's own when it names one.
  ProbeOutcome operator()(const std::optional<std::filesystem::path>& extra_roots = std::nullopt);

 private:
  void report(const std::string& failure);

  ProbeTarget target_;
  RouteFinder finder_;
  Log log_;
  std::mutex mutex_;
  std::string last_;
};

// One line on the standard error, as the client's other messages.
void log_line(const std::string& line);

// The product's probe target: SERVICE_ORIGIN against the embedded roots.
ProbeTarget service_target();

}  // namespace orvalis
