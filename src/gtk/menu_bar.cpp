/*
 * Builds a window's menu bar in one pass over the submenus: separators are appended at once, while
 * other entries get an activate handler and their accelerators before they join the submenu. Click
 * and key both end in the item's activate signal, whose handler passes the entry's id to the
 * callback. That callback is reached through a pointer, so it must outlive the bar.
 */
#include "gtk/menu_bar.hpp"

#include <string>

#include "lib/desktop/accelerator.hpp"

namespace orvalis::gtk {

namespace {

struct Activation {
  // Looked up at activation, so an empty function is skipped and one assigned after the bar is
  // built is still used.
  const std::function<void(std::string_view)>* activated;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  if (*activation->activated) (*activation->activated)(activation->id);
}

GdkModifierType modifiers(const KeyChord& chord) {
  int mask = 0;
  if (chord.control) mask |= GDK_CONTROL_MASK;
  if (chord.shift) mask |= GDK_SHIFT_MASK;
  if (chord.alt) mask |= GDK_MOD1_MASK;
  return static_cast<GdkModifierType>(mask);
}

}  // namespace

std::expected<MenuBar, std::string> build_menu_bar(
    const std::vector<Submenu>& menu, const std::function<void(std::string_view)>* activated) {
  MenuBar result{gtk_menu_bar_new(), gtk_accel_group_new()};
  for (const auto& submenu : menu) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.label.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), result.accelerators);
    for (const auto& entry : submenu.items) {
      if (entry.kind == MenuItem::Kind::kSeparator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* item = entry.kind == MenuItem::Kind::kCheck
                            ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                            : gtk_menu_item_new_with_label(entry.label.c_str());
      if (entry.kind == MenuItem::Kind::kCheck) {
        // Set before the handler is connected: a change of state emits activate, and building the
        // bar would otherwise report a click nobody made.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      }
      gtk_widget_set_name(item, entry.id.c_str());
      // The closure owns its Activation and deletes it when the handler goes with the item.
      g_signal_connect_data(
          item, "activate", G_CALLBACK(on_activate), new Activation{activated, entry.id},
          [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
          G_CONNECT_DEFAULT);
      if (!entry.accelerator.empty()) {
        const auto chords = accelerator_chords(entry.accelerator);
        if (chords.empty()) {
          g_object_ref_sink(result.bar);
          g_object_unref(result.bar);
          g_object_unref(result.accelerators);
          return std::unexpected("atalho inválido: " + entry.accelerator);
        }
        bool first = true;
        for (const auto& chord : chords) {
          const guint key = gdk_keyval_from_name(chord.key.c_str());
          // A key GDK has no name for is skipped without using up the visible place, which goes to
          // the first chord that is added.
          if (key == GDK_KEY_VoidSymbol) continue;
          gtk_widget_add_accelerator(item, "activate", result.accelerators, key, modifiers(chord),
                                     first ? GTK_ACCEL_VISIBLE : GtkAccelFlags{});
          first = false;
        }
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(items), item);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(result.bar), top);
  }
  return result;
}

}  // namespace orvalis::gtk
