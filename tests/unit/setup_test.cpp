/*
 * Runs the client's start and its navigation rules against a fake desktop that logs calls instead
 * of touching a screen. Setup opens the main window, applies the stored settings, adds menu and
 * tray, sets autostart and ends by starting the watchdog; the tests compare the order of the log
 * entries or make named calls fail. The log keeps growing through a test, so it is cleared before
 * a step that is to be judged alone. What setup leaves in the shared AppState, such as the zoom
 * and the base URL, is checked beside the log.
 */
#include "lib/app/setup.hpp"
#include "lib/app/main_window.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "lib/app/actions.hpp"
#include "lib/app/watchdog.hpp"
#include "lib/core/config.hpp"
#include "lib/store/settings.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

using testing::FakeDesktop;

struct Fixture : testing::ClientFixture {
  int watchdogs = 0;
  // The watchdog comes in as a callback, so none really runs. Its entry goes into the desktop's
  // own log, which shows its place among the other steps, and the counter stays at 0 when setup
  // gives up early.
  Result setup(std::vector<std::string> args = {}) {
    return run_setup(services, args, [this] {
      ++watchdogs;
      desktop.log.add("start_watchdog");
    });
  }
};

const std::string kLoader(config::kLoaderUrl);
const std::string kOrigin(config::kServiceOrigin);

// The flag is compared as a whole argument, case included, at any position. A trailing blank or
// "=1" makes it a different argument, which leaves the window shown.
TEST(CommandLine, OnlyTheExactFlagHidesTheWindow) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false},
      {{"--minimized"}, true},
      {{"a", "b", "--minimized"}, true},
      {{"--minimized", "--minimized"}, true},
      {{"--Minimized"}, false},
      {{"--MINIMIZED"}, false},
      {{"--minimized=1"}, false},
      {{"-minimized"}, false},
      {{"--minimized "}, false},
      {{"minimized"}, false},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(has_minimized_flag(args), expected) << ::testing::PrintToString(args);
  }
}

TEST(Setup, RunsItsStepsInOrder) {
  Fixture f;
  {
    // These three values differ from the defaults, so their effects can be seen below:
    // set_zoom(1.25), autostart.enable and a false hide_to_tray().
    Settings stored;
    stored.zoom = 1.25;
    stored.minimizar_bandeja = false;
    stored.iniciar_com_windows = true;
    save_settings(f.store, stored);
  }
  ASSERT_TRUE(f.setup({"--minimized"}));
  // The window is shown first and hidden near the end: --minimized acts only once the tray exists,
  // because the tray is a way to bring the window back.
  EXPECT_EQ(
      f.desktop.log.entries(),
      (std::vector<std::string>{
          "create_window(main)", "main.show", "main.focus", "main.url", "main.set_zoom(1.25)",
          "main.set_muted(false)", "main.grant_notifications(" + kOrigin + ")", "install_menu",
          "create_tray(orvalis)", "autostart.enable", "main.hide", "start_watchdog"}));
  EXPECT_FALSE(f.state.hide_to_tray());
  EXPECT_EQ(f.state.zoom(), 1.25);
  ASSERT_TRUE(f.state.local_base_url());
  EXPECT_EQ(f.state.local_base_url()->href(), kLoader);
}

