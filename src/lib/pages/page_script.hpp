// The script the main window runs at the start of every top-level document.
#pragma once

#include <string>

namespace orvalis {

// Sets the desktop marker and turns popups and blank-target links that leave
// the service host into plain navigations of the window, which the link
// policy then sends outside or refuses.
std::string page_script();

}  // namespace orvalis
