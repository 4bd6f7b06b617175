// A wall that stays awake: while the main window shows a service page full
// screen, the screensaver and display sleep are held off.
#pragma once

#include <string_view>

#include "lib/desktop/desktop.hpp"

namespace orvalis {

// True for a window that is full screen, on screen (shown and not
// minimised) and on a page of the service host.
bool keeps_display_awake(const WindowSnapshot& snapshot, std::string_view url);

// Tells the desktop whether to keep the display awake, from the main
// window as it stands now; any other window is ignored.
void follow_keep_awake(Desktop& desktop, WebWindow& window);

}  // namespace orvalis
