// The main window's return from hidden with "Bloquear ao retornar da
// bandeja": the service session ends and the window comes back on the
// sign-in page, whichever way it is asked back.
#include <gtest/gtest.h>

#include "lib/app/actions.hpp"
#include "lib/app/apply_settings.hpp"
#include "lib/app/main_window.hpp"
#include "lib/app/setup.hpp"
#include "lib/app/tray.hpp"
#include "lib/app/watchdog.hpp"
#include "lib/core/config.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

using Entries = std::vector<std::string>;

const std::string kOrigin(config::kServiceOrigin);
const std::string kLoader(config::kLoaderUrl);
const std::string kSignIn = kOrigin + "/login";
const std::string kOffline = kLoader.substr(0, kLoader.rfind('/')) + "/offline.html";

TEST(ReturnLock, DecidesFromTheSettingTheWindowAndALockUnderWay) {
  using enum ReturnStep;
  struct Case {
    bool lock_on_return, visible, under_way;
    ReturnStep step;
  };
  // All eight combinations of the three flags. A lock under way decides alone, which is why its
  // four rows all wait; without one, only a hidden window with the setting on is locked.
  const Case cases[] = {
      {false, true, false, kShow},   // shown or only minimised, setting off
      {false, false, false, kShow},  // hidden, setting off
      {true, true, false, kShow},    // shown or only minimised, setting on
      {true, false, false, kLock},   // hidden, setting on
      {true, false, true, kWait},   {true, true, true, kWait},
      {false, false, true, kWait},  {false, true, true, kWait},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_return(c.lock_on_return, c.visible, c.under_way), c.step)
        << c.lock_on_return << c.visible << c.under_way;
  }
}

// A client with its tray installed and its main window on a page of the service. Each test picks
// the setting, hides the window if needed, and then reads the desktop's log to see what a request
// did and in which order.
struct Fixture : testing::ClientFixture {
  std::shared_ptr<testing::FakeWindow> main;

  explicit Fixture(bool lock) {
    Settings stored;
    stored.bloquear_retorno = lock;
    apply_settings(desktop, store, state, stored);
    EXPECT_TRUE(install_tray(services, stored, default_tray_icon()));
    (void)desktop.create_window(main_window_spec(desktop, state));
    main = desktop.window("main");
    // Any page other than the sign-in page serves here, so that a return to the sign-in page is
    // visible as a change.
    main->navigate(kOrigin + "/grade");
    state.set_local_base_url(*Url::parse(kLoader));
  }
  void hide() { main->hide(); }
  // What the way back asked of the desktop at once, and then once the UI
  // thread had run what it queued.
  std::pair<Entries, Entries> ask_back(const std::function<void(Fixture&)>& path) {
    // Drops what setup and hiding logged. The second clearing below separates the direct effects
    // of the request from those that came out of the UI queue.
    desktop.log.clear();
    path(*this);
    const auto now = desktop.log.entries();
    desktop.log.clear();
    desktop.run_ui();
    return {now, desktop.log.entries()};
  }
};

// One way to ask for the window. The two unlocked lists are the log entries expected without a
// lock, at once and after the queue has run; the last two fields describe the locked return.
struct Path {
  const char* name;
  std::function<void(Fixture&)> ask;
  Entries unlocked_now, unlocked_later;
  std::string locked_page;
  bool unminimizes;
};

// An ordinary return leaves the page alone, so there is no navigation among these entries.
const Entries kShown{"main.show", "main.unminimize", "main.focus"};

// The offline page differs from the other ways: its work is queued for the UI thread, it does not
// unminimise the window, and even a locked return ends on the offline page instead of the sign-in
// page.
std::vector<Path> paths() {
  return {
      {"tray icon",
       [](Fixture& f) {
         f.desktop.tray_pointer(
             {PointerEvent::Kind::kClick, PointerEvent::Button::kLeft, PointerEvent::State::kUp});
       },
       kShown,
       {},
       kSignIn,
       true},
      {"Abrir Orvalis",
       [](Fixture& f) { f.desktop.menu_event("tray_abrir", true); },
       kShown,
       {},
       kSignIn,
       true},
      {"Abrir mosaico",
       [](Fixture& f) { f.desktop.menu_event("tray_mosaico", true); },
       {"main.navigate(" + kOrigin + "/mosaico)", "main.show", "main.unminimize", "main.focus"},
       {},
       kSignIn,
       true},
      {"second launch",
       [](Fixture& f) { (void)show_main_window(f.desktop, f.state); },
       kShown,
       {},
       kSignIn,
       true},
      {"a navigation of its page",
       [](Fixture& f) {
         // The verdict is added to the log, so its place among the window calls is compared too.
         const auto verdict = f.main->navigation(kOrigin + "/alarmes");
         // Locked, the page goes to the sign-in page instead.
         f.desktop.log.add(verdict == NavigationVerdict::kAllow ? "allowed" : "refused");
       },
       {"main.show", "main.unminimize", "main.focus", "allowed"},
       {},
       kSignIn,
       true},
      {"offline page",
       [](Fixture& f) { show_local_page(f.desktop, f.state, kOfflinePage); },
       {},
       {"main.navigate(" + kOffline + ")", "main.show", "main.focus"},
       kOffline,
       false},
  };
}