TEST(Setup, MainWindowFollowsItsSpecification) {
  Fixture f;
  ASSERT_TRUE(f.setup());
  const auto& spec = f.desktop.specs.at("main");
  EXPECT_EQ(spec.url, kLoader);
  EXPECT_EQ(spec.title, "Orvalis");
  EXPECT_EQ(std::pair(spec.width, spec.height), std::pair(1366, 768));
  EXPECT_EQ(std::pair(spec.min_width, spec.min_height), std::pair(1024, 650));
  EXPECT_TRUE(spec.resizable);
  // Visibility is asked of main_window_spec and of the live window, not of the recorded spec,
  // because open_window creates its windows hidden and shows them in a later step.
  EXPECT_TRUE(main_window_spec(f.desktop, f.state).visible);
  EXPECT_TRUE(f.desktop.window("main")->state().visible);
  EXPECT_NE(spec.init_script.find("__ORVALIS_DESKTOP__"), std::string::npos);
  EXPECT_NE(spec.init_script.find("\"" + std::string(config::kServiceHost) + "\""),
            std::string::npos);
  ASSERT_TRUE(spec.navigation_hook);
  // A fresh profile: defaults, autostart removed, window left on screen.
  EXPECT_EQ(f.desktop.log.entries().back(), "start_watchdog");
  // Next to last, just before the watchdog: with the default settings, setup actively removes the
  // autostart entry and does not merely skip the step.
  EXPECT_EQ(f.desktop.log.entries().end()[-2], "autostart.disable");
  EXPECT_TRUE(f.state.hide_to_tray());
  EXPECT_EQ(f.state.zoom(), 1.0);
}

TEST(Setup, FailureOfTheWindowFailsSetupOtherFailuresAreIgnored) {
  {
    Fixture f;
    // A call made to fail is still logged before it fails, so the entry proves that it was tried
    // and that nothing came after it.
    f.desktop.log.failing = {"create_window"};
    EXPECT_FALSE(f.setup());
    EXPECT_EQ(f.desktop.log.entries(), std::vector<std::string>{"create_window(main)"});
    EXPECT_EQ(f.watchdogs, 0);
  }
  {
    Fixture f;
    f.desktop.log.failing = {"install_menu"};
    EXPECT_FALSE(f.setup());
    EXPECT_EQ(f.watchdogs, 0);
    // The menu comes before autostart in the order of steps, so giving up here must leave the
    // system's autostart untouched.
    EXPECT_FALSE(f.desktop.fake_autostart().registered());
  }
  {
    Fixture f;
    f.desktop.log.failing = {"create_tray"};
    EXPECT_FALSE(f.setup({"--minimized"}));
    EXPECT_EQ(f.watchdogs, 0);
    EXPECT_EQ(f.desktop.log.entries().back(), "create_tray(orvalis)");
    EXPECT_FALSE(f.state.tray());
  }
  {
    Fixture f;
    f.desktop.log.failing = {"main.url",         "main.set_zoom",
                             "main.set_muted",   "main.grant_notifications",
                             "autostart.enable", "main.hide"};
    EXPECT_TRUE(f.setup({"--minimized"}));
    EXPECT_FALSE(f.state.local_base_url());
    // All twelve steps of a minimised start are still tried, the same number as in the ordered
    // list above. The base URL alone stays unset, because main.url was to supply it.
    EXPECT_EQ(f.desktop.log.entries().size(), 12u);
  }
}

