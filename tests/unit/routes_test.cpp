// The system's proxy answer turned into routes, and the finder that asks for
// it within a check's time.
#include "lib/net/routes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvalis {
namespace {

using namespace std::chrono_literals;
using Kind = Route::Kind;

TEST(Routes, ProxyUrisAsTheSystemWritesThem) {
  struct Case {
    std::string uri;
    std::optional<Route> route;
  };
  const Case cases[] = {
      {"direct://", Route{}},
      {"http://proxy.empresa:3128", Route{Kind::http, "proxy.empresa", 3128}},
      {"HTTP://Proxy.Empresa:3128/", Route{Kind::http, "proxy.empresa", 3128}},
      {"https://p:8443", Route{Kind::https, "p", 8443}},
      {"socks5://127.0.0.1:1080", Route{Kind::socks5, "127.0.0.1", 1080}},
      {"socks://s:9", Route{Kind::socks5, "s", 9}},
      {"socks4a://s:9", Route{Kind::socks4a, "s", 9}},
      {"socks4://s:9", Route{Kind::socks4, "s", 9}},
      {"http://[::1]:8080", Route{Kind::http, "[::1]", 8080}},
      {"http://p", Route{Kind::http, "p", 80}},
      // A stored name and password never goes along.
      {"http://ana:segredo@p:3128", Route{Kind::http, "p", 3128}},
      // Unusable: unknown schemes, no host, bad ports, a path, GNOME's
      // answer for a PAC address it does not run.
      {"use-proxy:", std::nullopt},
      {"ftp://p:21", std::nullopt},
      {"http://:3128", std::nullopt},
      {"http://p:0", std::nullopt},
      {"http://p:70000", std::nullopt},
      {"http://p:31x", std::nullopt},
      {"http://p:3128/caminho", std::nullopt},
      {"http://p q:3128", std::nullopt},
      {"direct://x", std::nullopt},
      {"", std::nullopt},
      {"proxy:3128", std::nullopt},
  };
  for (const auto& [uri, route] : cases) EXPECT_EQ(parse_route(uri), route) << uri;
}

TEST(Routes, TheUsableOnesInTheSystemsOrderEachOnce) {
  const std::vector<std::string> answer = {
      "use-proxy:", "http://a:1", "ftp://x:2", "socks5://b:2", "http://a:1", "direct://",
  };
  EXPECT_EQ(usable_routes(answer),
            (std::vector<Route>{{Kind::http, "a", 1}, {Kind::socks5, "b", 2}, Route{}}));
  const std::vector<std::string> nothing_usable = {"use-proxy:", "pac+http://x/p.pac"};
  EXPECT_TRUE(usable_routes(nothing_usable).empty());
}

TEST(Routes, LibcurlsProxyAndTheLogsName) {
  EXPECT_EQ(Route{}.proxy(), "");
  EXPECT_EQ(Route{}.name(), "direta");
  const Route socks{Kind::socks5, "s", 1080};
  EXPECT_EQ(socks.proxy(), "socks5h://s:1080");  // the name resolved by the proxy
  EXPECT_EQ(socks.name(), "proxy socks5://s:1080");
  EXPECT_EQ((Route{Kind::https, "p", 8443}).name(), "proxy https://p:8443");
}

// An https= entry wins, socks= is the fallback, and http= alone gives nothing because it does not
// serve an https URL. An entry without a scheme is an HTTP proxy. SOCKS depends on the form:
// "socks=c:1080" becomes socks4, while "SOCKS s:9" in a PAC answer becomes socks5.
TEST(Routes, WindowsProxyListsForAnHttpsUrl) {
  struct Case {
    std::string list;
    std::vector<std::string> uris;
  };
  const Case cases[] = {
      {"proxy:8080", {"http://proxy:8080"}},
      {"http=a:80;https=b:443;socks=c:1080", {"http://b:443"}},
      {"http=a:80;socks=c:1080", {"socks4://c:1080"}},
      {"http=a:80", {}},
      {"https=https://b:443", {"https://b:443"}},
      {"a:1;b:2", {"http://a:1", "http://b:2"}},
      {"direct-saida.empresa:80", {"http://direct-saida.empresa:80"}},
      // A PAC script's answer.
      {"PROXY a:1; PROXY b:2; DIRECT", {"http://a:1", "http://b:2", "direct://"}},
      {"SOCKS s:9; HTTPS h:443", {"socks5://s:9", "https://h:443"}},
      {"DIRECT", {"direct://"}},
      {"BOGUS x:1", {"BOGUS x:1"}},  // kept for the parser, which drops it
      {"", {}},
  };
  for (const auto& [list, uris] : cases) EXPECT_EQ(windows_proxy_uris(list), uris) << list;
}

// One matching entry is enough. <local> matches a name without dots; the others must cover the
// whole host, ignoring case, a scheme in front and using * for any run of characters.
TEST(Routes, WindowsBypassLists) {
  struct Case {
    std::string list;
    std::string host;
    bool bypassed;
  };
  const Case cases[] = {
      {"<local>", "intranet", true},
      {"<local>", "servico.orvalis.test", false},
      {"*.orvalis.test", "servico.orvalis.test", true},
      {"*.orvalis.test", "orvalis.test.example", false},
      {"SERVICO.Orvalis.TEST", "servico.orvalis.test", true},
      {"10.*;<local>", "10.1.2.3", true},
      {"outro.example; *.orvalis.test", "servico.orvalis.test", true},
      {"https://servico.orvalis.test", "servico.orvalis.test", true},
      {"servico.*.test", "servico.orvalis.test", true},
      {"", "servico.orvalis.test", false},
  };
  for (const auto& [list, host, bypassed] : cases) {
    EXPECT_EQ(windows_bypass_names(list, host), bypassed) << list << " / " << host;
  }
}

// A lookup the test holds until it lets go; counts its calls.
struct HeldLookup {
  // The gate, the future and the counter are shared because the finder's lookup runs on beyond the
  // caller's deadline and may still use them then.
  std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::vector<std::string> answer = {"http://p:3128"};

