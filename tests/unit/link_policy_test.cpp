#include "lib/net/link_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "lib/core/config.hpp"

namespace orvalis {
namespace {

const std::string S(config::kServiceHost);

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The host with its first label in fullwidth letters (U+FF41...), which IDNA
// maps back to ASCII.
std::string fullwidth_first_label(const std::string& host) {
  std::string out;
  const auto dot = host.find('.');
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (i < dot && c >= 'a' && c <= 'z') {
      const unsigned cp = 0xFF41u + static_cast<unsigned>(c - 'a');
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += c;
    }
  }
  return out;
}

struct Case {
  std::string url;
  UrlClass expected;
};

TEST(LinkPolicy, ClassifiesEveryFormAsTheBrowserWouldParseIt) {
  using enum UrlClass;
  const Case cases[] = {
      // The service: any path, query, fragment, port or userinfo; any case.
      {"https://" + S + "/", kInternal},
      {"https://" + S + "/grade?camera=2#ao-vivo", kInternal},
      {"https://" + S + ":8443/login", kInternal},
      {"https://" + S + ":443/", kInternal},
      {"https://" + upper(S) + "/grade", kInternal},
      {"HTTPS://" + S, kInternal},
      {"https://operador:senha@" + S + "/", kInternal},
      {"  https://" + S + "/\n", kInternal},
      {"https:" + S + "/grade", kInternal},       // no slashes
      {"https:\\\\" + S + "\\grade", kInternal},  // backslashes
      {"ht\ttps://" + S.substr(0, 3) + "\n" + S.substr(3) + "/", kInternal},
      {"https://" + fullwidth_first_label(S) + "/", kInternal},
      {"https://" + S + "%2F@evil.example/", kExternal},
      // Look-alikes of the service host.
      {"https://sub." + S + "/", kExternal},
      {"https://" + S + ".evil.example/", kExternal},
      {"https://x" + S + "/", kExternal},
      {"https://" + S + "@evil.example/", kExternal},
      {"https://" + S + ":443@evil.example/", kExternal},
      {"https:/\\evil.example/", kExternal},
      {"https://ev\til.example/", kExternal},
      {"https://exämple.com/", kExternal},
      {"https://0x7f.1/", kExternal},
      {"https://[::1]/", kExternal},
      // Plain http is refused on every host but the private one.
      {"http://" + S + "/", kRefused},
      {"http://" + upper(S) + ":443/", kRefused},
      {"http://evil.example/", kRefused},
      {"http://2130706433/", kRefused},
      {"http://localhost/", kRefused},
      {"http://ipc.localhost/", kRefused},
      // The program's own pages.
      {"orvalis://localhost/index.html", kInternal},
      {"ORVALIS://qualquer/offline.html", kInternal},
      {"http://orvalis.localhost/index.html", kInternal},
      {"https://orvalis.localhost/", kInternal},
      {"http://ORVALIS.LOCALHOST/", kInternal},
      // Mail and telephone go out.
      {"mailto:suporte@example.com", kExternal},
      {"MAILTO:x", kExternal},
      {"tel:+5511999990000", kExternal},
      // Every other scheme is refused.
      {"file:///etc/passwd", kRefused},
      {"file://" + S + "/x", kRefused},
      {"data:text/html,<b>x</b>", kRefused},
      {"javascript:alert(1)", kRefused},
      {"JaVaScRiPt:alert(1)", kRefused},
      {"about:blank", kRefused},
      {"blob:https://" + S + "/0f2c", kRefused},
      {"smb://servidor/pasta", kRefused},
      {"ms-msdt:/id PCWDiagnostic", kRefused},
      {"search-ms:query=x", kRefused},
      {"vbscript:x", kRefused},
      {"ftp://" + S + "/", kRefused},
      {"wss://" + S + "/", kRefused},
      // Not an absolute URL.
      {"", kRefused},
      {"grade", kRefused},
      {"/grade", kRefused},
      {"//" + S + "/grade", kRefused},
      {"https://", kRefused},
      {"https://exa mple.com/", kRefused},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(class_name(classify_url(url)), class_name(expected)) << "url: " << url;
  }
}

// The shared table's rows, {host} filled in: a URL and its class by the
// pages' names; nothing when the file cannot be read.
std::optional<std::vector<std::pair<std::string, std::string>>> shared_table() {
  std::ifstream in(ORVALIS_POLICY_TABLE);
  if (!in) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : nlohmann::json::parse(in)) {
    auto url = row[0].get<std::string>();
    for (std::size_t at; (at = url.find("{host}")) != std::string::npos;) url.replace(at, 6, S);
    rows.emplace_back(std::move(url), row[1].get<std::string>());
  }
  return rows;
}

// The table the loader page's classifier runs against too: both sides must
// give every URL the same class.
TEST(LinkPolicy, SharedTableWithThePages) {
  const auto table = shared_table();
  ASSERT_TRUE(table) << "missing " << ORVALIS_POLICY_TABLE;
  ASSERT_GE(table->size(), 40u);
  const std::map<std::string, UrlClass> names{{"interna", UrlClass::kInternal},
                                              {"externa", UrlClass::kExternal},
                                              {"bloqueada", UrlClass::kRefused}};
  for (const auto& [url, expected] : *table) {
    EXPECT_EQ(class_name(classify_url(url)), class_name(names.at(expected))) << url;
  }
}

