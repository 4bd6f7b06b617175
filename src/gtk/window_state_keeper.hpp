// Keeps every window's geometry across runs: applies the saved state when a
// window is created, follows its size, position, maximised, full-screen,
// visible and decorated state, and writes all of it at exit.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "lib/window_state.hpp"

namespace orvalis::gtk {

class WindowStateKeeper {
 public:
  // Reads the file now; a missing or damaged file means built-in sizes.
  explicit WindowStateKeeper(std::optional<std::filesystem::path> file);

  // Before the window is first shown: decorations, position, size, maximised
  // and full-screen state from the saved entry. Returns whether it was
  // visible then; the caller shows and focuses it. Never hides.
  bool restore(GtkWindow* window, const std::string& label);
  // Follows the window until it is destroyed.
  void track(GtkWindow* window, const std::string& label);
  // Writes every window seen in this run.
  void save();

 private:
  struct Tracked {
    WindowStateKeeper* keeper;
    std::string label;
  };
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
  static void on_destroy(GtkWidget* widget, gpointer data);
  void snapshot(GtkWindow* window, const std::string& label);

  std::optional<std::filesystem::path> file_;
  WindowStates states_;
  std::map<std::string, GtkWindow*> live_;
};

}  // namespace orvalis::gtk
