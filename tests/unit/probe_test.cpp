// The connection check against loopback servers of the test's own making.
#include "lib/net/probe.hpp"

#include "lib/net/extra_roots.hpp"

#include "lib/app/page_commands.hpp"
#include "lib/app/updates.hpp"
#include "support/fake_desktop.hpp"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
// posix_spawnp takes the child's environment as an argument, and POSIX leaves it to the program to
// declare this variable.
extern char** environ;
#endif

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads in binary, so the CRLF pairs of a recorded request reach the comparison unchanged. A file
// that cannot be opened gives an empty string instead of an error, so a missing record shows up as
// a failed comparison in the test that wanted it.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The environment belongs to the whole process, so a value set here lasts into later tests until
// unset_env removes it. An existing value is replaced on both platforms.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name, value.c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");  // an empty value removes the variable
#else
  ::unsetenv(name);
#endif
}

// Fixture for checks against local servers that are started once per suite, not once per test. The
// static members carry the ports and the record path to the tests and helpers. RoutedProbe
// inherits the suite setup, so its suite runs it again and refills the same statics.
class Probe : public ::testing::Test {
 protected:
#ifdef _WIN32
  // A Windows program under Wine cannot start the servers (a Linux program)
  // and talk to it through pipes: the test run starts them beside it and
  // leaves their ports in a file (tests/win32).
  static void SetUpTestSuite() {
    const fs::path run = ORVALIS_PROBE_RUN_DIR;
    record_ = run / "record";
    // With exceptions turned off, a missing or malformed file parses to a discarded value. That
    // value is not an object, so the assertion below reports it with a readable message.
    ports_ = nlohmann::json::parse(read_text(run / "ports.json"), nullptr, false);
    ASSERT_TRUE(ports_.is_object()) << "the probe servers are not running";
    unset_proxies();
  }
  static void TearDownTestSuite() {}
#else
  static void SetUpTestSuite() {
    // The process id in the name keeps two test runs on one machine from sharing records.
    record_ = fs::temp_directory_path() / ("orvalis-probe-" + std::to_string(::getpid()));
    // In each pair, index 0 is the read end and index 1 the write end. The first pair becomes the
    // child's standard input, the second its standard output.
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child must not inherit the parent's ends. If it kept the write end of its own input, it
    // would never see end of file there, even after the parent closed its copy.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    const std::string script = ORVALIS_PROBE_SERVERS;
    const std::string ca = ORVALIS_TEST_CA_DIR;
    const std::string record = record_.string();
    // The casts satisfy the char* array that posix_spawnp expects. The array only points into the
    // strings above, so they have to be named locals that outlive the call. The script receives
    // the certificate directory and the record path.
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                    const_cast<char*>(ca.c_str()), const_cast<char*>(record.c_str()), nullptr};
    ASSERT_EQ(::posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The child's input stays open until TearDownTestSuite closes it or this process ends, however
    // it ends. Nothing is written to it.
    keep_alive_ = to_child[1];
    // The servers announce their ports as one line of JSON. Reading blocks until the newline
    // arrives, so no test starts before the ports are known; end of file or a read error also ends
    // the loop.
    std::string line;
    char c;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(from_child[0]);
    // Unlike the Windows branch, this parse throws on an empty or truncated line, so a server
    // script that died early fails the suite setup.
    ports_ = nlohmann::json::parse(line);
    unset_proxies();
  }
  // The child is stopped and reaped before its records are deleted; in the other order it could
  // still write one after the removal.
  static void TearDownTestSuite() {
    ::close(keep_alive_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    fs::remove(record_);
    for (const char* proxy : {".proxy", ".proxy-b", ".proxy-basic", ".proxy-negotiate"}) {
      fs::remove(record_.string() + proxy);
    }
  }
#endif

  // Proxies of the machine must not get in the way of loopback tests.
  static void unset_proxies() {
    // The two certificate variables are in the list as well, so that trust depends on the roots a
    // test passes and not on the machine. The values are not restored afterwards.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "NO_PROXY", "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      unset_env(name);
    }
  }

