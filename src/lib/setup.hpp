// Start-up's set-up routine and the main window: how a window is opened,
// how the main window is made, how it is brought forward, and the hook its
// navigations pass.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "lib/services.hpp"

namespace orvalis {

inline constexpr std::string_view kMinimizedFlag = "--minimized";

// True when one argument is exactly "--minimized" (no value, this case).
bool has_minimized_flag(std::span<const std::string> args);

// Shows, unminimises and focuses the main window; each step is tried even
// when an earlier one fails, and nothing is reported.
void show_main_window(Desktop& desktop);

// The main window's navigation hook: internal URLs bring the window forward
// and proceed; external ones go to the default handler; the service's own
// blob: URLs are saved as downloads; the rest stop.
NavigationVerdict main_navigation_hook(Desktop& desktop, const std::string& url);

WindowSpec main_window_spec(Desktop& desktop);

// Opens a window as every window of the client opens: created hidden on its
// first page, its saved geometry applied, then shown and focused when the
// spec or its saved entry says visible. The first load of the window is the
// program's own doing, not a navigation for the hook to judge (so it does
// not bring a window that set-up hides back on screen); every later one is.
std::expected<std::shared_ptr<WebWindow>, std::string> open_window(Services& services,
                                                                   WindowSpec spec);

// Set-up, run once on the UI thread when the event loop is ready. An error
// means the main window (or, later, the menu or the tray) could not be made.
// `start_watchdog` is its last step; it ends the process when it fails.
Result run_setup(Services& services, std::span<const std::string> args,
                 const std::function<void()>& start_watchdog);

}  // namespace orvalis
