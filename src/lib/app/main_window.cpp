/*
 * Creates the main window, decides what its navigations may do, and brings it back when it was
 * hidden. A navigation passes through main_navigation_hook, which may show the window through
 * show_main_window and then carries out the link decision. When a return has to be locked,
 * return_locked clears the browsing data and loads the sign-in page before the window appears.
 * AppState links these steps: return_locking marks a locked return in progress, and keep_hidden
 * holds the window away during the client's own navigations.
 */
#include "lib/app/main_window.hpp"

#include <optional>
#include <utility>

#include "lib/core/config.hpp"
#include "lib/core/startup_marks.hpp"
#include "lib/net/link_policy.hpp"
#include "lib/pages/page_script.hpp"

namespace orvalis {

std::shared_ptr<WebWindow> find_main_window(Desktop& desktop) {
  return desktop.find_window(kMainWindow);
}

bool is_main_window(std::string_view label) { return label == kMainWindow; }

namespace {

constexpr int kMainWidth = 1366;
constexpr int kMainHeight = 768;
constexpr int kMainMinWidth = 1024;
constexpr int kMainMinHeight = 650;

}  // namespace

ReturnStep decide_return(bool lock_on_return, bool visible, bool lock_under_way) {
  // Tested first, so that a second request during a locked return neither shows the window early
  // nor clears the session again. Otherwise a hidden window with the lock on gives kLock, and a
  // visible one gives kShow.
  if (lock_under_way) return ReturnStep::kWait;
  return lock_on_return && !visible ? ReturnStep::kLock : ReturnStep::kShow;
}

std::string sign_in_url() { return std::string(config::kServiceOrigin) + "/login"; }

// Runs as a chain of callbacks: clear the data, load the address, then show the window. Each step
// finds the window again, since it may have closed in between, and the desktop and state must
// outlive the chain.
void return_locked(Desktop& desktop, AppState& state, std::string url, bool unminimize) {
  const auto main = find_main_window(desktop);
  if (!main) return;
  state.set_return_locking(true);
  // On screen only once the new page has loaded: a hidden window keeps
  // showing the page it had until then.
  auto come_back = [&desktop, &state, unminimize] {
    // Reset before the window is looked up, so the flag is cleared even when the window is gone;
    // left set, it would turn every later return into kWait.
    state.set_return_locking(false);
    const auto window = find_main_window(desktop);
    if (!window) return;
    window->show();
    if (unminimize) window->unminimize();
    window->focus();
  };
  auto load = [&desktop, url = std::move(url), come_back] {
    const auto window = find_main_window(desktop);
    // If the navigation cannot start, its callback is not relied on: come_back runs at once to
    // clear the flag and show the window.
    if (!window || !window->navigate_then(url, come_back)) come_back();
  };
  // A false result means going straight on to the load.
  if (!main->clear_browsing_data(load)) load();
}

ReturnStep show_main_window(Desktop& desktop, AppState& state) {
  // An explicit request to show ends the hold, even when there is no window or the return must
  // wait.
  state.set_keep_hidden(false);
  const auto main = find_main_window(desktop);
  if (!main) return ReturnStep::kShow;
  const auto step =
      decide_return(state.lock_on_return(), main->snapshot().visible, state.return_locking());
  switch (step) {
    case ReturnStep::kShow:
      main->show();
      main->unminimize();
      main->focus();
      break;
    case ReturnStep::kLock:
      return_locked(desktop, state, sign_in_url(), true);
      break;
    case ReturnStep::kWait:
      break;
  }
  return step;
}

namespace {

// Whether the main window stays away (hidden, or minimised where no panel
// shows the icon) through a navigation that would bring it forward; a
// window on screen ends the hold.
bool stays_hidden(Desktop& desktop, AppState& state) {
  if (!state.keep_hidden()) return false;
  const auto main = find_main_window(desktop);
  if (main) {
    const auto now = main->snapshot();
    if (!now.visible || now.minimized) return true;
  }
  state.set_keep_hidden(false);
  return false;
}

// The part of a navigation decision that every window carries out alike.
NavigationVerdict carry_out(Desktop& desktop, const NavigationDecision& decision) {
  // A download comes before the other two outcomes, so nothing is opened outside for it.
  if (decision.download) return NavigationVerdict::kDownload;
  if (decision.open_outside) (void)desktop.shell().open_url(*decision.open_outside);
  return decision.allow ? NavigationVerdict::kAllow : NavigationVerdict::kRefuse;
}

}  // namespace

NavigationVerdict main_navigation_hook(Desktop& desktop, AppState& state, const std::string& url) {
  startup_mark("navigation", url);
  const auto decision = decide_navigation(url);
  // The order matters: show_main_window clears keep_hidden, so stays_hidden has to be asked first.
  // Only kLock refuses the navigation; under kWait it goes on to carry_out, so a page can still
  // load while a locked return is under way.
  if (decision.show_main_window && !stays_hidden(desktop, state) &&
      show_main_window(desktop, state) == ReturnStep::kLock) {
    return NavigationVerdict::kRefuse;  // the locked return loads the sign-in page instead
  }
  return carry_out(desktop, decision);
}

NavigationVerdict popup_navigation_hook(Desktop& desktop, const std::string& url) {
  // No AppState here: a popup's navigation never shows the main window or starts a locked return.
  return carry_out(desktop, decide_navigation(url));
}

WindowSpec main_window_spec(Desktop& desktop, AppState& state) {
  WindowSpec spec;
  spec.label = std::string(kMainWindow);
  spec.url = std::string(config::kLoaderUrl);
  spec.title = std::string(config::kProductName);
  spec.width = kMainWidth;
  spec.height = kMainHeight;
  spec.min_width = kMainMinWidth;
  spec.min_height = kMainMinHeight;
  spec.resizable = true;
  spec.visible = true;
  spec.init_script = page_script();
  spec.navigation_hook = [&desktop, &state](const std::string& url) {
    return main_navigation_hook(desktop, state, url);
  };
  spec.popup_hook = [&desktop](const std::string& url) {
    return popup_navigation_hook(desktop, url);
  };
  return spec;
}

std::expected<std::shared_ptr<WebWindow>, std::string> open_window(Services& services,
                                                                   WindowSpec spec) {
  const bool visible = spec.visible;
  // Created hidden so that restore can place the window before it is first seen; the wish to be
  // visible is kept above.
  spec.visible = false;
  if (spec.navigation_hook) {
    // Shared between copies of the hook, so that the first address is let through once in total,
    // not once per copy.
    auto first = std::make_shared<std::optional<std::string>>(spec.url);
    spec.navigation_hook = [first, hook = std::move(spec.navigation_hook)](const std::string& url) {
      // Emptied by the first call whatever its address, so loading the same address again later
      // goes through the real hook. Without this pass, the initial load of a window could itself
      // trigger showing it.
      const auto expected = std::exchange(*first, std::nullopt);
      if (expected && *expected == url) return NavigationVerdict::kAllow;
      return hook(url);
    };
  }
  auto created = services.desktop.create_window(spec);
  if (!created) return created;
  auto& window = **created;
  const bool was_visible = services.windows.restore(window, services.desktop.monitors());
  // Either the spec or the restored state is enough to show the window; a start in the tray
  // therefore has to hide it afterwards.
  if (visible || was_visible) {
    window.show();
    window.focus();
  }
  return created;
}

void zoom_main_window(Desktop& desktop, double factor) {
  if (const auto main = find_main_window(desktop)) main->set_zoom(factor);
}

}  // namespace orvalis