  // Server and host are separate so that a test can reach the same port under a name its
  // certificate does not cover. A server name missing from the port list makes at() throw.
  static std::string origin(const std::string& server, const std::string& host = "localhost") {
    return "https://" + host + ":" + std::to_string(ports_.at(server).get<int>());
  }
  // Trusts the test CA, so that a false result comes from what the chosen server does and not from
  // an unknown issuer.
  static bool probe(const std::string& server, const std::string& host = "localhost") {
    return probe_service({.origin = origin(server, host), .trusted_roots_pem = test_roots()});
  }
  // The view points into a function-local static, read on first use and kept until the program
  // ends, so callers may hold it without owning the text.
  static std::string_view test_roots() {
    static const std::string roots = read_text(fs::path(ORVALIS_TEST_CA_DIR) / "ca.pem");
    return roots;
  }

  static std::string_view public_roots() {
    // Joins every file of the directory into one PEM text. The added newline keeps the END line of
    // a file without a final line break from running into the next BEGIN line.
    static const std::string roots = [] {
      std::string all;
      for (const auto& entry : fs::directory_iterator(ORVALIS_ROOT_CERTS_DIR)) {
        all += read_text(entry.path()) + "\n";
      }
      return all;
    }();
    return roots;
  }

#ifndef _WIN32
  // The server process and the write end of its standard input, both set by SetUpTestSuite and
  // given up by TearDownTestSuite.
  static inline pid_t pid_ = 0;
  static inline int keep_alive_ = -1;
#endif
  // Base path of the records: the "record" server's request head is read from this path itself,
  // and what the proxies saw from the same path with a suffix such as ".proxy".
  static inline fs::path record_;
  static inline nlohmann::json ports_;
};

TEST_F(Probe, SuccessIsAStatusFrom200To399) {
  // Each status has a server of its own, named after it. Redirects count as an answer, while a
  // sign-in demand such as 401 does not.
  const std::pair<int, bool> cases[] = {{200, true},  {301, true},  {302, true},
                                        {304, true},  {401, false}, {403, false},
                                        {404, false}, {500, false}, {503, false}};
  for (const auto& [status, expected] : cases) {
    EXPECT_EQ(probe("status-" + std::to_string(status)), expected) << status;
  }
}

TEST_F(Probe, SilenceStallsAndTricklesGiveFalseWithinTheLimit) {
  // Takes the name by value because it runs on another thread. The steady clock keeps a change of
  // the system time from distorting the measurement.
  const auto timed = [](std::string server) {
    const auto start = std::chrono::steady_clock::now();
    const bool result = probe(server);
    return std::pair(result, std::chrono::steady_clock::now() - start);
  };
  // The three checks run side by side, so the test takes about six seconds instead of eighteen.
  auto silent = std::async(std::launch::async, timed, "silent");
  auto handshake = std::async(std::launch::async, timed, "handshake");
  auto trickle = std::async(std::launch::async, timed, "trickle");
  // Futures cannot be copied into the list, so it holds their addresses. Each get() waits for its
  // check and may be called once.
  for (auto* future : {&silent, &handshake, &trickle}) {
    const auto [result, took] = future->get();
    EXPECT_FALSE(result);
    // The lower bound shows that the check waited out its limit instead of failing early for some
    // other reason. The upper bound leaves one second for scheduling, and holds for the trickling
    // server too.
    EXPECT_GE(took, 6s);
    EXPECT_LT(took, 7s);
  }
}

