// What the engine's web process is given before the first one starts: its
// memory limit, and its sandbox when the machine can make one.
#pragma once

#include <webkit2/webkit2.h>

namespace orvalis::gtk {

// The web process's memory settings: a limit chosen from the machine's
// memory (an eighth of it, within 2 and 4 GiB: the camera wall takes a
// fraction of that), caches given back as it nears the limit, and the
// process ended once past it, looked at every five seconds. Free with
// webkit_memory_pressure_settings_free.
WebKitMemoryPressureSettings* web_process_memory_settings();

// Starts checking, on a thread of its own, whether the engine's sandbox
// (bubblewrap with its own namespaces) can be made on this machine.
void start_sandbox_check();

// Whether the sandbox can be made (waits for the check, or makes it here if
// none was started). When it cannot and `tell`, says why in the log, once.
bool sandbox_usable(bool tell = true);

}  // namespace orvalis::gtk
