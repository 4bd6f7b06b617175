/*
 * Turns the system's proxy settings into routes libcurl can use, and looks them up within a
 * deadline. Windows' own list format becomes proxy URIs first; parse_route and usable_routes then
 * make checked, distinct routes of such URIs. RouteFinder runs the lookup on a detached thread,
 * since a lookup cannot be interrupted, and keeps a good answer for a while. Its callers and that
 * thread meet in one shared state, guarded by its mutex.
 */
#include "lib/net/routes.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>
#include <thread>
#include <utility>

namespace orvalis {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The whole text must be the number: "80x" fails on the leftover, "99999" and "-1" on the range,
// and a value too large for int on the conversion error.
std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// Checks the characters, not that the host is a valid address. Its main use is to keep out spaces,
// slashes, "@" and stray colons, since the host is later pasted into a proxy URI.
bool host_name_ok(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    return host.size() > 2 && host.back() == ']' &&
           host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
               std::string_view::npos;
  }
  return std::ranges::all_of(
      host, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

// "host[:port]" with `fallback` as the port when none is written.
std::optional<Route> host_and_port(Route::Kind kind, std::string_view text, int fallback) {
  std::string_view host = text;
  std::string_view port;
  // A bracketed IPv6 host has colons of its own, so the port is looked for after the bracket:
  // "[::1]:3128" gives host "[::1]" and port 3128, and "[::1]x" is refused.
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(0, close + 1);
    const auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    // The split is at the last colon, so an unbracketed "::1" leaves ":" as its host and is
    // refused below.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (!host_name_ok(host)) return std::nullopt;
  // A colon with nothing after it, as in "proxy:", also takes the fallback.
  const auto number = port.empty() ? std::optional(fallback) : parse_port(port);
  if (!number) return std::nullopt;
  return Route{.kind = kind, .host = lower(host), .port = *number};
}

// `star` is the last "*" met and `resume` the text position it has swallowed up to. On a mismatch
// the star takes one more character and matching restarts behind it. For "*.lan" and "a.b.lan",
// the first dot matches but "b" is not "l", so the star grows until it covers "a.b" and the rest
// fits. Going back to the last star alone is enough, so there is no recursion.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative "*" matching; both sides lower-cased by the caller.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == text[t] || pattern[p] == '?')) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so what is left of the pattern may be stars and nothing else.
  return p == pattern.size();
}

template <typename Each>
void split_list(std::string_view list, Each each) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto end = list.find_first_of("; \t\r\n,", start);
    const auto item = list.substr(start, end == std::string_view::npos ? list.npos : end - start);
    // Separators in a row, as in "a; b", give empty items, which are dropped.
    if (!item.empty()) each(item);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

std::string Route::proxy() const {
  const char* scheme = "";
  switch (kind) {
    case Kind::direct:
      return {};
    case Kind::http:
      scheme = "http";
      break;
    case Kind::https:
      scheme = "https";
      break;
    case Kind::socks4:
      scheme = "socks4";
      break;
    case Kind::socks4a:
      scheme = "socks4a";
      break;
    case Kind::socks5:
      // With this scheme the proxy resolves the service's name; plain "socks5" would make libcurl
      // resolve it locally, which can fail on a network that leaves names to its proxy.
      scheme = "socks5h";
      break;
  }
  return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

std::string Route::name() const {
  if (kind == Kind::direct) return "direta";
  auto text = proxy();
  if (kind == Kind::socks5) text.erase(6, 1);  // "socks5h" is libcurl's word
  return "proxy " + text;
}

std::optional<Route> parse_route(std::string_view uri) {
  uri = trim(uri);
  const auto separator = uri.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  const auto scheme = lower(uri.substr(0, separator));
  auto rest = uri.substr(separator + 3);
  if (scheme == "direct") {
    if (!rest.empty()) return std::nullopt;
    return Route{};
  }
  if (const auto end = rest.find_first_of("/?#"); end != std::string_view::npos) {
    if (rest.substr(end) != "/") return std::nullopt;
    rest = rest.substr(0, end);
  }
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  struct Known {
    std::string_view scheme;
    Route::Kind kind;
    int port;
  };
  static constexpr Known kKnown[] = {
      {"http", Route::Kind::http, 80},         {"https", Route::Kind::https, 443},
      {"socks5", Route::Kind::socks5, 1080},   {"socks", Route::Kind::socks5, 1080},
      {"socks4a", Route::Kind::socks4a, 1080}, {"socks4", Route::Kind::socks4, 1080},
  };
  for (const auto& known : kKnown) {
    if (scheme == known.scheme) return host_and_port(known.kind, rest, known.port);
  }
  return std::nullopt;
}

// Keeps the system's order of preference and the first of equal routes. Entries that do not parse
// are left out, so the result can be empty although `uris` was not.
std::vector<Route> usable_routes(std::span<const std::string> uris) {
  std::vector<Route> routes;
  for (const auto& uri : uris) {
    auto route = parse_route(uri);
    if (route && std::ranges::find(routes, *route) == routes.end()) {
      routes.push_back(std::move(*route));
    }
  }
  return routes;
}

std::vector<std::string> windows_proxy_uris(std::string_view list) {
  std::vector<std::string> uris;
  std::vector<std::string> socks;
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto end = list.find(';', start);
    const auto item =
        trim(list.substr(start, end == std::string_view::npos ? list.npos : end - start));
    // One past the end stops the loop after the last item.
    start = end == std::string_view::npos ? list.size() + 1 : end + 1;
    if (item.empty()) continue;
    if (const auto space = item.find_first_of(" \t"); space != std::string_view::npos) {
      // A PAC script's words: "PROXY a:1", "SOCKS b:2", "HTTPS c:3".
      const auto word = lower(item.substr(0, space));
      const std::string where(trim(item.substr(space)));
      if (word == "proxy" || word == "http") {
        uris.push_back("http://" + where);
      } else if (word == "https") {
        uris.push_back("https://" + where);
      } else if (word == "socks" || word == "socks5") {
        uris.push_back("socks5://" + where);
      } else if (word == "socks4") {
        uris.push_back("socks4://" + where);
      } else {
        uris.emplace_back(item);  // unusable: the parser drops it
      }
      continue;
    }
    if (lower(item) == "direct") {
      uris.emplace_back("direct://");
      continue;
    }
    // Internet settings: "host:port" for every scheme, or "scheme=host:port",
    // either with its own "scheme://" or without.
    std::string scheme;
    auto target = item;
    if (const auto equals = item.find('='); equals != std::string_view::npos) {
      scheme = lower(item.substr(0, equals));
      target = item.substr(equals + 1);
    }
    std::string uri(target);
    if (uri.find("://") == std::string::npos)
      uri.insert(0, scheme == "socks" ? "socks4://" : "http://");
    if (scheme.empty() || scheme == "https") {
      uris.push_back(std::move(uri));
    } else if (scheme == "socks") {
      socks.push_back(std::move(uri));
    }
  }
  // The general SOCKS proxy serves when no entry covers https; any other entry, a direct one
  // included, takes its place.
  if (uris.empty()) uris = std::move(socks);
  return uris;
}

bool windows_bypass_names(std::string_view bypass_list, std::string_view host) {
  const auto name = lower(host);
  bool named = false;
  split_list(bypass_list, [&](std::string_view item) {
    // split_list cannot be stopped early, so a match is protected here from being overwritten by a
    // later item.
    if (named) return;
    auto pattern = lower(item);
    if (pattern == "<local>") {
      // A local name is one without a dot, such as "intranet". An IPv6 address has no dot either,
      // so its bracket rules it out.
      named = name.find('.') == std::string::npos && !name.starts_with('[');
      return;
    }
    if (const auto scheme = pattern.find("://"); scheme != std::string::npos) {
      pattern.erase(0, scheme + 3);
    }
    named = glob_matches(pattern, name);
  });
  return named;
}

RouteFinder::RouteFinder(Lookup lookup, std::string url)
    : lookup_(std::move(lookup)), url_(std::move(url)) {}

RouteFinder::Answer RouteFinder::routes(Clock::time_point deadline) {
  std::unique_lock lock(shared_->mutex);
  // A reference, not a copy: after the wait below it shows what the lookup thread stored
  // meanwhile.
  const auto& kept = shared_->answer;
  // Only a good answer is reused. A failed one is asked for again at the next call, however recent
  // it is.
  if (kept && kept->has_value() && Clock::now() - shared_->at < kKeep) return *kept;
  // Callers that come while a lookup runs wait for that one, so a slow system never gathers a pile
  // of threads.
  if (!shared_->running) {
    shared_->answer.reset();
    shared_->running = true;
    try {
      // The thread has its own copies and never touches `this`, since it may still be running
      // after this call has given up. The lookup runs without the mutex, and must report failure
      // through its answer, because an exception leaving a thread ends the process.
      std::thread([shared = shared_, lookup = lookup_, url = url_] {
        auto answer = lookup(url);
        {
          std::lock_guard done(shared->mutex);
          shared->answer = std::move(answer);
          shared->at = Clock::now();
          shared->running = false;
        }
        shared->answered.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // Undone so that the next call tries again instead of waiting for a thread that never
      // started.
      shared_->running = false;
      return std::unexpected(std::string("a consulta da rota não pôde começar"));
    }
  }
  // The wait releases the mutex, which the thread needs to store its answer. On a timeout the
  // lookup goes on, and a later call can use its result.
  if (!shared_->answered.wait_until(lock, deadline, [this] { return !shared_->running; })) {
    return std::unexpected(std::string("a consulta da rota ao sistema não terminou a tempo"));
  }
  // Another caller's forget() can slip in between the end of the lookup and this thread taking the
  // mutex back.
  if (!kept) return std::unexpected(std::string("a consulta da rota foi esquecida"));
  return *kept;
}

void RouteFinder::forget() {
  std::lock_guard lock(shared_->mutex);
  // While a lookup runs the old answer is already gone, and the new one is fresh, so there is
  // nothing to drop.
  if (!shared_->running) shared_->answer.reset();
}

}  // namespace orvalis
