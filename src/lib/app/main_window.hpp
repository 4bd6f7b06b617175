// The main window: its labels, how it is made, how it is brought forward,
// the hook its navigations pass, and how every window of the client opens.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app/services.hpp"

namespace orvalis {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSettingsWindow = "settings";

// The main window, looked up when asked; null when there is none (before
// set-up has made it, after it was closed for good).
std::shared_ptr<WebWindow> find_main_window(Desktop& desktop);

// Whether `label` names the main window.
bool is_main_window(std::string_view label);

// How the main window comes back when something asks for it.
enum class ReturnStep {
  kShow,  // as it is: shown, and the rest of the request goes ahead
  kLock,  // from hidden with the lock on: end the service session, then
          // come back on the sign-in page
  kWait,  // a locked return is under way and brings the window back itself
};
ReturnStep decide_return(bool lock_on_return, bool visible, bool lock_under_way);

// The sign-in page of the service, where a locked return lands.
std::string sign_in_url();

// The locked return: marks it under way, clears the window's browsing data
// (the service's cookies and site storage), then loads `url` into the main
// window and, once it has loaded, shows it (unminimised when asked) and
// focuses it. When the clearing cannot even start, the window comes back on
// `url` all the same.
void return_locked(Desktop& desktop, AppState& state, std::string url, bool unminimize);

// Shows, unminimises and focuses the main window; each step is tried even
// when an earlier one fails, and nothing is reported. From hidden with the
// lock on, it returns through `return_locked` on the sign-in page instead.
// Returns the step taken (kShow when there is no main window).
ReturnStep show_main_window(Desktop& desktop, AppState& state);

// The main window's navigation hook: internal URLs bring the window forward
// and proceed (unless bringing it forward starts a locked return, which
// puts its own page there); external ones go to the default handler; the
// service's own blob: URLs are saved as downloads; the rest stop.
NavigationVerdict main_navigation_hook(Desktop& desktop, AppState& state, const std::string& url);

// The hook of the windows that the service's pages open: the same link
// policy as the main window's, but it never brings the main window forward.
NavigationVerdict popup_navigation_hook(Desktop& desktop, const std::string& url);

WindowSpec main_window_spec(Desktop& desktop, AppState& state);

// Opens a window as every window of the client opens: created hidden on its
// first page, its saved geometry applied, then shown and focused when the
// spec or its saved entry says visible. The first load of the window is the
// program's own doing, not a navigation for the hook to judge (so it does
// not bring a window that set-up hides back on screen); every later one is.
std::expected<std::shared_ptr<WebWindow>, std::string> open_window(Services& services,
                                                                   WindowSpec spec);

// The zoom factor on the main window; nothing when there is none.
void zoom_main_window(Desktop& desktop, double factor);

}  // namespace orvalis