// The first check is the control: the same server and roots fail further down when just the host
// name or just the root set changes, so each refusal has one cause.
TEST_F(Probe, CertificatesMustChainToTheGivenRootsAndNameTheHost) {
  EXPECT_TRUE(probe("status-200"));
  EXPECT_FALSE(probe("selfsigned"));
  EXPECT_FALSE(probe("othername"));
  EXPECT_FALSE(probe("status-200", "127.0.0.1"));  // the certificate names localhost
  // The public roots do not know the test CA.
  EXPECT_FALSE(
      probe_service({.origin = origin("status-200"), .trusted_roots_pem = public_roots()}));
  // Nor does an environment variable add trust.
  const auto selfsigned = fs::path(ORVALIS_TEST_CA_DIR) / "selfsigned.pem";
  // Both variables name the self-signed certificate itself, so a check that honoured either one
  // would accept that server and the expectations below would fail.
  set_env("SSL_CERT_FILE", selfsigned.string());
  set_env("CURL_CA_BUNDLE", selfsigned.string());
  EXPECT_FALSE(probe("selfsigned"));
  EXPECT_FALSE(
      probe_service({.origin = origin("selfsigned"), .trusted_roots_pem = public_roots()}));
  // The checks above use EXPECT, which carries on after a failure, so this cleanup is still
  // reached and later tests do not inherit the variables.
  unset_env("SSL_CERT_FILE");
  unset_env("CURL_CA_BUNDLE");
}

// The administrator's extra roots count only when a policy names their file.
TEST_F(Probe, ExtraRootsAreTrustedOnlyWhenNamed) {
  const auto ca = fs::path(ORVALIS_TEST_CA_DIR) / "ca.pem";
  // Builds the root set from the public roots plus the optional file. The result is kept in a
  // local so that it outlives the check that reads it.
  const auto with = [](const std::optional<fs::path>& extra) {
    const auto roots = trusted_roots(public_roots(), extra);
    return probe_service({.origin = origin("status-200"), .trusted_roots_pem = roots});
  };
  EXPECT_TRUE(with(ca));
  EXPECT_FALSE(with(std::nullopt));
  // A named file that does not exist is not an error of its own: the public roots remain, and they
  // do not cover the test server.
  EXPECT_FALSE(with(fs::path(ORVALIS_TEST_CA_DIR) / "nao-existe.pem"));
  // A file of something else adds nothing.
  EXPECT_FALSE(with(fs::path(ORVALIS_TEST_CA_DIR) / "ca.key"));
  // Without an extra file the base text comes back byte for byte, here "A\n" for "A\n".
  EXPECT_EQ(trusted_roots("A\n", std::nullopt), "A\n");
}

TEST_F(Probe, SendsOnlyAcceptBesideTheProtocolsOwnHeaders) {
  // Removes an earlier recording, so the head read below can only come from this check.
  fs::remove(record_);
  ASSERT_TRUE(probe("record"));
  const auto head = read_text(record_);
  // Compares the whole head, so one more header, a User-Agent for instance, would fail the test.
  // The path is added by the check, since the origin has none, and Host carries the port because
  // it is not the HTTPS default.
  EXPECT_EQ(head, "GET /login HTTP/1.1\r\nHost: localhost:" +
                      std::to_string(ports_.at("record").get<int>()) + "\r\nAccept: */*\r\n\r\n");
}

