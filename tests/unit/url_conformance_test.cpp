// The Web Platform Tests URL suite, run whole against the URL parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/core/url.hpp"
#include "support/json_text.hpp"

namespace orvalis {
namespace {

nlohmann::json load_suite() {
  const std::filesystem::path path = ORVALIS_URL_TESTDATA;
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "the URL suite is missing: " << path;
    return nlohmann::json::array();
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return nlohmann::json::parse(testing::replace_lone_surrogates(text));
}

TEST(UrlConformance, WebPlatformTestsSuitePassesWhole) {
  const auto suite = load_suite();
  int passed = 0, failed = 0;
  for (const auto& item : suite) {
    if (!item.is_object()) continue;
    const auto input = item["input"].get<std::string>();
    std::optional<Url> url;
    if (item.contains("base") && item["base"].is_string()) {
      url = Url::parse(input, item["base"].get<std::string>());
    } else {
      url = Url::parse(input);
    }
    std::string problem;
    if (item.value("failure", false)) {
      if (url) problem = "parsed as " + url->href() + ", expected failure";
    } else if (!url) {
      problem = "failed, expected " + item["href"].get<std::string>();
    } else {
      const std::pair<const char*, std::string> got[] = {
          {"href", url->href()},         {"protocol", url->protocol()},
          {"username", url->username()}, {"password", url->password()},
          {"host", url->host()},         {"hostname", url->hostname()},
          {"port", url->port()},         {"pathname", url->pathname()},
          {"search", url->search()},     {"hash", url->hash()},
          {"origin", url->origin()},
      };
      for (const auto& [name, value] : got) {
        if (!item.contains(name)) continue;
        const auto want = item[name].get<std::string>();
        if (value != want) problem += std::string(name) + " '" + value + "' != '" + want + "'; ";
      }
    }
    if (problem.empty()) {
      ++passed;
    } else {
      ++failed;
      ADD_FAILURE() << "input " << item["input"].dump() << " base "
                    << item.value("base", nlohmann::json()).dump() << ": " << problem;
    }
  }
  std::printf("URL suite: %d passed, %d failed of %d cases\n", passed, failed, passed + failed);
  EXPECT_EQ(failed, 0);
  EXPECT_GE(passed, 600);
}

}  // namespace
}  // namespace orvalis