// With --minimized the window is hidden at once; without a panel to come
// back from, it reappears minimised as soon as the tray knows.
TEST(Setup, AMinimizedStartFallsBackToMinimisedWithoutAPanel) {
  const std::vector<std::string> hidden{"main.hide", "start_watchdog"};
  const std::vector<std::string> minimised{"main.hide", "main.minimize", "main.show",
                                           "start_watchdog"};
  // Returns the last n entries; n must not exceed the length of the log. The entries are copied
  // once so that both iterators belong to the same vector.
  const auto tail = [](const Fixture& f, std::size_t n) {
    const auto entries = f.desktop.log.entries();
    return std::vector<std::string>(entries.end() - static_cast<std::ptrdiff_t>(n), entries.end());
  };
  for (const bool shown : {true, false}) {
    Fixture f;
    f.desktop.tray_shown = shown;
    ASSERT_TRUE(f.setup({"--minimized"}));
    // With a panel the last two entries are the plain hide and the watchdog. Without one there are
    // four: main.minimize comes before main.show, so the window returns already minimised and does
    // not open at full size.
    EXPECT_EQ(tail(f, shown ? 2 : 4), shown ? hidden : minimised) << shown;
  }
  for (const bool shown : {true, false}) {
    Fixture f;
    // The tray does not know yet whether a panel shows it, so setup finishes with the window
    // hidden and the fallback waits for learn().
    f.desktop.tray_known = false;
    ASSERT_TRUE(f.setup({"--minimized"}));
    EXPECT_EQ(tail(f, 2), hidden);
    f.desktop.log.clear();
    // The late answer arrives here. With a panel nothing more happens; without one the window is
    // minimised and shown, as it would have been during setup.
    f.desktop.tray->learn(shown);
    const std::vector<std::string> expected =
        shown ? std::vector<std::string>{} : std::vector<std::string>{"main.minimize", "main.show"};
    EXPECT_EQ(f.desktop.log.entries(), expected) << shown;
  }
  // Brought back, or gone, before the answer: left as it is.
  for (const bool gone : {false, true}) {
    Fixture f;
    f.desktop.tray_known = false;
    ASSERT_TRUE(f.setup({"--minimized"}));
    if (gone) {
      // The answer may come after the window is destroyed, so the waiting fallback has to look the
      // window up again and accept that there is none.
      f.desktop.remove_window("main");
    } else {
      (void)show_main_window(f.desktop, f.state);
    }
    f.desktop.log.clear();
    f.desktop.tray->learn(false);
    EXPECT_TRUE(f.desktop.log.entries().empty()) << gone;
  }
}

// After a start with --minimized the loader's move to the service, and the
// moves of the offline and recovery pages after it, leave the window away
// (hidden, or minimised without a panel). Whatever brings it back ends that:
// the next navigation brings it forward as ever.
TEST(Setup, AMinimizedStartStaysAwayUntilSomethingBringsItBack) {
  const std::string start = kOrigin + "/grade";
  const struct {
    const char* name;
    std::function<void(Fixture&)> bring_back;
  } ways[] = {
      {"the tray or a later launch",
       [](Fixture& f) { (void)show_main_window(f.desktop, f.state); }},
      {"a page-opening action",
       [](Fixture& f) { open_service_path(f.desktop, f.state, "/mosaico"); }},
      {"the watchdog's offline page",
       [](Fixture& f) {
         show_local_page(f.desktop, f.state, "offline.html");
         f.desktop.run_ui();
       }},
      {"the user, from the task bar",
       [](Fixture& f) {
         // Changes the window's state directly, without a call into the client. The next
         // navigation can learn that the user is back only by looking at the window itself.
         auto& now = f.desktop.window("main")->state();
         now.visible = true;
         now.minimized = false;
       }},
  };
  for (const bool panel : {true, false}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(panel ? "panel, " : "no panel, ") + way.name);
      Fixture f;
      f.desktop.tray_shown = panel;
      ASSERT_TRUE(f.setup({"--minimized"}));
      auto main = f.desktop.window("main");
      // Spends the one load that is not judged, so the addresses below reach the navigation hook.
      EXPECT_EQ(main->navigation(kLoader), NavigationVerdict::kAllow);  // its first load
      // A copy, not a reference: the comparison after the navigations needs the state as it was
      // here.
      const auto away = main->state();
      // Away has two forms: hidden when there is a panel, visible but minimised when there is
      // none.
      ASSERT_TRUE(!away.visible || away.minimized);
      f.desktop.log.clear();
      // The loader's move to the service, a fall to the offline page and the recovery from it. All
      // three are allowed, and none may show, restore or focus the window.
      for (const auto& url :
           {start, std::string(config::kPrivateOrigin) + "/offline.html", start}) {
        EXPECT_EQ(main->navigation(url), NavigationVerdict::kAllow) << url;
      }
      EXPECT_TRUE(f.desktop.log.entries().empty())
          << ::testing::PrintToString(f.desktop.log.entries());
      EXPECT_EQ(std::pair(main->state().visible, main->state().minimized),
                std::pair(away.visible, away.minimized));

      way.bring_back(f);
      EXPECT_TRUE(main->state().visible);
      f.desktop.log.clear();
      // The first navigation after the return must bring the window forward again, which shows
      // that the minimised start has ended for good and is not merely suspended.
      EXPECT_EQ(main->navigation(kOrigin + "/alarmes"), NavigationVerdict::kAllow);
      EXPECT_EQ(f.desktop.log.entries(),
                (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
    }
  }
}

