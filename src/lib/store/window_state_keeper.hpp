// Keeps every window's geometry across runs: applies the saved entry when a
// window is created, follows the window while it lives, and writes the
// window-state file for every window seen in the run.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "lib/desktop/desktop.hpp"
#include "lib/store/window_state.hpp"

namespace orvalis {

class WindowStateKeeper {
 public:
  // Reads the file now; a missing or damaged file means built-in sizes. No
  // file: nothing is read or written.
  explicit WindowStateKeeper(std::optional<std::filesystem::path> file);

  // A window was just created, hidden: its saved decorations, position,
  // size, maximised and full-screen state, moved onto `monitors` when the
  // saved place is off every screen. Returns whether the window was visible
  // then (true when there is no entry worth restoring); the caller shows and
  // focuses it. Never hides.
  bool restore(WebWindow& window, const std::vector<Rect>& monitors);
  bool has_entry(const std::string& label) const;
  // The window changed: its size and place (while neither maximised nor
  // full screen), the place it had before it was maximised, its state flags.
  void follow(WebWindow& window);
  // The window goes; its entry stays for the file.
  void forget(WebWindow& window);
  // Writes every window seen in this run, live ones as they are now.
  bool save(Desktop& desktop);

  const WindowStates& states() const { return states_; }

 private:
  std::optional<std::filesystem::path> file_;
  WindowStates states_;
  std::set<std::string> live_;
};

}  // namespace orvalis
