/*
 * Exercises the commands a page can call through the bridge, then the local page display and the
 * watchdog that leads to the offline page. For the bridge, a test dispatches a command, runs the
 * fake UI thread until the answer arrives, and looks at the answer and the desktop's log. The
 * watchdog is given hooks in place of real sleeping, window access and probing, so its counter can
 * be followed one cycle at a time. The last test runs it on a thread of its own, with the test's
 * thread acting as the UI thread.
 */
#include "lib/bridge.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "lib/config.hpp"
#include "lib/connection.hpp"
#include "lib/settings.hpp"
#include "support/fake_desktop.hpp"
#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;
using json = nlohmann::json;

const std::string kService(config::kServiceOrigin);
const std::string kHost(config::kServiceHost);

using testing::TempFolder;

// Declared in order of dependence: host refers to desktop, store and state, and bridge to host and
// pool. Destruction runs the other way, so the bridge goes before anything it uses.
struct Fixture {
  TempFolder temp;
  FakeDesktop desktop;
  SettingsStore store{temp.path() / "settings.json"};
  AppState state;
  Host host{desktop, store, state};
  WorkerPool pool{2};
  // The bridge's probe reads this flag when it runs, so a test can change the service's state
  // between two calls.
  bool service_answers = true;
  CommandBridge bridge{host, pool, [this] { return service_answers; }};
  std::shared_ptr<testing::FakeWindow> main = desktop.add_window("main", kService + "/grade");