TEST(ShowMainWindow, TriesEveryStepEvenWhenOneFails) {
  FakeDesktop desktop;
  AppState state;
  (void)show_main_window(desktop, state);  // no window: nothing at all
  EXPECT_TRUE(desktop.log.entries().empty());

  desktop.add_window("main");
  for (const char* failing : {"", "main.show", "main.unminimize", "main.focus"}) {
    desktop.log.clear();
    desktop.log.failing = {failing};
    (void)show_main_window(desktop, state);
    // Three entries in each round mean that a failed step does not stop the later ones: a window
    // that cannot be shown is still restored and focused.
    EXPECT_EQ(desktop.log.entries(),
              (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}))
        << failing;
  }
}

TEST(NavigationHook, ActsOnEachClass) {
  FakeDesktop desktop;
  AppState state;
  desktop.add_window("main");
  using enum NavigationVerdict;
  EXPECT_EQ(main_navigation_hook(desktop, state, kOrigin + "/grade"), kAllow);
  EXPECT_EQ(desktop.log.entries(),
            (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));

  desktop.log.clear();
  // A foreign https page is refused here and handed to the system's browser. The log shows the
  // address in parsed form, with the host in lower case and the final slash added.
  EXPECT_EQ(main_navigation_hook(desktop, state, "https://Outro.Example"), kRefuse);
  EXPECT_EQ(desktop.log.entries(), std::vector<std::string>{"open_url(https://outro.example/)"});

  desktop.log.clear();
  desktop.log.failing = {"open_url"};  // a handler that fails changes nothing
  EXPECT_EQ(main_navigation_hook(desktop, state, "mailto:a@b.c"), kRefuse);

  desktop.log.clear();
  // Plain http, file and foreign blob addresses are refused without being passed to the system.
  // Since failed calls are logged too, the empty log below proves that open_url was not even
  // tried.
  EXPECT_EQ(main_navigation_hook(desktop, state, "http://outro.example/"), kRefuse);
  EXPECT_EQ(main_navigation_hook(desktop, state, "file:///etc/passwd"), kRefuse);
  EXPECT_EQ(main_navigation_hook(desktop, state, "blob:https://outro.example/0f2c"), kRefuse);
  EXPECT_EQ(main_navigation_hook(desktop, state, "blob:null/0f2c"), kRefuse);
  EXPECT_TRUE(desktop.log.entries().empty());

  // A blob of the service's own making is a download, not a navigation.
  EXPECT_EQ(main_navigation_hook(desktop, state, "blob:" + kOrigin + "/0f2c-11"), kDownload);
  // The port is part of the origin: the same host with :8443 is a stranger, so its blob is refused
  // and not downloaded.
  EXPECT_EQ(main_navigation_hook(desktop, state, "blob:" + kOrigin + ":8443/0f2c"), kRefuse);
  EXPECT_TRUE(desktop.log.entries().empty());
}

