// Entry point: runs the client on the platform's desktop, the Win32 one on
// Windows, the GTK + WebKitGTK one elsewhere.
#include <string>
#include <vector>

#include "lib/app/startup.hpp"

#ifdef _WIN32

#include "base/win32/text.hpp"
#include "win32/desktop.hpp"

int main() {
  // The command line as Windows holds it, in UTF-16, not the code page's.
  const auto args = orvalis::win32::command_line_arguments();
  orvalis::win32::Win32Desktop desktop;
  return orvalis::run_client(desktop, args);
}

#else

#include "gtk/desktop.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  orvalis::gtk::GtkDesktop desktop(argc, argv);
  return orvalis::run_client(desktop, args);
}

#endif
