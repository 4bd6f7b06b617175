// The window actions that the menu bar and the tray share, the application
// menu and its listener, and the About box. Each action runs on the UI
// thread, looks the main window up when it runs, does nothing to a window
// that is absent, and reports nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/app/services.hpp"

namespace orvalis {

inline constexpr double kZoomStep = 0.1;

// The service page at SERVICE_ORIGIN + sanitize_path(path), never resolved
// as a reference, through the window's navigation hook; then the main window
// is shown, unminimised and focused. A return from hidden with the lock on
// lands on the sign-in page instead (see show_main_window).
void open_service_path(Desktop& desktop, AppState& state, std::string_view path);
void toggle_fullscreen(Desktop& desktop);
// Clamped to 0.5..2.0 with no rounding, applied to the main window,
// remembered and written to the stored record (and only that).
void set_zoom(Services& services, double factor);
void change_zoom(Services& services, double step);
// The orderly end: the loop ends, both files are written, status 0. Never
// through close-to-tray.
void exit_app(Desktop& desktop);
// Whether the user asked the client to end (the menu's quit, its shortcut,
// the tray's), as opposed to an end that Windows or a setup asked for.
bool quit_by_user();

// The application menu: "Aplicativo", "Visualização", "Ajuda". Its items
// and what each does are the rows of one table in actions.cpp (identifier,
// label, accelerator, action): a new menu action is a new row there.
std::vector<Submenu> application_menu();
// The application-wide menu listener: runs the action of the table's row
// with this identifier; identifiers it does not know (the tray's among them)
// do nothing.
void handle_menu_event(Services& services, std::string_view id);

std::string about_text();
void show_about(Desktop& desktop);

}  // namespace orvalis
