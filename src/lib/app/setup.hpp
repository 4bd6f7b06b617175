// Start-up's set-up routine: what runs once when the event loop is ready.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "lib/app/services.hpp"

namespace orvalis {

inline constexpr std::string_view kMinimizedFlag = "--minimized";

// True when one argument is exactly "--minimized" (no value, this case).
bool has_minimized_flag(std::span<const std::string> args);

// Set-up, run once on the UI thread when the event loop is ready. An error
// means the main window (or, later, the menu or the tray) could not be made.
// `start_watchdog` is its last step; it ends the process when it fails.
Result run_setup(Services& services, std::span<const std::string> args,
                 const std::function<void()>& start_watchdog);

}  // namespace orvalis
