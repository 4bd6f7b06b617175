// Closing the main window to the tray, the one-time hint that says where it
// went, and the start hidden in the tray.
//
// Both need somewhere for the user to come back from. Where no panel shows
// the tray icon (a bare window manager, a desktop without a StatusNotifier
// host), the main window is minimised instead of hidden, and the hint, which
// would point at an icon that is not there, is not shown (nor marked as
// shown). Once a panel shows the icon, the next close hides the window.
#pragma once

#include <string_view>

#include "lib/app/services.hpp"

namespace orvalis {

// The settings store's marker of the hint: present, with any value, once the
// hint has been shown.
inline constexpr std::string_view kTrayHintKey = "tray_hint";

MessageBox tray_hint_message();

// The application-wide close listener: only the main window, and only while
// `hide_to_tray` is on, is kept (hidden, its page still running) instead of
// closed; the first time for this user, the hint is shown.
void handle_close_requested(Services& services, WebWindow& window, CloseRequest& request);

// The end of a start with --minimized: the main window is hidden at once;
// once the tray has learnt that no panel shows the icon, the window, if
// still hidden, appears minimised instead. Either way it stays away while
// the loader moves on to the service, until something shows it.
void start_in_tray(Services& services);

}  // namespace orvalis