TEST_F(Probe, UsesTheStandardProxyVariables) {
  fs::remove(record_.string() + ".proxy");
  set_env("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(ports_.at("proxy").get<int>()));
  // Both results are stored first and the variable removed before anything is expected, so the
  // proxy setting covers just these two checks.
  const bool through_proxy = probe("status-200");
  const bool refused_through_proxy = probe("status-503");
  unset_env("HTTPS_PROXY");
  EXPECT_TRUE(through_proxy);
  EXPECT_FALSE(refused_through_proxy);
  // The proxy notes one target per tunnel. With ports 4001 and 4002 the record would read
  // "localhost:4001\nlocalhost:4002\n", which shows that the 503 also came through the proxy and
  // not from a failed tunnel.
  EXPECT_EQ(read_text(record_.string() + ".proxy"),
            "localhost:" + std::to_string(ports_.at("status-200").get<int>()) +
                "\nlocalhost:" + std::to_string(ports_.at("status-503").get<int>()) + "\n");
}

// check_connection through the page command bridge, timed: the median answer
// against an answering server, and the answer against a silent one.
TEST_F(Probe, CheckConnectionAnswerTimes) {
  testing::FakeDesktop desktop;
  SettingsStore store(std::nullopt);
  AppState state;
  WindowStateKeeper windows(std::nullopt);
  Services services{desktop, store, state, windows};
  std::string server = "status-200";
  // The check reads the server name by reference at each call. That name changes further down only
  // after the previous answer has arrived, so no check is running at that moment.
  PageCommands bridge(services, [&server] { return probe(server); });
  // This thread plays the UI thread, where the answer arrives.
  const auto timed_call = [&bridge, &desktop] {
    // Filled by the callback while run_ui_until works off the UI queue on this thread. If the wait
    // ends without an answer, an error value takes its place, so the comparison fails instead of
    // reading an empty optional.
    std::optional<CommandAnswer> answer;
    const auto start = std::chrono::steady_clock::now();
    bridge.dispatch("check_connection", nlohmann::json::object(),
                    [&answer](CommandAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(desktop.run_ui_until([&answer] { return answer.has_value(); }));
    return std::pair(
        answer.value_or(std::unexpected("sem resposta")),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  };
  std::vector<double> times;
  for (int i = 0; i < 40; ++i) {
    const auto [result, ms] = timed_call();
    ASSERT_EQ(result, CommandAnswer(true));
    times.push_back(ms);
  }
  // The sort makes front and back the minimum and maximum. With 40 samples the median printed is
  // times[20], the upper of the two middle values.
  std::sort(times.begin(), times.end());
  server = "silent";
  const auto [silent, silent_ms] = timed_call();
  EXPECT_EQ(silent, CommandAnswer(false));
  std::printf(
      "check_connection: median %.1f ms over %zu answered calls (min %.1f, max %.1f); "
      "silent server: %.0f ms\n",
      times[times.size() / 2], times.size(), times.front(), times.back(), silent_ms);
  // The bridge may add at most half a second to the check's six-second limit.
  EXPECT_GE(silent_ms, 6000.0);
  EXPECT_LE(silent_ms, 6500.0);
}

// The check by the system's routes: a lookup that answers as the test says,
// and the log lines it writes.
class RoutedProbe : public Probe {
 protected:
  // The servers outlive the single test, so the proxy records are cleared before each one; the
  // exact comparisons would otherwise include tunnels of an earlier test.
  void SetUp() override {
    for (const char* proxy : {".proxy", ".proxy-b", ".proxy-basic", ".proxy-negotiate"}) {
      fs::remove(record_.string() + proxy);
    }
  }
  static std::string proxy(const std::string& server) {
    return "http://127.0.0.1:" + std::to_string(ports_.at(server).get<int>());
  }
  // Takes the proxy's server name without the dot, so "proxy-b" reads the record ending in
  // ".proxy-b". A proxy that was not used has no record and gives an empty string.
  static std::string proxied(const std::string& proxy_name) {
    return read_text(record_.string() + "." + proxy_name);
  }
  static std::string target(const std::string& server) {
    return "localhost:" + std::to_string(ports_.at(server).get<int>());
  }
  // A probe of `server` by the routes `answer` names.
  std::unique_ptr<ServiceProbe> routed(const std::string& server, RouteFinder::Answer answer,
                                       std::chrono::milliseconds limit = 6s) {
    // The lookup ignores the address it is asked about and returns the fixed answer. Log lines go
    // into the fixture, which must therefore outlive the probe.
    return std::make_unique<ServiceProbe>(
        ProbeTarget{.origin = origin(server), .trusted_roots_pem = test_roots(), .limit = limit},
        [answer](const std::string&) { return answer; },
        [this](const std::string& line) {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        });
  }
  // Returns a copy, so the caller can inspect it without holding the lock.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Guards lines_, which the log callbacks fill on whatever thread the probe calls them.
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(RoutedProbe, TriesTheRoutesInOrderUntilTheServiceAnswers) {
  const auto closed = "http://127.0.0.1:" + std::to_string(ports_.at("closed").get<int>());
  // Three routes fail before the fourth works: an entry without a proxy address, a port that
  // refuses the connection and a proxy that refuses the tunnel.
  auto probe = routed("status-200", std::vector<std::string>{"use-proxy:", closed,
                                                             proxy("proxy-403"), proxy("proxy")});
  EXPECT_TRUE((*probe)());
  EXPECT_EQ(proxied("proxy"), target("status-200") + "\n");
  // Failed routes are not logged when a later one succeeds.
  EXPECT_TRUE(lines().empty());
  // The service's own refusal through a working route ends the check.
  auto refused = routed("status-503", std::vector<std::string>{proxy("proxy"), proxy("proxy-b")});
  EXPECT_FALSE((*refused)());
  // The second proxy leaves no record because the 503 arrived through the first one. Trying
  // another route could not change the service's answer.
  EXPECT_FALSE(fs::exists(record_.string() + ".proxy-b"));
  EXPECT_TRUE(lines().empty());
}

TEST_F(RoutedProbe, TheUpdateRequestsGoTheSystemsRoutesAndTrustThePoliciesRoots) {
  const auto closed = "http://127.0.0.1:" + std::to_string(ports_.at("closed").get<int>());
  const RouteFinder::Lookup lookup = [routes = std::vector<std::string>{closed, proxy("proxy")}](
                                         const std::string&) -> RouteFinder::Answer {
    return routes;
  };
  const auto extra = fs::path(ORVALIS_TEST_CA_DIR) / "ca.pem";
  const auto url = origin("status-200") + "/login";
  const auto sink = [](std::string_view) { return true; };

  // The test's root only by the policy's file, as the check has it.
  const auto fetch = product_update_fetch(lookup, [extra] { return std::optional(extra); });
  // The closed route comes first in the lookup, so success here also shows that the fetch moves on
  // to the next route, just as the check does.
  const auto fetched = fetch(url, 1 << 20, sink);
  EXPECT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(proxied("proxy"), target("status-200") + "\n");
  const auto without =
      product_update_fetch(lookup, [] { return std::nullopt; })(url, 1 << 20, sink);
  // The error may only be read when there is one, so the test stops here if the fetch succeeded.
  // Just the beginning of the message is compared, up to the first route tried.
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().starts_with("rotas do sistema sem resposta: proxy " + closed))
      << without.error();

  // No answer from the system: no request by a guessed way.
  const auto unanswered = product_update_fetch(
      [](const std::string&) -> RouteFinder::Answer { return std::unexpected("erro 12180"); },
      [extra] { return std::optional(extra); })(url, 1 << 20, sink);
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error(), "rota do sistema indisponível: erro 12180");
}

TEST_F(RoutedProbe, AFailureNamesEachRouteAndWhyOnceUntilItChanges) {
  const auto closed = "http://127.0.0.1:" + std::to_string(ports_.at("closed").get<int>());
  auto probe = routed("status-200",
                      std::vector<std::string>{closed, proxy("proxy-403"), proxy("proxy-reset")});
  EXPECT_FALSE((*probe)());
  // The second identical failure adds no line; the comparison below expects exactly one for both
  // calls.
  EXPECT_FALSE((*probe)());
  const auto port = [](const char* server) { return std::to_string(ports_.at(server).get<int>()); };
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "verificação de conexão: rotas do sistema sem resposta: proxy "
                "http://127.0.0.1:" +
                port("closed") + ": conexão recusada; proxy http://127.0.0.1:" + port("proxy-403") +
                ": o proxy recusou o túnel (403); proxy "
                "http://127.0.0.1:" +
                port("proxy-reset") + ": conexão interrompida"}));
  // Nothing usable at all; a system without an answer. Neither line holds
  // a credential or the rest of what the system gave.
  auto unusable = routed("status-200", std::vector<std::string>{"use-proxy:", "ftp://a:b@c:1"});
  EXPECT_FALSE((*unusable)());
  auto failing = routed("status-200", std::unexpected(std::string("o script PAC falhou")));
  EXPECT_FALSE((*failing)());
  const auto all = lines();
  // One line from the first probe's two calls and one from each of the other two. The assertion
  // also protects the indexing that follows.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1], "verificação de conexão: nenhuma rota utilizável na resposta do sistema");
  EXPECT_EQ(all[2], "verificação de conexão: rota do sistema indisponível: o script PAC falhou");
}

