/*
 * Drives the page commands, and the channel that carries them, against a fake desktop. A test
 * dispatches a command by name with JSON arguments, then runs the fake UI loop until the callback
 * delivers a CommandAnswer, which holds either a JSON value or an error text. The channel test
 * works one layer up and checks the status, body and headers that such an answer is wrapped in.
 * Table cases each build their own fixture, so stored settings and logged desktop calls do not
 * leak from one case into the next.
 */
#include "lib/pages/channel.hpp"
#include "lib/app/page_commands.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "lib/core/config.hpp"
#include "lib/store/settings.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;
using json = nlohmann::json;

const std::string kService(config::kServiceOrigin);
const std::string kHost(config::kServiceHost);

// The base class is built before the members, so `services` is ready when `bridge` takes it. The
// probe reads `service_answers` at each check, which lets a test flip the flag between two calls.
struct Fixture : testing::ClientFixture {
  bool service_answers = true;
  PageCommands bridge{services, [this] { return service_answers; }};
  std::shared_ptr<testing::FakeWindow> main = desktop.add_window("main", kService + "/grade");

  // Dispatches on the UI thread (this one) and runs it until the answer comes.
  CommandAnswer call(std::string_view command, const json& args = json::object()) {
    // The callback may run inside dispatch or later from the loop, and the optional covers both.
    // If the loop gives up, the caller gets an error text instead of reading an empty optional.
    std::optional<CommandAnswer> answer;
    bridge.dispatch(command, args, [&answer](CommandAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(desktop.run_ui_until([&answer] { return answer.has_value(); })) << command;
    return answer.value_or(std::unexpected("sem resposta"));
  }
};

TEST(PageCommands, GetSettingsAnswersTheRecordInDeclarationOrder) {
  Fixture f;
  // The arguments are a JSON string, not an object, and the command still answers.
  const auto answer = f.call("get_settings", json("ignored"));
  ASSERT_TRUE(answer);
  // Comparing the dumped text rather than parsed JSON pins the member order, and also that the
  // zoom is written as 1.0 and not 1.
  EXPECT_EQ(answer->dump(),
            R"({"iniciar_com_windows":false,"minimizar_bandeja":true,"bloquear_retorno":false,)"
            R"("som_alarme":true,"silencio_inicio":"","silencio_fim":"","pagina_inicial":"/grade",)"
            R"("zoom":1.0})");
}

TEST(PageCommands, ApplySettingsDecodesAppliesAndRejectsBadRecords) {
  {
    Fixture f;
    Settings before;
    // Saved first with a zoom that is not the default, so the 1.0 below proves that the empty
    // record replaced the stored one and was not merged into it.
    before.zoom = 1.25;
    save_settings(f.store, before);
    ASSERT_EQ(f.call("apply_settings", {{"settings", json::object()}}), CommandAnswer(nullptr));
    EXPECT_EQ(load_settings(f.store), Settings{});  // missing members take the defaults
    EXPECT_EQ(f.main->zoom(), 1.0);
  }
  {
    Fixture f;
    // A zoom of 9 is not an error: it is limited to 2.0, and both the store and the running state
    // get the limited value. The extra argument beside `settings` is ignored.
    ASSERT_EQ(f.call("apply_settings", {{"settings", {{"zoom", 9}}}, {"extra", 1}}),
              CommandAnswer(nullptr));
    EXPECT_EQ(load_settings(f.store).zoom, 2.0);
    EXPECT_EQ(f.state.zoom(), 2.0);
  }
  // Arguments without a `settings` member, or that are no object at all, count as absent. A member
  // that is there but does not decode, null included, is an invalid record.
  const std::pair<json, std::string> rejected[] = {
      {json::object(), "argumento `settings` inválido para o comando `apply_settings`: ausente"},
      {json("x"), "argumento `settings` inválido para o comando `apply_settings`: ausente"},
      {{{"settings", {{"zoom", "1.1"}}}},
       "argumento `settings` inválido para o comando `apply_settings`: registro inválido"},
      {{{"settings", nullptr}},
       "argumento `settings` inválido para o comando `apply_settings`: registro inválido"},
  };
  for (const auto& [args, text] : rejected) {
    Fixture f;
    EXPECT_EQ(f.call("apply_settings", args), CommandAnswer(std::unexpected(text))) << args;
    // No file and no desktop call: the whole record is decoded before anything is saved or
    // applied.
    EXPECT_FALSE(fs::exists(f.temp.path() / "settings.json")) << args;
    EXPECT_TRUE(f.desktop.log.entries().empty()) << args;
  }
}

TEST(PageCommands, OpenExternalHandsOnlyExternalUrlsToTheDefaultHandler) {
  // Besides accepted links there are three kinds of refusal: a URL that parses but may not leave
  // (the service's own host, plain http, file, javascript), a text that is no absolute URL, and a
  // value that is no text.
  const std::pair<json, CommandAnswer> cases[] = {
      {"mailto:suporte@example.com", nullptr},
      {"tel:+5511999990000", nullptr},
      {"https://Outro.Example", nullptr},
      {"https://" + kHost + "/grade", std::unexpected("link não permitido")},
      {"http://outro.example/", std::unexpected("link não permitido")},
      {"file:///etc/passwd", std::unexpected("link não permitido")},
      {"javascript:alert(1)", std::unexpected("link não permitido")},
      {"palavra", std::unexpected("url inválida")},
      {"/grade", std::unexpected("url inválida")},
      {42, std::unexpected(
               "argumento `url` inválido para o comando `open_external`: deve ser um texto")},
  };
  for (const auto& [url, expected] : cases) {
    Fixture f;
    EXPECT_EQ(f.call("open_external", {{"url", url}}), expected) << url;
    const bool opened = expected.has_value();
    // An accepted link makes exactly one desktop call, a refused one none.
    EXPECT_EQ(f.desktop.log.entries().size(), opened ? 1u : 0u) << url;
  }
  Fixture f;
  EXPECT_EQ(f.call("open_external", {{"url", "https://Outro.Example"}}), CommandAnswer(nullptr));
  // The handler gets the normalised URL, not the text the page sent: the host is in lower case and
  // the empty path has become "/".
  EXPECT_EQ(f.desktop.log.entries(), std::vector<std::string>{"open_url(https://outro.example/)"});
  EXPECT_EQ(f.main->current_url(), kService + "/grade");  // the window does not move
  // An accepted link can still fail in the desktop, and that error text is passed on to the page.
  f.desktop.log.failing = {"open_url"};
  EXPECT_EQ(f.call("open_external", {{"url", "mailto:a@b.c"}}),
            CommandAnswer(std::unexpected("open_url falhou")));
  EXPECT_EQ(f.call("open_external"),
            CommandAnswer(std::unexpected(
                "argumento `url` inválido para o comando `open_external`: ausente")));
}

TEST(PageCommands, CheckConnectionAnswersTheProbeAndNeverRejects) {
  Fixture f;
  EXPECT_EQ(f.call("check_connection"), CommandAnswer(true));
  f.service_answers = false;
  // An unreachable service is a successful answer holding false, so the page need not tell a
  // failed command from a failed connection.
  EXPECT_EQ(f.call("check_connection"), CommandAnswer(false));
}

TEST(PageCommands, TheFirstCheckTakesTheCheckMadeAheadWhileItIsFresh) {
  // The check made ahead answers true, every later one false.
  struct Case {
    const char* name;
    std::chrono::milliseconds fresh;
    bool first_answer;
  };
  // With one minute allowed, the first call takes the early result: true after one probe. With
  // zero allowed, that result is already too old, so a second probe runs and answers false.
  for (const auto& c : {Case{"fresh", std::chrono::minutes(1), true},
                        Case{"stale", std::chrono::milliseconds(0), false}}) {
    testing::ClientFixture f;
    // Shared between the probe and this thread, hence atomic. Both are declared before `commands`,
    // so they outlive it and the probe that refers to them.
    std::atomic<int> probes = 0;
    std::atomic<bool> release = false;
    PageCommands commands(f.services, [&] {
      // The first probe answers only once the first check has been asked.
      while (probes == 0 && !release) std::this_thread::yield();
      // The old count decides: the first probe sees 0 and answers true, later ones false, so an
      // answer tells which probe it came from.
      return probes++ == 0;
    });
    const auto call = [&] {
      std::optional<CommandAnswer> answer;
      commands.dispatch("check_connection", json::object(),
                        [&answer](CommandAnswer a) { answer = std::move(a); });
      // Set after the dispatch, so the first check is asked while the early probe is still
      // running, and before the loop, which would otherwise wait for a probe that waits for this
      // flag.
      release = true;
      EXPECT_TRUE(f.desktop.run_ui_until([&answer] { return answer.has_value(); })) << c.name;
      return answer.value_or(std::unexpected("sem resposta"));
    };
    commands.check_ahead(c.fresh);
    EXPECT_EQ(call(), CommandAnswer(c.first_answer)) << c.name;
    EXPECT_EQ(probes, c.first_answer ? 1 : 2) << c.name;  // waited for, never run twice
    // The early result serves one call only: even within the minute, the second call probes again
    // and gets false.
    EXPECT_EQ(call(), CommandAnswer(false)) << c.name;
  }
}

TEST(PageCommands, ClearSessionClearsThenGoesToTheLoginPage) {
  {
    Fixture f;
    // Queued to the UI thread: nothing happens inside the call itself.
    std::optional<CommandAnswer> answer;
    f.bridge.dispatch("clear_session", json::object(), [&](CommandAnswer a) { answer = a; });
    EXPECT_FALSE(answer);
    EXPECT_TRUE(f.desktop.log.entries().empty());
    // The clearing has been asked for but has not ended: no navigation yet.
    ASSERT_TRUE(f.desktop.run_ui_until([&] { return !f.desktop.log.entries().empty(); }));
    EXPECT_EQ(f.desktop.log.entries(), std::vector<std::string>{"main.clear_browsing_data"});
    EXPECT_FALSE(answer);
    // Runs what is left: the clearing ends, then the window navigates, and the answer is there.
    // Going to the login page earlier could load it with the old session.
    f.desktop.run_ui();
    EXPECT_EQ(answer, CommandAnswer(nullptr));
    EXPECT_EQ(f.desktop.log.entries(),
              (std::vector<std::string>{"main.clear_browsing_data", "main.cleared",
                                        "main.navigate(" + kService + "/login)"}));
  }
  {
    Fixture f;
    // A failed clearing ends the command: the error is answered and the window stays on its page.
    f.desktop.log.failing = {"main.clear_browsing_data"};
    EXPECT_EQ(f.call("clear_session"),
              CommandAnswer(std::unexpected("main.clear_browsing_data falhou")));
    EXPECT_EQ(f.main->current_url(), kService + "/grade");
  }
  {
    Fixture f;
    // Without a main window there is nothing to clear or navigate, and that counts as success.
    f.desktop.remove_window("main");
    EXPECT_EQ(f.call("clear_session"), CommandAnswer(nullptr));
    EXPECT_TRUE(f.desktop.log.entries().empty());
  }
}

TEST(PageCommands, UnknownNamesIncludingOtherCasesAreNotFound) {
  Fixture f;
  // Names are matched exactly: another case, a trailing space or an empty name finds nothing.
  for (const char* name : {"Get_Settings", "GET_SETTINGS", "get_settings ", "", "plugin:x"}) {
    EXPECT_EQ(f.call(name), CommandAnswer(std::unexpected(command_not_found(name))));
  }
  EXPECT_NE(command_not_found("abc").find("abc"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The transport: who may call, how, with how much, and what every answer
// carries.

TEST(Channel, OnlyPostsFromThePrivateOriginWithinTheLimitReachACommand) {
  const std::string own(config::kPrivateOrigin);
  // One byte over the limit, the smallest body that must be refused.
  const std::string big(kMaxChannelBody + 1, ' ');
  // The form of the private origin that this build's pages do not use.
  const std::string other_form =
      own.starts_with("http://")
          ? std::string(config::kPrivateScheme) + "://" + std::string(config::kPrivateSchemeHost)
          : "http://" + std::string(config::kPrivateHttpHost);
  struct Case {
    std::string origin, method, path, body;
    // Set apart from the body's length: either this flag or an oversized body leads to 413, as the
    // "{}" case with the flag set shows.
    bool too_large;
    int status;
    std::string answer;  // the start of the body
  };
  // The origin is judged first, so a foreign page gets 403 even with a GET or an oversized body.
  // The path is percent-decoded before the lookup ("%5F" is "_"), and a body that is not JSON
  // still reaches the command, which then rejects its argument.
  const Case cases[] = {
      {own, "POST", "/get_settings", "{}", false, 200, "{\"iniciar_com_windows\":false"},
      {own, "POST", "/get%5Fsettings", "", false, 200, "{\"iniciar_com_windows\""},
      {own, "POST", "/nada", "{}", false, 400, "comando `nada` não encontrado"},
      {own, "POST", "/open_external", "not json", false, 400, "argumento `url` inválido"},
      {own, "GET", "/get_settings", "", false, 405, "use POST"},
      {own, "POST", "/get_settings", big, false, 413, "argumento `args` inválido"},
      {own, "POST", "/get_settings", "{}", true, 413, "argumento `args` inválido"},
      {kService, "POST", "/get_settings", "{}", false, 403,
       "comando `get_settings` não permitido para esta página"},
      {kService, "POST", "/get_settings", big, false, 403, "comando `get_settings` não permitido"},
      {"null", "POST", "/clear_session", "{}", false, 403, "comando `clear_session` não"},
      {"", "POST", "/get_settings", "{}", false, 403, "comando"},
      {own + ":8080", "POST", "/get_settings", "{}", false, 403, "comando"},
      {other_form, "POST", "/get_settings", "{}", false, 403, "comando"},
      {"https://outro.example", "GET", "/apply_settings", "{}", false, 403, "comando"},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::optional<ChannelResponse> response;
    // No UI loop runs here, so each of these cases must be answered before the call returns.
    handle_channel_request(f.bridge.dispatcher(), {c.method, c.origin, c.path, c.body, c.too_large},
                           [&](ChannelResponse r) { response = std::move(r); });
    ASSERT_TRUE(response) << c.origin << " " << c.method << " " << c.path;
    EXPECT_EQ(response->status, c.status) << c.origin << " " << c.method << " " << c.path;
    EXPECT_TRUE(response->body.starts_with(c.answer)) << response->body;
    // Refusals carry the same headers, and the allowed origin is the private one even when another
    // page asked, so a browser keeps the answer from that page. Comparing vectors pins the order
    // too.
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", c.status == 200 ? "application/json" : "text/plain; charset=utf-8"},
        {"Access-Control-Allow-Origin", own},
        {"Cache-Control", "no-store"}};
    EXPECT_EQ(response->headers, headers);
    // Refused calls change nothing.
    if (c.status != 200) {
      EXPECT_TRUE(f.desktop.log.entries().empty()) << c.path;
    }
  }
}

}  // namespace
}  // namespace orvalis
