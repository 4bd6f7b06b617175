// The Web Platform Tests URL suite against the URL parser, one test per case:
// a failure names the case's input. The suite is read from the folder of
// public conformance data beside the clone; without it the suite is skipped.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "lib/core/url.hpp"
#include "support/json_text.hpp"

namespace orvalis {
namespace {

constexpr const char* kSuitePath = ORVALIS_URL_TESTDATA;

struct UrlCase {
  std::size_t number = 0;  // its place among the suite's cases, from 0
  nlohmann::json item;
};

// The suite's cases (its objects; the strings between them are comments),
// or nothing when the file is missing.
std::optional<std::vector<UrlCase>> read_suite() {
  std::ifstream in(kSuitePath, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<UrlCase> cases;
  for (auto& item : nlohmann::json::parse(testing::replace_lone_surrogates(text))) {
    if (item.is_object()) cases.push_back({cases.size(), std::move(item)});
  }
  return cases;
}

const std::optional<std::vector<UrlCase>>& suite() {
  static const auto cases = read_suite();
  return cases;
}

std::vector<UrlCase> cases_or_none() { return suite().value_or(std::vector<UrlCase>{}); }

// "042_http_example_org_foo": the case's number, then its input with every
// run of other characters than ASCII letters and digits as one underscore.
// gtest lists it beside the test, and CTest names the test with it.
void PrintTo(const UrlCase& c, std::ostream* out) {
  std::string name = std::to_string(c.number);
  name.insert(0, name.size() < 3 ? 3 - name.size() : 0, '0');
  name += '_';
  for (const char ch : c.item["input"].get<std::string>()) {
    if (name.size() >= 48) break;
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80 && std::isalnum(byte)) {
      name += ch;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  while (name.back() == '_') name.pop_back();
  *out << name;
}

class UrlSuite : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlSuite, ParsesAsTheSuiteSays) {
  const auto& item = GetParam().item;
  const auto input = item["input"].get<std::string>();
  SCOPED_TRACE("input " + item["input"].dump() + " base " +
               item.value("base", nlohmann::json()).dump());
  const auto url = item.contains("base") && item["base"].is_string()
                       ? Url::parse(input, item["base"].get<std::string>())
                       : Url::parse(input);
  if (item.value("failure", false)) {
    EXPECT_FALSE(url) << "parsed as " << url->href() << ", expected failure";
    return;
  }
  ASSERT_TRUE(url) << "failed, expected " << item["href"].get<std::string>();
  const std::pair<const char*, std::string> got[] = {
      {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
      {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
      {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
      {"hash", url->hash()},         {"origin", url->origin()},
  };
  for (const auto& [name, value] : got) {
    if (!item.contains(name)) continue;
    EXPECT_EQ(value, item[name].get<std::string>()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlSuite, ::testing::ValuesIn(cases_or_none()));
// A clone without the suite's file has no case at all; the test below says
// why, and gtest's own check of an empty suite would only fail.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlSuite);

// Without the file there is no case above: this says why. With it, the
// file must be the whole suite, not a cut one.
TEST(UrlConformance, SuiteIsPresentAndWhole) {
  if (!suite() && ORVALIS_URL_SUITE_SEEN) {
    FAIL() << "the URL suite was there when the build was configured, and cannot be read: "
           << kSuitePath;
  }
  if (!suite()) GTEST_SKIP() << "the URL suite is missing: " << kSuitePath;
  EXPECT_GE(suite()->size(), 600u);
}

}  // namespace
}  // namespace orvalis
