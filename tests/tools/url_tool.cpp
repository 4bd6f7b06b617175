// orvalis-url: the URL parser and the link policy on the command line, for
// differential testing against other parsers.
//
// Reads one JSON array per line, [input] or [input, base], and prints one JSON
// object per line: the URL API's members and "class" (internal, external or
// refused), or {"failure": true, "class": "refused"}.
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/core/url.hpp"
#include "lib/net/link_policy.hpp"
#include "support/json_text.hpp"

int main() try {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    nlohmann::ordered_json out;
    const auto request = nlohmann::json::parse(orvalis::testing::replace_lone_surrogates(line),
                                               nullptr, /*allow_exceptions=*/false);
    std::optional<orvalis::Url> url;
    if (request.is_array() && !request.empty() && request[0].is_string()) {
      const auto input = request[0].get<std::string>();
      if (request.size() > 1 && request[1].is_string()) {
        url = orvalis::Url::parse(input, request[1].get<std::string>());
      } else {
        url = orvalis::Url::parse(input);
      }
    }
    if (url) {
      out["href"] = url->href();
      out["protocol"] = url->protocol();
      out["username"] = url->username();
      out["password"] = url->password();
      out["host"] = url->host();
      out["hostname"] = url->hostname();
      out["port"] = url->port();
      out["pathname"] = url->pathname();
      out["search"] = url->search();
      out["hash"] = url->hash();
      out["origin"] = url->origin();
      out["class"] = orvalis::class_name(orvalis::classify_url(*url));
    } else {
      out["failure"] = true;
      out["class"] = orvalis::class_name(orvalis::UrlClass::kRefused);
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
} catch (const std::exception& error) {
  // A line the tool cannot answer ends the run with its reason.
  std::cerr << "orvalis-url: " << error.what() << '\n';
  return 1;
}