TEST_F(RoutedProbe, AProxyAsksWhoTheUserIs) {
  // A proxy that wants a typed name and password gets none, and says so.
  auto basic = routed("status-200", std::vector<std::string>{proxy("proxy-basic")});
  EXPECT_FALSE((*basic)());
  // After the target the proxy notes the credentials it was sent, and here that part is empty. The
  // single line shows that the request was not repeated.
  EXPECT_EQ(proxied("proxy-basic"), target("status-200") + " \n");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find("usuário e senha (Basic ou Digest)"), std::string::npos) << lines()[0];
  // One that asks for the session's sign-in is answered with the session's
  // own credentials where the platform has them (a Kerberos ticket, the
  // Windows logon): never with Basic, never with a password. Here there is
  // no ticket, so the answer is what the platform gives, then the 407.
  auto negotiate = routed("status-200", std::vector<std::string>{proxy("proxy-negotiate")});
  EXPECT_FALSE((*negotiate)());
  const auto seen = proxied("proxy-negotiate");
  // Only the beginning is fixed: the first request carries no credentials, while what follows
  // depends on the platform.
  EXPECT_TRUE(seen.starts_with(target("status-200") + " \n")) << seen;
  EXPECT_EQ(seen.find("Basic"), std::string::npos);
  EXPECT_EQ(seen.find("Digest"), std::string::npos);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NE(lines()[1].find("identificação da sessão do usuário (407)"), std::string::npos)
      << lines()[1];
}

