// Where a per-user install of the program updates itself: the download
// folder under the local application data, the same-signer check against
// the running program, and the setup started apart from it.
#pragma once

#include <optional>

#include "lib/app/updates.hpp"

namespace orvalis::win32 {

// Whether the running program is a copy the per-machine package installed.
bool machine_install();

// None for a copy that the per-machine package installed (its
// administrators update it) or where the folders cannot be found.
std::optional<UpdatePlatform> update_platform();

}  // namespace orvalis::win32
