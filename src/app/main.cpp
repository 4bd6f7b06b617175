// Entry point: runs the client on the GTK + WebKitGTK desktop.
#include <string>
#include <vector>

#include "gtk/desktop.hpp"
#include "lib/startup.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  orvalis::gtk::GtkDesktop desktop(argc, argv);
  return orvalis::run_client(desktop, args);
}