TEST(ReturnLock, FromHiddenEveryPathEndsTheSessionFirst) {
  for (const auto& path : paths()) {
    SCOPED_TRACE(path.name);
    Fixture f(true);
    f.hide();
    const auto [now, later] = f.ask_back(path.ask);
    // The two parts are joined because only the overall order matters here, not which steps waited
    // for the UI queue.
    auto seen = now;
    seen.insert(seen.end(), later.begin(), later.end());
    Entries expected{"main.clear_browsing_data"};
    // The refusal comes right after the clearing starts and before it finishes, so the page asked
    // for is not loaded while the session is ending.
    if (std::string(path.name) == "a navigation of its page") expected.push_back("refused");
    expected.insert(expected.end(), {"main.cleared", "main.navigate(" + path.locked_page + ")",
                                     "main.loaded", "main.show"});
    if (path.unminimizes) expected.push_back("main.unminimize");
    expected.push_back("main.focus");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(f.main->current_url(), path.locked_page);
    EXPECT_TRUE(f.main->snapshot().visible);
    // A flag left standing would make every later request wait, as the decision table shows.
    EXPECT_FALSE(f.state.return_locking());
  }
}

TEST(ReturnLock, SettingOffOrOnlyMinimisedReturnsAsItWas) {
  for (const auto& path : paths()) {
    // Each round removes one of the two conditions for a lock: first the setting is off with the
    // window hidden, then it is on with the window still visible.
    for (const bool lock : {false, true}) {
      SCOPED_TRACE(std::string(path.name) + (lock ? ", minimised, lock on" : ", hidden, lock off"));
      Fixture f(lock);
      if (!lock) f.hide();  // with the lock on, only minimised: still visible
      const auto [now, later] = f.ask_back(path.ask);
      EXPECT_EQ(now, path.unlocked_now);
      EXPECT_EQ(later, path.unlocked_later);
    }
  }
}

TEST(ReturnLock, RequestsWhileTheSessionEndsBringTheWindowBackOnce) {
  Fixture f(true);
  f.hide();
  f.desktop.log.clear();
  f.desktop.menu_event("tray_abrir", true);
  // The flag is raised as soon as the first request is made, before the UI queue runs, so the
  // requests that follow find it set.
  EXPECT_TRUE(f.state.return_locking());
  f.desktop.tray_pointer(
      {PointerEvent::Kind::kClick, PointerEvent::Button::kLeft, PointerEvent::State::kUp});
  // This request names a page of its own, but the log below has no navigation to it: the sign-in
  // page wins.
  f.desktop.menu_event("tray_mosaico", true);
  (void)show_main_window(f.desktop, f.state);
  EXPECT_EQ(f.main->navigation(kOrigin + "/grade"), NavigationVerdict::kAllow);
  // The sign-in page's own navigation goes ahead.
  EXPECT_TRUE(f.desktop.run_ui_until([&] { return f.main->current_url() == kSignIn; }));
  EXPECT_EQ(f.main->navigation(kSignIn), NavigationVerdict::kAllow);
  // The address has already changed but the page has not finished loading. The window stays hidden
  // until then, so the previous page does not appear.
  EXPECT_FALSE(f.main->snapshot().visible);
  f.desktop.run_ui();
  // One clearing, one navigation and one return to the screen, although the window was asked for
  // several times.
  EXPECT_EQ(f.desktop.log.entries(),
            (Entries{"main.clear_browsing_data", "main.cleared", "main.navigate(" + kSignIn + ")",
                     "main.loaded", "main.show", "main.unminimize", "main.focus"}));
  // Back on screen: the next request is an ordinary one.
  f.desktop.log.clear();
  f.desktop.menu_event("tray_abrir", true);
  EXPECT_EQ(f.desktop.log.entries(), kShown);
}

TEST(ReturnLock, WhenTheClearingCannotStartTheWindowStillComesBackOnTheSignInPage) {
  Fixture f(true);
  f.hide();
  f.desktop.log.clear();
  // The call is still logged but fails, so no "main.cleared" follows, and the way back must not
  // wait for it.
  f.desktop.log.failing = {"main.clear_browsing_data"};
  f.desktop.menu_event("tray_abrir", true);
  f.desktop.run_ui();
  EXPECT_EQ(f.desktop.log.entries(),
            (Entries{"main.clear_browsing_data", "main.navigate(" + kSignIn + ")", "main.loaded",
                     "main.show", "main.unminimize", "main.focus"}));
  // The failed clearing must release the flag too.
  EXPECT_FALSE(f.state.return_locking());
}

TEST(ReturnLock, FollowsEachApply) {
  Fixture f(false);
  // Starting from off, the setting goes on, off and on again on the same window, so both
  // directions of the change are covered.
  for (const bool lock : {true, false, true}) {
    Settings settings;
    settings.bloquear_retorno = lock;
    apply_settings(f.desktop, f.store, f.state, settings);
    f.hide();
    f.desktop.log.clear();
    f.desktop.menu_event("tray_abrir", true);
    f.desktop.run_ui();
    // The first entry is enough to tell the cases apart: a locked return begins with the clearing,
    // an ordinary one with showing the window.
    EXPECT_EQ(f.desktop.log.entries().front(), lock ? "main.clear_browsing_data" : "main.show")
        << lock;
  }
}

}  // namespace
}  // namespace orvalis