  RouteFinder::Lookup lookup() const {
    // Captures copies and not this, so the lookup does not depend on the HeldLookup staying alive.
    return [opened = opened, calls = calls, answer = answer](const std::string&) {
      ++*calls;
      opened.wait();
      return RouteFinder::Answer(answer);
    };
  }
  // May be called once per object, as a promise takes one value. The future stays ready
  // afterwards, so later lookups pass without waiting.
  void release() const { gate->set_value(); }
};

TEST(RouteFinderTest, AHangingLookupHoldsNoCallerPastItsDeadlineAndRunsOnce) {
  HeldLookup held;
  RouteFinder finder(held.lookup(), "https://servico/login");
  for (int i = 0; i < 3; ++i) {
    const auto start = RouteFinder::Clock::now();
    const auto answer = finder.routes(start + 300ms);
    const auto took = RouteFinder::Clock::now() - start;
    EXPECT_FALSE(answer.has_value());
    // The caller must use up its 300 ms before giving up; the limit of 2 s below leaves room for a
    // busy machine.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
  }
  EXPECT_EQ(*held.calls, 1);  // callers wait on the lookup under way
  // Its late answer serves the next caller at once, and is kept.
  held.release();
  const auto answer = finder.routes(RouteFinder::Clock::now() + 5s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, held.answer);
  // A deadline of now leaves no time for a lookup, so only a kept answer can succeed here.
  EXPECT_TRUE(finder.routes(RouteFinder::Clock::now()).has_value());
  EXPECT_EQ(*held.calls, 1);
  // Forgotten after a failed check: the system is asked again.
  finder.forget();
  EXPECT_TRUE(finder.routes(RouteFinder::Clock::now() + 5s).has_value());
  EXPECT_EQ(*held.calls, 2);
}

TEST(RouteFinderTest, ErrorsAreNotKept) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  RouteFinder finder(
      [calls](const std::string& url) -> RouteFinder::Answer {
        ++*calls;
        // Another URL would get a successful empty answer and trip the ASSERT_FALSE below, which
        // shows that the finder passes on the URL it was built with.
        if (url != "https://servico/login") return std::vector<std::string>{};
        return std::unexpected(std::string("o script PAC falhou"));
      },
      "https://servico/login");
  for (int i = 1; i <= 2; ++i) {
    const auto answer = finder.routes(RouteFinder::Clock::now() + 5s);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "o script PAC falhou");
    // The count must rise with each round; a kept error would leave it at 1 in the second.
    EXPECT_EQ(*calls, i);
  }
}

}  // namespace
}  // namespace orvalis