TEST_F(RoutedProbe, AHangingLookupKeepsTheChecksTime) {
  // The gate holds the lookup back until the test opens it. The lookup keeps a shared future,
  // which can be copied and waited on repeatedly, so calls after the opening return at once.
  auto gate = std::make_shared<std::promise<void>>();
  ServiceProbe probe(
      {.origin = origin("status-200"), .trusted_roots_pem = test_roots(), .limit = 1500ms},
      [opened = gate->get_future().share()](const std::string&) {
        opened.wait();
        return RouteFinder::Answer(std::vector<std::string>{"direct://"});
      },
      [this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
      });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe());
  const auto took = std::chrono::steady_clock::now() - start;
  // The limit of 1500 ms covers the route lookup as well as the request. The upper bound leaves
  // one second for scheduling.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 2500ms);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "verificação de conexão: rota do sistema indisponível: a consulta da "
                         "rota ao sistema não terminou a tempo"}));
  gate->set_value();  // the late answer serves the next check
  EXPECT_TRUE(probe());
}

TEST_F(RoutedProbe, TheSystemsProxyWinsOverTheVariablesWhichApplyWhenItSaysDirect) {
  set_env("HTTPS_PROXY", proxy("proxy-b"));
  auto system_proxy = routed("status-200", std::vector<std::string>{proxy("proxy")});
  auto system_direct = routed("status-200", std::vector<std::string>{"direct://"});
  const bool by_system = (*system_proxy)().ok;
  const bool by_variable = (*system_direct)().ok;
  unset_env("HTTPS_PROXY");
  EXPECT_TRUE(by_system);
  EXPECT_TRUE(by_variable);
  EXPECT_EQ(proxied("proxy"), target("status-200") + "\n");
  // One line, written by the check whose system answer was direct. A second line would mean that
  // the variable had overridden the system's proxy.
  EXPECT_EQ(proxied("proxy-b"), target("status-200") + "\n");
  // A direct route among others is direct, whatever the variables say.
  set_env("HTTPS_PROXY", proxy("proxy-b"));
  auto listed_direct = routed("status-200", std::vector<std::string>{"use-proxy:", "direct://"});
  const bool direct = (*listed_direct)().ok;
  unset_env("HTTPS_PROXY");
  EXPECT_TRUE(direct);
  // Still the single line from before, so this check did not go through the proxy. The difference
  // lies in the list: a lone direct entry lets the variable apply, while one beside other entries
  // does not.
  EXPECT_EQ(proxied("proxy-b"), target("status-200") + "\n");
}