TEST(PopupNavigationHook, JudgesLikeTheMainWindowWithoutBringingItForward) {
  FakeDesktop desktop;
  // The main window has to exist for this test to mean anything: without it, show_main_window does
  // nothing, and a wrong call from the popup hook would leave no entry.
  desktop.add_window("main");
  using enum NavigationVerdict;
  const struct {
    std::string url;
    NavigationVerdict verdict;
    std::vector<std::string> log;
  } cases[] = {
      {kOrigin + "/alarmes?popup=1", kAllow, {}},
      {"https://outro.example/doc", kRefuse, {"open_url(https://outro.example/doc)"}},
      {"http://outro.example/", kRefuse, {}},
      {"file:///etc/hostname", kRefuse, {}},
      {"blob:" + kOrigin + "/0f2c-11", kDownload, {}},
  };
  for (const auto& c : cases) {
    desktop.log.clear();
    EXPECT_EQ(popup_navigation_hook(desktop, c.url), c.verdict) << c.url;
    EXPECT_EQ(desktop.log.entries(), c.log) << c.url;
  }
}

TEST(OpenWindow, TheFirstLoadIsNotJudgedEveryLaterNavigationIs) {
  Fixture f;
  ASSERT_TRUE(f.setup());
  auto main = f.desktop.window("main");
  main->hide();  // closed to the tray before its first load
  f.desktop.log.clear();
  // The loader's own first load leaves the hidden window hidden...
  EXPECT_EQ(main->navigation(kLoader), NavigationVerdict::kAllow);
  EXPECT_TRUE(f.desktop.log.entries().empty());
  // ...and the same page loaded again is a navigation like any other.
  EXPECT_EQ(main->navigation(kLoader), NavigationVerdict::kAllow);
  EXPECT_EQ(f.desktop.log.entries(),
            (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
  EXPECT_EQ(main->navigation("https://outro.example/"), NavigationVerdict::kRefuse);
}

TEST(OpenWindow, AFirstNavigationElsewhereIsJudged) {
  Fixture f;
  ASSERT_TRUE(f.setup());
  auto main = f.desktop.window("main");
  f.desktop.log.clear();
  EXPECT_EQ(main->navigation("file:///etc/passwd"), NavigationVerdict::kRefuse);
  EXPECT_EQ(main->navigation(kLoader), NavigationVerdict::kAllow);
  // The refused file address logs nothing itself, so the entries come from the loader. The first
  // navigation used up the exemption although it was refused, and the loader's own page is then
  // judged and brings the window forward.
  EXPECT_FALSE(f.desktop.log.entries().empty());
}

TEST(OpenWindow, ASavedEntryIsAppliedBeforeTheWindowIsShown) {
  const std::pair<bool, bool> cases[] = {
      // spec visible, saved visible -> shown
      {true, false},
      {false, true},
      {false, false},
  };
  for (const auto& [spec_visible, saved_visible] : cases) {
    testing::TempFolder temp;
    WindowStates saved;
    saved["extra"] = {.width = 800, .height = 600, .x = 10, .y = 20, .visible = saved_visible};
    // The file must be written before the keeper is made from the same path, and its key must
    // equal the spec's label, or open_window would find no saved entry to apply.
    ASSERT_TRUE(write_window_states(temp.path() / "states.json", saved));
    FakeDesktop desktop;
    SettingsStore store(std::nullopt);
    AppState state;
    WindowStateKeeper keeper(temp.path() / "states.json");
    Services services{desktop, store, state, keeper};
    WindowSpec spec;
    spec.label = "extra";
    spec.url = kLoader;
    spec.visible = spec_visible;
    ASSERT_TRUE(open_window(services, spec));
    std::vector<std::string> expected{"create_window(extra)", "extra.apply_geometry"};
    // Either flag is enough to show the window: with a spec of false and a saved true, show and
    // focus still follow. The geometry is applied first in all cases, so the window does not jump
    // after it appears.
    if (spec_visible || saved_visible) {
      expected.push_back("extra.show");
      expected.push_back("extra.focus");
    }
    EXPECT_EQ(desktop.log.entries(), expected) << spec_visible << saved_visible;
    EXPECT_FALSE(desktop.specs.at("extra").visible);  // created hidden either way
  }
}

}  // namespace
}  // namespace orvalis
