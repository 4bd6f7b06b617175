// The connection check's route from the user's Internet settings in Wine's
// registry, through WinHTTP, against the probe's loopback servers (a test
// proxy, PAC scripts, a server that never answers).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internet_settings.hpp"
#include "lib/net/probe.hpp"
#include "win32/proxy.hpp"

namespace orvalis::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::InternetSettings;

// Reads the bytes unchanged, with no newline translation. A file that can't be opened gives an
// empty string rather than an error, so a missing record shows up as a failed comparison.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fixture for tests that change two things outside the process: the user's Internet settings value
// and the proxy's record file. The ports are read once and shared by the suite, while the
// collected lines belong to a single test.
class UsersProxy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With exceptions off, a missing or malformed file parses to a discarded value, which is no
    // object, so the check below stops with its message.
    ports_ = nlohmann::json::parse(read_text(run_ / "ports.json"), nullptr, false);
    ASSERT_TRUE(ports_.is_object()) << "the probe servers are not running";
  }
  // A record left by an earlier run must not pass for this test's. Removing a file that isn't
  // there is no error.
  void SetUp() override { fs::remove(run_ / "record.proxy"); }
  // Runs even when an ASSERT leaves the test body early, so the next test doesn't inherit these
  // settings.
  void TearDown() override { test::remove_internet_settings(); }

  // A server name absent from ports.json throws here instead of giving a wrong port.
  static std::string port(const char* server) {
    return std::to_string(ports_.at(server).get<int>());
  }
  static std::string at(const char* server) { return "127.0.0.1:" + port(server); }
  static std::string url(const char* server) {
    return "https://localhost:" + port(server) + "/login";
  }
  static std::string script(const char* name) { return "http://" + at("pac") + "/" + name; }
  // Returns a view, so the text lives in a static that outlasts every probe; the file is read on
  // the first call only.
  static std::string_view roots() {
    static const std::string pem = read_text(fs::path(ORVALIS_TEST_CA_DIR) / "ca.pem");
    return pem;
  }
  // The probe gets the same `system_proxy_for` that the route test calls directly. Its line
  // callback captures `this`, so a probe must not outlive the fixture.
  ServiceProbe probe(const char* server, std::chrono::milliseconds limit = 6s) {
    return ServiceProbe({.origin = "https://localhost:" + port(server),
                         .trusted_roots_pem = roots(),
                         .limit = limit},
                        system_proxy_for, [this](const std::string& line) {
                          std::lock_guard lock(mutex_);
                          lines_.push_back(line);
                        });
  }

  static inline const fs::path run_ = ORVALIS_PROBE_RUN_DIR;
  static inline nlohmann::json ports_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(UsersProxy, RoutesFromTheUsersSettings) {
  using Answer = std::expected<std::vector<std::string>, std::string>;
  const auto proxy = "http://" + at("proxy");
  struct Case {
    const char* what;
    InternetSettings settings;
    // Either the routes as URIs or the error's text.
    Answer answer;
  };
  // In "manual per scheme" the http entry is a decoy on port 1: the URL asked for is https, so
  // only the https entry gives the expected route.
  const Case cases[] = {
      {"nothing set", {}, std::vector<std::string>{"direct://"}},
      {"manual",
       {.flags = InternetSettings::kManual, .proxy = at("proxy")},
       std::vector<std::string>{proxy}},
      {"manual per scheme",
       {.flags = InternetSettings::kManual, .proxy = "http=127.0.0.1:1;https=" + at("proxy")},
       std::vector<std::string>{proxy}},
      {"bypassed by name",
       {.flags = InternetSettings::kManual, .proxy = at("proxy"), .bypass = "outro;localhost"},
       std::vector<std::string>{"direct://"}},
      {"bypassed as local",
       {.flags = InternetSettings::kManual, .proxy = at("proxy"), .bypass = "<local>"},
       std::vector<std::string>{"direct://"}},
      // Wine's WinHTTP runs the script and gives its first PROXY back.
      {"PAC",
       {.flags = InternetSettings::kScript, .script = script("proxy.pac")},
       std::vector<std::string>{proxy}},
      // Detection finds nothing here; the script then answers.
      {"detection, then PAC",
       {.flags = InternetSettings::kDetect | InternetSettings::kScript,
        .script = script("proxy.pac")},
       std::vector<std::string>{proxy}},
      {"detection finds nothing, then manual",
       {.flags = InternetSettings::kDetect | InternetSettings::kManual, .proxy = at("proxy")},
       std::vector<std::string>{proxy}},
      {"PAC that throws",
       {.flags = InternetSettings::kScript, .script = script("throws.pac")},
       std::unexpected(std::string("o script PAC não deu resposta (erro 14007)"))},
      {"PAC not found",
       {.flags = InternetSettings::kScript, .script = script("none.pac")},
       std::unexpected(std::string("o script PAC não deu resposta (erro 12167)"))},
      {"PAC that is no script",
       {.flags = InternetSettings::kScript, .script = script("syntax.pac")},
       std::unexpected(std::string("o script PAC não deu resposta (erro 14007)"))},
      // Wine takes an answer that means nothing for DIRECT.
      {"PAC whose answer is garbage",
       {.flags = InternetSettings::kScript, .script = script("garbage.pac")},
       std::vector<std::string>{"direct://"}},
  };
  const auto text = [](const Answer& answer) {
    if (!answer) return "erro: " + answer.error();
    std::string all;
    for (const auto& uri : *answer) all += uri + " ";
    return all;
  };
  for (const auto& [what, settings, answer] : cases) {
    // Each write replaces the whole value, so no case keeps a proxy, bypass or script from the one
    // before.
    ASSERT_TRUE(test::write_internet_settings(settings)) << what;
    EXPECT_EQ(text(system_proxy_for(url("status-200"))), text(answer)) << what;
  }
}

TEST_F(UsersProxy, TheCheckGoesByTheUsersProxy) {
  for (const auto& settings :
       {InternetSettings{.flags = InternetSettings::kManual, .proxy = at("proxy")},
        InternetSettings{.flags = InternetSettings::kScript, .script = script("proxy.pac")}}) {
    ASSERT_TRUE(test::write_internet_settings(settings));
    // Cleared on each turn, so the PAC turn can't pass on the line the manual turn left.
    fs::remove(run_ / "record.proxy");
    auto check = probe("status-200");
    EXPECT_TRUE(check());
    // Equality, not a search: exactly one tunnel was asked for, to the target's port.
    EXPECT_EQ(read_text(run_ / "record.proxy"), "localhost:" + port("status-200") + "\n");
  }
  // The message is evaluated only on failure, when there is a first line to show.
  EXPECT_TRUE(lines_.empty()) << lines_.front();
}

TEST_F(UsersProxy, AScriptServerThatNeverAnswersKeepsTheChecksTime) {
  // It accepts the connection and sends nothing, ever.
  ASSERT_TRUE(test::write_internet_settings(
      {.flags = InternetSettings::kScript, .script = "http://" + at("handshake") + "/proxy.pac"}));
  // The target is the one that answers in the test above, so a failure here comes from finding the
  // route.
  auto check = probe("status-200", 2s);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(check());
  const auto took = std::chrono::steady_clock::now() - start;
  // Not before the limit, so the script server was really waited for; less than a second over it,
  // so the wait for the script counts towards the check's 2 s.
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 3s);
  // Must end the test on a mismatch, since the next line indexes the first entry.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("rota do sistema indisponível"), std::string::npos) << lines_[0];
}

}  // namespace
}  // namespace orvalis::win32