TEST(EmbeddedRoots, HoldThePublicRootSet) {
  const auto roots = embedded_roots();
  std::size_t count = 0;
  // Counts the opening markers; starting one character past each hit keeps the search from finding
  // the same one again.
  for (auto at = roots.find("BEGIN CERTIFICATE"); at != std::string_view::npos;
       at = roots.find("BEGIN CERTIFICATE", at + 1)) {
    ++count;
  }
  EXPECT_GE(count, 100u);
  // The product trusts the public roots only, never the tests' own root.
  const auto test_root = read_text(fs::path(ORVALIS_TEST_CA_DIR) / "ca.pem");
  // Skips the first line, since a BEGIN line would match in any root set, and takes 200 characters
  // of what follows. If the file cannot be read, find gives npos, npos + 1 wraps to 0 and the body
  // is empty, which the next assertion catches.
  const auto body = test_root.substr(test_root.find('\n') + 1, 200);
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(roots.find(body), std::string_view::npos);
}

TEST_F(Probe, AnUnknownHostOrNoServerGivesFalse) {
  EXPECT_FALSE(
      probe_service({.origin = "https://nao-existe.invalid", .trusted_roots_pem = test_roots()}));
  // A port where no server is expected to listen, so the connection itself fails. The last case is
  // not a URL at all and must also give false.
  EXPECT_FALSE(probe_service({.origin = "https://localhost:1", .trusted_roots_pem = test_roots()}));
  EXPECT_FALSE(probe_service({.origin = "nada", .trusted_roots_pem = test_roots()}));
}

TEST_F(Probe, AFailureSaysWhichStepFailed) {
  // The table follows a request through its steps: name, connection, TLS, status, and last the
  // time limit. It is built at run time because the origins contain the servers' ports.
  const std::pair<std::string, std::string> cases[] = {
      {"https://nao-existe.invalid", "resolução de nome"},
      {"https://localhost:1", "conexão"},
      {origin("selfsigned"), "TLS"},
      {origin("othername"), "TLS"},
      {origin("status-503"), "código de estado 503"},
      {origin("status-404"), "código de estado 404"},
      {origin("silent"), "tempo limite"},
  };
  for (const auto& [target, reason] : cases) {
    const auto outcome = check_service({.origin = target, .trusted_roots_pem = test_roots()});
    EXPECT_FALSE(outcome.ok) << target;
    EXPECT_EQ(outcome.reason, reason) << target;
  }
  const auto answered =
      check_service({.origin = origin("status-302"), .trusted_roots_pem = test_roots()});
  EXPECT_TRUE(answered.ok);
  // A success leaves the reason empty, so text in it means a failure.
  EXPECT_EQ(answered.reason, "");
}

}  // namespace
}  // namespace orvalis
