// URL parsing and serialisation as web browsers do it (the WHATWG URL
// Standard's basic URL parser), so that the host judges a URL exactly as the
// web view that will load it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

class Url {
 public:
  // Parses `input` as an absolute URL, or as a reference against `base`.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, std::string_view base);

  // Scheme in lower case, without its colon.
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  bool has_host() const { return host_.has_value(); }

  // The getters of the URL API, with its exact forms.
  std::string href() const;
  std::string protocol() const { return scheme_ + ":"; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;      // host name and ":port" when a port is set
  std::string hostname() const;  // serialised host, "" when there is none
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  std::string origin() const;

  std::optional<std::uint16_t> port_number() const { return port_; }

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_;  // the path when it is opaque
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Every "%" followed by two hex digits replaced by the byte they name; any
// other "%" is kept as it is.
std::string percent_decode(std::string_view text);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace orvalis
