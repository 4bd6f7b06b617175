// Start-up's set-up routine and the main window: how it is made, how it is
// brought forward, and the hook its navigations pass.
#pragma once

#include <span>
#include <string>

#include "lib/app_state.hpp"
#include "lib/desktop.hpp"
#include "lib/settings_store.hpp"

namespace orvalis {

// What every handler reaches: the desktop, the settings store, the shared state.
struct Host {
  Desktop& desktop;
  SettingsStore& settings;
  AppState& state;
  // Starts the connection watchdog thread (set-up's last step); a failure to
  // start it ends the process.
  std::function<void()> start_watchdog = {};
};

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

// Set-up, run once on the UI thread when the event loop is ready. An error
// means the main window (or, later, the menu or the tray) could not be made.
Result run_setup(Host& host, std::span<const std::string> args);

}  // namespace orvalis
