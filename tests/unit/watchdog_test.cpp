#include "lib/app/watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/app/main_window.hpp"
#include "lib/app/setup.hpp"
#include "lib/core/config.hpp"
#include "support/fake_desktop.hpp"

namespace orvalis {
namespace {

using testing::FakeDesktop;

const std::string kService(config::kServiceOrigin);
const std::string kHost(config::kServiceHost);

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

TEST(ShowErrorPage, AFailedLoadOfTheMainWindowGivesTheErrorPageInItsPlace) {
  FakeDesktop desktop;
  AppState state;
  state.set_local_base_url(*Url::parse(config::kLoaderUrl));
  const std::string local(config::kPrivateOrigin);
  const std::string error_page = "main.navigate(" + local + "/erro.html)";
  const struct {
    std::string label, url;
    bool taken;
  } cases[] = {
      {"main", kService + "/teste/laco", true},
      {"main", "https://outro.test/", true},
      {"main", "not a url", true},
      {"main", local + "/erro.html", false},  // its own page would only fail again
      {"main", local + "/index.html", false},
      {"settings", kService + "/grade", false},
      {"popup-1", kService + "/grade", false},
  };
  for (const auto& c : cases) {
    auto window = desktop.add_window(c.label, c.url);
    window->hide();
    desktop.log.clear();
    EXPECT_EQ(show_error_page(desktop, state, c.label, c.url), c.taken) << c.label << " " << c.url;
    desktop.run_ui();
    const auto entries = desktop.log.entries();
    // A hidden window stays hidden.
    EXPECT_EQ(entries, c.taken ? std::vector<std::string>{error_page} : std::vector<std::string>{})
        << c.label << " " << c.url;
    desktop.remove_window(c.label);
  }
}

TEST(RecoveryLimit, TheThirdLossWithinTenMinutesGivesTheOfflinePage) {
  using std::chrono::minutes;
  const std::string loader(kLoaderPage), offline(kOfflinePage);
  const struct {
    std::vector<int> at;  // minutes of each loss, in order
    std::vector<std::string> pages;
  } cases[] = {
      {{0, 1, 2}, {loader, loader, offline}},
      {{0, 1, 2, 3}, {loader, loader, offline, loader}},    // counting starts over
      {{0, 6, 10, 12}, {loader, loader, loader, offline}},  // the first has aged out at 10
      {{0, 10, 20, 30}, {loader, loader, loader, loader}},
  };
  for (const auto& c : cases) {
    RecoveryLimit limit;
    const RecoveryLimit::Clock::time_point start{};
    std::vector<std::string> pages;
    for (const int m : c.at) pages.emplace_back(limit.page_after_loss(start + minutes(m)));
    EXPECT_EQ(pages, c.pages) << "losses at minutes " << ::testing::PrintToString(c.at);
  }
}

TEST(RecoverWindow, TheMainWindowGetsItsPageUnshownAndTheOwnWindowsReload) {
  FakeDesktop desktop;
  AppState state;
  state.set_local_base_url(*Url::parse(config::kLoaderUrl));
  desktop.add_window("main", kService + "/grade");
  desktop.add_window("settings", std::string(config::kPrivateOrigin) + "/config.html");
  desktop.add_window("support", std::string(config::kPrivateOrigin) + "/suporte.html");
  desktop.add_window("other", kService + "/outra");
  RecoveryLimit limit;
  const auto now = RecoveryLimit::Clock::now();
  const std::string local(config::kPrivateOrigin);

  recover_window(desktop, state, limit, "main", now);
  EXPECT_TRUE(desktop.log.entries().empty());  // queued to the UI thread
  desktop.run_ui();
  recover_window(desktop, state, limit, "settings", now);
  recover_window(desktop, state, limit, "support", now);
  recover_window(desktop, state, limit, "other", now);
  recover_window(desktop, state, limit, "main", now);
  recover_window(desktop, state, limit, "main", now);
  desktop.run_ui();
  EXPECT_EQ(desktop.log.entries(),
            (std::vector<std::string>{"main.navigate(" + local + "/index.html)", "settings.url",
                                      "settings.navigate(" + local + "/config.html)", "support.url",
                                      "support.navigate(" + local + "/suporte.html)",
                                      "main.navigate(" + local + "/index.html)",
                                      "main.navigate(" + local + "/offline.html)"}));
}

TEST(RecoverWindow, AHiddenMainWindowStaysHiddenWhileTheServiceComesBack) {
  FakeDesktop desktop;
  AppState state;
  state.set_local_base_url(*Url::parse(config::kLoaderUrl));
  const auto main = desktop.add_window("main", kService + "/grade");
  main->hide();  // in the tray
  RecoveryLimit limit;

  recover_window(desktop, state, limit, "main", RecoveryLimit::Clock::now());
  desktop.run_ui();
  // The loader's own load, then its way to the start page: neither shows it.
  for (const auto& url : {std::string(config::kLoaderUrl), kService + "/grade"}) {
    EXPECT_EQ(main_navigation_hook(desktop, state, url), NavigationVerdict::kAllow) << url;
    EXPECT_FALSE(main->snapshot().visible) << url;
  }

  // The tray brings it back; after that, the usual way holds again.
  (void)show_main_window(desktop, state);
  EXPECT_TRUE(main->snapshot().visible);
  main->hide();
  (void)main_navigation_hook(desktop, state, kService + "/alarmes");
  EXPECT_TRUE(main->snapshot().visible);

  // A window on screen when it loses its page stays on screen, and later
  // navigations bring it forward as ever.
  recover_window(desktop, state, limit, "main", RecoveryLimit::Clock::now());
  desktop.run_ui();
  main->hide();
  (void)main_navigation_hook(desktop, state, kService + "/grade");
  EXPECT_TRUE(main->snapshot().visible);
}

// A scripted run of the watchdog: each cycle's window URL and probe result.
struct Cycle {
  std::optional<std::string> url;
  bool answers;
};

std::vector<int> run_watchdog(const std::vector<Cycle>& cycles, int* offline_pages,
                              int* probes = nullptr) {
  std::size_t next = 0;
  std::vector<int> counters;
  *offline_pages = 0;
  int failures = 0;
  Watchdog watchdog({
      .sleep =
          [&](std::chrono::milliseconds pause) {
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
    failures = watchdog.cycle(failures);
    counters.push_back(failures);
    ++next;
  }
  return counters;
}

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
  EXPECT_EQ(probes, 3);

  // No window, an unreadable URL, another host, a port on the service host.
  probes = 0;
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
  int cycles = 0;
  auto hooks = watchdog_hooks(
      desktop, state, [] { return false; },
      [&](std::chrono::milliseconds) { return cycles++ < 4; });
  // The watchdog on its own thread, this one as the UI thread.
  std::atomic<bool> ended = false;
  std::thread watchdog([&] {
    Watchdog(std::move(hooks)).run();
    ended = true;
  });
  EXPECT_TRUE(desktop.run_ui_until([&] { return ended.load(); }));
  watchdog.join();
  desktop.run_ui();
  EXPECT_EQ(cycles, 5);
  // Four cycles read the URL; the third failure's offline page did nothing.
  EXPECT_EQ(desktop.log.entries(), std::vector<std::string>(4, "main.url"));
}

// The loop can end with the watchdog's question to the UI thread still
// queued, and such tasks never run: the watchdog must not wait for them.
TEST(Watchdog, AQuestionTheUiThreadNeverRunsDoesNotHoldItUp) {
  FakeDesktop desktop;
  AppState state;
  desktop.add_window("main", kService + "/grade");
  int cycles = 0;
  auto hooks = watchdog_hooks(
      desktop, state, [] { return true; }, [&](std::chrono::milliseconds) { return cycles++ < 2; },
      std::chrono::milliseconds(50));
  std::atomic<bool> ended = false;
  std::thread watchdog([&] {
    Watchdog(std::move(hooks)).run();
    ended = true;
  });
  // Nobody runs the UI thread's tasks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended.load());
  if (!ended) desktop.run_ui_until([&] { return ended.load(); });  // lets a stuck one go
  watchdog.join();
  EXPECT_EQ(cycles, 3);
}

}  // namespace
}  // namespace orvalis
