// The program's own pages that open in a window of their own, one row each:
// the window's label, its page on the private origin, its title, its size
// and whether it may be resized. The window's spec, opening it (one at most)
// and its recovery after a lost web process all come from the row; a new
// page in its own window is a new row here, its files under ui/, and what
// opens it.
#pragma once

#include <string>
#include <string_view>

#include "lib/app/main_window.hpp"
#include "lib/app/services.hpp"
#include "lib/app/support.hpp"

namespace orvalis {

struct LocalWindow {
  std::string_view label;
  std::string_view page;   // the file under ui/pages/, served at the private origin's root
  std::string_view title;  // followed by " — " and the product's name
  int width;
  int height;
  bool resizable;
};

inline constexpr LocalWindow kSettingsLocalWindow{
    kSettingsWindow, "settings.html", "Configurações", 560, 660, false};
inline constexpr LocalWindow kSupportLocalWindow{
    kSupportWindow, kSupportPage, "Informações de suporte", 680, 720, true};

inline constexpr LocalWindow kLocalWindows[] = {kSettingsLocalWindow, kSupportLocalWindow};

// The row with this window label, or none (the main window among them).
const LocalWindow* find_local_window(std::string_view label);

// The navigation hook of these windows: their own pages only, outside links
// to the default handler, nothing else.
NavigationVerdict settings_navigation_hook(Desktop& desktop, const std::string& url);

// Centred, visible, with settings_navigation_hook.
WindowSpec local_window_spec(Desktop& desktop, const LocalWindow& window);

// Opens the row's window; when it is open already, shows and focuses it.
void open_local_window(Services& services, const LocalWindow& window);

}  // namespace orvalis
