// The ways out to the service: straight, or through a proxy, as the system
// answers for the web engine; and the finder that asks the system for them
// within a check's time, keeping an answer for a short while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct Route {
  enum class Kind { direct, http, https, socks4, socks4a, socks5 };
  Kind kind = Kind::direct;
  std::string host;  // a bracketed literal for IPv6
  int port = 0;

  // The proxy as libcurl takes it: empty for a direct route. A SOCKS 5 proxy
  // resolves the service's name itself, as the engine has it do.
  std::string proxy() const;
  // For the log: "direta" or the proxy's scheme, host and port.
  std::string name() const;
  bool operator==(const Route&) const = default;
};

// One entry of the system's answer, a proxy URI ("direct://",
// "http://host:port", "https://…", "socks5://…", "socks4a://…", "socks4://…",
// "socks://…" for SOCKS 5): nothing for anything else (an unknown scheme, no
// host, a bad port). A user name and password in the URI are dropped: the
// check never sends a stored password.
std::optional<Route> parse_route(std::string_view uri);

// The usable entries of the system's answer, in its order, each once.
std::vector<Route> usable_routes(std::span<const std::string> uris);

// A proxy list of Windows' Internet settings or of WinHTTP's answer
// ("host:port", "https=host:port;socks=host:port", "PROXY a:1; DIRECT", ...)
// as the proxy URIs for an https URL, in order. Entries for other schemes
// are left out; "socks=" is SOCKS 4, as Windows means it.
std::vector<std::string> windows_proxy_uris(std::string_view list);

// Whether Windows' bypass list ("<local>;*.example.com;10.*") names `host`:
// "<local>" matches a name without a dot, other entries are patterns with
// "*" for any text, compared without case.
bool windows_bypass_names(std::string_view bypass_list, std::string_view host);

// Asks the system for the routes to one URL on a thread of its own, so that
// a lookup that never ends (a PAC server that accepts and never answers)
// holds no caller past its deadline; at most one lookup runs at a time, and
// a late answer serves the next caller.
class RouteFinder {
 public:
  using Answer = std::expected<std::vector<std::string>, std::string>;
  using Lookup = std::function<Answer(const std::string& url)>;
  using Clock = std::chrono::steady_clock;

  // An answer is kept for a minute: the watchdog checks every 20 s, so two
  // of every three of its checks reuse it instead of running a PAC script
  // or WPAD discovery again, and a change of the system's settings reaches
  // the check within a minute even while the old route still answers. A
  // check that fails by the kept routes forgets them at once (forget()).
  static constexpr auto kKeep = std::chrono::seconds(60);

  // `lookup` may block for ever; it runs on threads that outlive a call.
  RouteFinder(Lookup lookup, std::string url);

  // The system's answer for the URL, kept or fresh; an error text when the
  // system gave none or did not answer by `deadline`.
  Answer routes(Clock::time_point deadline);
  // The kept answer led nowhere: the next call asks the system again.
  void forget();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable answered;
    bool running = false;
    std::optional<Answer> answer;
    Clock::time_point at;
  };
  Lookup lookup_;
  std::string url_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace orvalis
