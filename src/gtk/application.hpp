// The GTK + WebKitGTK desktop: builds the application and runs its loop.
#pragma once

namespace orvalis::gtk {

// Runs the client; returns the process exit status.
int run(int argc, char** argv);

}  // namespace orvalis::gtk
