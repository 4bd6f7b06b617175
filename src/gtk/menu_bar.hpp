// The application menu as a GTK menu bar with its accelerators.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>
#include <vector>

#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

struct MenuBar {
  GtkWidget* bar = nullptr;
  GtkAccelGroup* accelerators = nullptr;  // owned by the caller (one reference)
};

// A menu bar for one window: the submenus in order, each item's accelerators
// (every chord of accelerator_chords, the first drawn beside the label).
// Activating an item, by click or by key, calls `activated` with its id.
std::expected<MenuBar, std::string> build_menu_bar(
    const std::vector<Submenu>& menu, const std::function<void(std::string_view)>* activated);

}  // namespace orvalis::gtk
