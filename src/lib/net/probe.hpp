// The connection check: does the service answer over HTTPS right now?
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

struct ProbeTarget {
  std::string origin;                  // "https://host" (the probe asks for origin + "/login")
  std::string_view trusted_roots_pem;  // the only certificates trusted
  std::chrono::milliseconds limit = std::chrono::seconds(6);
};

// A check's answer, and why it failed: the step that failed ("resolução de
// nome", "conexão", "TLS", "tempo limite") or the status code, in words that
// name no address and no credential. A bare true or false is an answer
// without a reason.
struct ProbeOutcome {
  ProbeOutcome(bool answered, std::string why = {}) : ok(answered), reason(std::move(why)) {}
  bool ok;
  std::string reason;  // empty when ok
};

// One GET of origin + "/login" over HTTP/1.1 with a new client: ok for a
// status from 200 to 399 within the limit (name resolution included), a
// failure for anything else. Redirects are not followed, the body is never
// read, and the only header beyond the protocol's own is "Accept: */*".
ProbeOutcome check_service(const ProbeTarget& target);
inline bool probe_service(const ProbeTarget& target) { return check_service(target).ok; }

// Mozilla's root certificates as the build found them, in PEM.
std::string_view embedded_roots();

// The product's probe: SERVICE_ORIGIN against the embedded roots, and the
// roots of `extra_roots` beside them when it names a file.
ProbeOutcome check_service(const std::optional<std::filesystem::path>& extra_roots = std::nullopt);

}  // namespace orvalis