  // Dispatches on the UI thread (this one) and runs it until the answer comes.
  CommandAnswer call(std::string_view command, const json& args = json::object()) {
    // The callback writes to this local variable, so the wait below has to see the answer before
    // the function returns. If none comes, the expectation fails and value_or supplies an error in
    // its place, so the caller can carry on.
    std::optional<CommandAnswer> answer;
    bridge.dispatch(command, args, [&answer](CommandAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(desktop.run_ui_until([&answer] { return answer.has_value(); })) << command;
    return answer.value_or(std::unexpected("sem resposta"));
  }
};

// Comparing the dumped text fixes the order of the members as well as their values. The argument
// is a plain string, not an object, and must make no difference to a command that takes none.
TEST(Bridge, GetSettingsAnswersTheRecordInDeclarationOrder) {
  Fixture f;
  const auto answer = f.call("get_settings", json("ignored"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(),
            R"({"iniciar_com_windows":false,"minimizar_bandeja":true,"bloquear_retorno":false,)"
            R"("som_alarme":true,"silencio_inicio":"","silencio_fim":"","pagina_inicial":"/grade",)"
            R"("zoom":1.0})");
}

TEST(Bridge, ApplySettingsDecodesAppliesAndRejectsBadRecords) {
  {
    Fixture f;
    Settings before;
    before.zoom = 1.25;
    save_settings(f.store, before);
    // A null answer means success here. The zoom of 1.25 saved before must be gone: the record
    // replaces the old one and isn't merged into it.
    ASSERT_EQ(f.call("apply_settings", {{"settings", json::object()}}), CommandAnswer(nullptr));
    EXPECT_EQ(load_settings(f.store), Settings{});  // missing members take the defaults
    EXPECT_EQ(f.main->zoom(), 1.0);
  }
  {
    Fixture f;
    // The unknown "extra" argument is ignored, and the zoom of 9 is clamped to 2.0, not rejected.
    ASSERT_EQ(f.call("apply_settings", {{"settings", {{"zoom", 9}}}, {"extra", 1}}),
              CommandAnswer(nullptr));
    EXPECT_EQ(load_settings(f.store).zoom, 2.0);
    EXPECT_EQ(f.state.zoom(), 2.0);
  }
  // A missing argument and a bad record give different texts. Arguments that aren't an object
  // count as missing, while a null record, or a zoom given as text, is an invalid one.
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
    // A rejected record must leave no trace: no file and no desktop call.
    EXPECT_FALSE(fs::exists(f.temp.path() / "settings.json")) << args;
    EXPECT_TRUE(f.desktop.log.entries().empty()) << args;
  }
}

// Three kinds of refusal have their own texts: a value that isn't a string, a text that isn't an
// absolute URL, and a valid URL that the link policy doesn't count as external. The service's own
// pages and plain http fall into the last kind.
TEST(Bridge, OpenExternalHandsOnlyExternalUrlsToTheDefaultHandler) {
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
    // An error must also mean that nothing was handed over, not merely that the page was told so.
    EXPECT_EQ(f.desktop.log.entries().size(), opened ? 1u : 0u) << url;
  }
  Fixture f;
  EXPECT_EQ(f.call("open_external", {{"url", "https://Outro.Example"}}), CommandAnswer(nullptr));
  // The handler gets the parsed form of the URL, with the host in lower case and the root path
  // added, and not the text the page sent.
  EXPECT_EQ(f.desktop.log.entries(), std::vector<std::string>{"open_url(https://outro.example/)"});
  EXPECT_EQ(f.main->current_url(), kService + "/grade");  // the window does not move
  // A failure of the default handler goes back to the page as the error text.
  f.desktop.log.failing = {"open_url"};
  EXPECT_EQ(f.call("open_external", {{"url", "mailto:a@b.c"}}),
            CommandAnswer(std::unexpected("open_url falhou")));
  EXPECT_EQ(f.call("open_external"),
            CommandAnswer(std::unexpected(
                "argumento `url` inválido para o comando `open_external`: ausente")));
}

TEST(Bridge, CheckConnectionAnswersTheProbeAndNeverRejects) {
  Fixture f;
  EXPECT_EQ(f.call("check_connection"), CommandAnswer(true));
  f.service_answers = false;
  EXPECT_EQ(f.call("check_connection"), CommandAnswer(false));
}

// The order matters: the login page loads only after the data is cleared. If clearing fails, the
// window stays where it is and the page gets the error. Without a main window there is nothing to
// do, and that counts as success.
TEST(Bridge, ClearSessionClearsThenGoesToTheLoginPage) {
  {
    Fixture f;
    // Queued to the UI thread: nothing happens inside the call itself.
    std::optional<CommandAnswer> answer;
    // Dispatches directly instead of using call(), which would run the UI thread and hide that the
    // work is only queued at this point.
    f.bridge.dispatch("clear_session", json::object(), [&](CommandAnswer a) { answer = a; });
    EXPECT_FALSE(answer);
    EXPECT_TRUE(f.desktop.log.entries().empty());
    f.desktop.run_ui();
    EXPECT_EQ(answer, CommandAnswer(nullptr));
    EXPECT_EQ(f.desktop.log.entries(),
              (std::vector<std::string>{"main.clear_browsing_data",
                                        "main.navigate(" + kService + "/login)"}));
  }
  {
    Fixture f;
    f.desktop.log.failing = {"main.clear_browsing_data"};
    EXPECT_EQ(f.call("clear_session"),
              CommandAnswer(std::unexpected("main.clear_browsing_data falhou")));
    EXPECT_EQ(f.main->current_url(), kService + "/grade");
  }
  {
    Fixture f;
    f.desktop.remove_window("main");
    EXPECT_EQ(f.call("clear_session"), CommandAnswer(nullptr));
    EXPECT_TRUE(f.desktop.log.entries().empty());
  }
}

TEST(Bridge, UnknownNamesIncludingOtherCasesAreNotFound) {
  Fixture f;
  for (const char* name : {"Get_Settings", "GET_SETTINGS", "get_settings ", "", "plugin:x"}) {
    // The name is echoed exactly as it was sent, so "get_settings " with its trailing space does
    // not match the real command.
    EXPECT_EQ(f.call(name), CommandAnswer(std::unexpected(CommandBridge::not_found(name))));
  }
  EXPECT_NE(CommandBridge::not_found("abc").find("abc"), std::string::npos);
}

// ---------------------------------------------------------------------------
// show_local_page and the watchdog

TEST(ShowLocalPage, ResolvesThePageAgainstTheLoaderAndShowsTheWindow) {
  FakeDesktop desktop;
  AppState state;
  auto main = desktop.add_window("main", kService + "/grade");
  show_local_page(desktop, state, "offline.html");  // no base URL yet: nothing at all
  desktop.run_ui();
  EXPECT_TRUE(desktop.log.entries().empty());

  state.set_local_base_url(*Url::parse(config::kLoaderUrl));
  show_local_page(desktop, state, "offline.html");
  EXPECT_TRUE(desktop.log.entries().empty());  // queued to the UI thread
  desktop.run_ui();
  EXPECT_EQ(desktop.log.entries(),
            (std::vector<std::string>{
                "main.navigate(" + std::string(config::kPrivateOrigin) + "/offline.html)",
                "main.show", "main.focus"}));
  desktop.log.clear();
  // Both failing calls are still logged, so three entries mean that the focus step was reached as
  // well.
  desktop.log.failing = {"main.navigate", "main.show"};
  show_local_page(desktop, state, "index.html");
  desktop.run_ui();
  EXPECT_EQ(desktop.log.entries().size(), 3u);  // every step tried

  desktop.remove_window("main");
  desktop.log.clear();
  show_local_page(desktop, state, "offline.html");
  desktop.run_ui();
  EXPECT_TRUE(desktop.log.entries().empty());
}

// A scripted run of the watchdog: each cycle's window URL and probe result.
struct Cycle {
  std::optional<std::string> url;
  bool answers;
};

// Returns the failure count after each cycle and, through the pointers, how often the offline page
// was shown and the probe ran. offline_pages is reset on each call, but probes keeps adding up, so
// the caller has to clear it.
std::vector<int> run_watchdog(const std::vector<Cycle>& cycles, int* offline_pages,
                              int* probes = nullptr) {
  // The hooks hold this by reference and read the current cycle through it, so it may advance only
  // after cycle() has returned.
  std::size_t next = 0;
  std::vector<int> counters;
  *offline_pages = 0;
  int failures = 0;
  Watchdog watchdog({
      .sleep =
          [&](std::chrono::milliseconds pause) {
            // The pause between two cycles is 20 seconds; the hook only checks the value and
            // returns, so the test takes no real time.
            EXPECT_EQ(pause, std::chrono::seconds(20));
            return next < cycles.size();
          },
      .main_window_url = [&] { return cycles[next].url; },
      .probe =
          [&] {
            if (probes) ++*probes;
            return cycles[next].answers;
          },
      .show_offline_page = [&] { ++*offline_pages; },
  });
  while (next < cycles.size()) {
    // The count is handed in and returned, not kept by the watchdog, so each result has to be
    // passed on to the next cycle.
    failures = watchdog.cycle(failures);
    counters.push_back(failures);
    ++next;
  }
  return counters;
}

// A failed probe adds one, a success returns the count to 0, and the third failure in a row shows
// the offline page and also returns it to 0. A window that isn't on the service's host resets the
// count without a probe.
TEST(Watchdog, FollowsItsCounterRules) {
  const std::string service = kService + "/grade";
  const std::string loader(config::kLoaderUrl);
  int offline = 0;
  int probes = 0;

  // Two failures then a success: back to 0; three fresh failures are needed.
  EXPECT_EQ(
      run_watchdog(
          {{service, false}, {service, false}, {service, true}, {service, false}, {service, false}},
          &offline),
      (std::vector<int>{1, 2, 0, 1, 2}));
  EXPECT_EQ(offline, 0);

  // Three failures in a row: the offline page, and the count starts again.
  EXPECT_EQ(run_watchdog({{service, false}, {service, false}, {service, false}, {service, false}},
                         &offline),
            (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(offline, 1);

  // A local page between failures resets the count, and is not probed.
  EXPECT_EQ(run_watchdog({{service, false}, {service, false}, {loader, false}, {service, false}},
                         &offline, &probes),
            (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(offline, 0);
  // Four cycles but three probes: the one on the local page is skipped.
  EXPECT_EQ(probes, 3);

  // No window, an unreadable URL, another host, a port on the service host.
  probes = 0;
  // Only the host decides whether a cycle probes. The address with port 8443 and the one with http
  // are on the service's host, so they count as 1 and 2, while a subdomain and a text that isn't a
  // URL reset to 0. Together with the two plain service cycles before them, that makes four
  // probes.
  EXPECT_EQ(run_watchdog({{service, false},
                          {std::nullopt, false},
                          {service, false},
                          {"https://sub." + kHost + "/", false},
                          {"https://" + kHost + ":8443/x", false},
                          {"http://" + kHost + "/x", false},
                          {"nada", false}},
                         &offline, &probes),
            (std::vector<int>{1, 0, 1, 0, 1, 2, 0}));
  EXPECT_EQ(offline, 0);
  EXPECT_EQ(probes, 4);
}

TEST(Watchdog, WithoutALocalBaseUrlTheOfflinePageDoesNothingAndItCarriesOn) {
  FakeDesktop desktop;
  AppState state;  // no local base URL
  desktop.add_window("main", kService + "/grade");
  // Starts from the real hooks, so the reading of the window's URL and the offline page are the
  // ones under test; only sleeping and probing are replaced below.
  auto hooks = watchdog_hooks(desktop, state);
  int cycles = 0;
  // Returns true four times and false on the fifth call, which ends run(). The counter therefore
  // stands at 5 after four cycles.
  hooks.sleep = [&](std::chrono::milliseconds) { return cycles++ < 4; };
  hooks.probe = [] { return false; };
  // The watchdog on its own thread, this one as the UI thread.
  std::atomic<bool> ended = false;
  // Reading the window's URL needs the UI thread, so run() can't share this one: it would wait for
  // work that nobody is running.
  std::thread watchdog([&] {
    Watchdog(std::move(hooks)).run();
    ended = true;
  });
  EXPECT_TRUE(desktop.run_ui_until([&] { return ended.load(); }));
  // The join comes before cycles is read below, because that plain int is written on the
  // watchdog's thread.
  watchdog.join();
  // Runs anything still queued, so that a late desktop call from the offline page would show up in
  // the log.
  desktop.run_ui();
  EXPECT_EQ(cycles, 5);
  // Four cycles read the URL; the third failure's offline page did nothing.
  EXPECT_EQ(desktop.log.entries(), std::vector<std::string>(4, "main.url"));
}

}  // namespace
}  // namespace orvalis
