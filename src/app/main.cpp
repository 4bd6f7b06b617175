// Entry point: wires the GTK + WebKitGTK desktop to the host library.
#include "gtk/application.hpp"

int main(int argc, char** argv) { return orvalis::gtk::run(argc, argv); }