// The GTK web views' content rules, generated from the same rows: every
// top-frame document is blocked, and only those of internal URLs are let
// through again, as the engine matches them (against the parsed URL, in any
// case).
TEST(LinkPolicy, SharedTableWithTheMainFrameRules) {
  const auto rules = nlohmann::json::parse(ORVALIS_MAIN_FRAME_RULES);
  ASSERT_GE(rules.size(), 2u);
  EXPECT_EQ(rules[0], nlohmann::json::parse(R"({"trigger": {"url-filter": ".*",
      "resource-type": ["document"], "load-context": ["top-frame"]},
      "action": {"type": "block"}})"));
  std::vector<std::regex> let_through;
  for (std::size_t i = 1; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i]["action"], nlohmann::json::parse(R"({"type": "ignore-previous-rules"})"));
    ASSERT_EQ(rules[i]["trigger"].size(), 1u) << rules[i];
    let_through.emplace_back(rules[i]["trigger"]["url-filter"].get<std::string>(),
                             std::regex::ECMAScript | std::regex::icase);
  }
  const auto table = shared_table();
  ASSERT_TRUE(table) << "missing " << ORVALIS_POLICY_TABLE;
  for (const auto& [text, expected] : *table) {
    const auto url = Url::parse(text);
    ASSERT_TRUE(url) << text;
    const bool through = std::ranges::any_of(
        let_through, [&](const std::regex& rule) { return std::regex_search(url->href(), rule); });
    EXPECT_EQ(through, expected == "interna") << url->href();
  }
}

TEST(LinkPolicy, ExternalTestAloneAllowsThePrivateHostOverHttps) {
  // open_external asks this test alone; the navigation hook never meets it
  // because the internal test comes first.
  EXPECT_TRUE(is_external_allowed(*Url::parse("https://orvalis.localhost/")));
  EXPECT_FALSE(is_external_allowed(*Url::parse("https://" + S + "/x")));
  EXPECT_FALSE(is_external_allowed(*Url::parse("http://example.com/")));
  EXPECT_FALSE(is_internal_url(*Url::parse("mailto:a@" + S)));
}

TEST(NavigationHook, InternalShowsTheWindowExternalGoesOutRefusedDoesNothing) {
  const auto internal = decide_navigation("https://" + upper(S) + "/alarmes");
  EXPECT_TRUE(internal.allow);
  EXPECT_TRUE(internal.show_main_window);
  EXPECT_FALSE(internal.open_outside);

  const auto external = decide_navigation("HTTPS://Example.COM");
  EXPECT_FALSE(external.allow);
  EXPECT_FALSE(external.show_main_window);
  EXPECT_EQ(external.open_outside, "https://example.com/");  // the serialised form

  const auto mail = decide_navigation("mailto:suporte@example.com?subject=Ol%C3%A1");
  EXPECT_EQ(mail.open_outside, "mailto:suporte@example.com?subject=Ol%C3%A1");

  for (const auto* refused : {"http://example.com/", "file:///c:/x", "about:blank", "nada"}) {
    const auto decision = decide_navigation(refused);
    EXPECT_FALSE(decision.allow) << refused;
    EXPECT_FALSE(decision.show_main_window) << refused;
    EXPECT_FALSE(decision.open_outside) << refused;
  }
}

TEST(NavigationHook, WhatLoadsBeforeTheFrameIsKnown) {
  // Anything a frame of a service page may show loads, to be judged by the
  // hook once it is known to be the main frame's; what no frame of such a
  // page can show is refused at once.
  using enum FrameUnknownStep;
  const std::pair<std::string, FrameUnknownStep> cases[] = {
      {"https://" + S + "/mapa", kLoad},
      {std::string(config::kPrivateOrigin) + "/offline.html", kLoad},
      {"https://mapas.example/embed?x=1", kLoad},
      {"mailto:suporte@example.com", kLoad},
      {"data:text/html,<b>oi</b>", kLoad},
      {"about:blank", kLoad},
      {"about:srcdoc", kLoad},
      {"blob:https://" + S + "/4f1c", kDownload},
      {"about:config", kRefuse},
      {"http://mapas.example/", kRefuse},
      {"file:///etc/hostname", kRefuse},
      {"javascript:alert(1)", kRefuse},
      {"nada", kRefuse},
  };
  for (const auto& [uri, step] : cases) {
    EXPECT_EQ(static_cast<int>(screen_navigation(uri)), static_cast<int>(step)) << uri;
  }
}

TEST(UrlResolution, PageNamesResolveAgainstTheLoaderUrl) {
  const auto base = Url::parse(config::kLoaderUrl);
  ASSERT_TRUE(base);
  EXPECT_EQ(Url::parse("offline.html", &*base)->href(),
            std::string(config::kPrivateOrigin) + "/offline.html");
  EXPECT_EQ(Url::parse("index.html", &*base)->href(), std::string(config::kLoaderUrl));
}

}  // namespace
}  // namespace orvalis
