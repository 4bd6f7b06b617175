// The client's own HTTPS requests (the connection check, the update feed):
// one way to set them up, so that every request goes the same route, with
// the same trust and the same limits.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/net/routes.hpp"

namespace orvalis {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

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

struct RequestTarget {
  std::string url;
  std::string_view trusted_roots_pem;                         // the only certificates trusted
  std::chrono::milliseconds limit = std::chrono::seconds(6);  // the whole request
  // The time to connect (the proxy's tunnel included); none: the limit.
  std::optional<std::chrono::milliseconds> connect_limit = std::nullopt;
  // A route of the system's, taken exactly, whatever the proxy variables
  // say; a proxy that asks who the user is gets the signed-in user's own
  // credentials, never a stored password. None: libcurl's own way, the
  // standard proxy variables.
  std::optional<Route> route = std::nullopt;
};

// A GET of the target over HTTP/1.1 with a new client, ready to perform:
// only the target's roots trusted, the peer and its name verified, no
// revocation list fetched, no redirect followed, "Accept: */*" the only
// header beyond the protocol's own. The caller adds its own callbacks.
struct Request {
  std::unique_ptr<CURL, CurlDeleter> curl;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
};
std::expected<Request, std::string> open_request(const RequestTarget& target);

// A GET whose body goes to `sink` piece by piece: a status from 200 to 299
// and at most `max_bytes` of body, or the reason it failed (a longer body
// stops the transfer at the first byte past the limit). `sink` returning
// false stops it too.
std::expected<void, std::string> fetch_body(const RequestTarget& target, std::uint64_t max_bytes,
                                            const std::function<bool(std::string_view)>& sink);

}  // namespace orvalis
