// The application menu as a Win32 menu bar with its accelerator table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/win32/windows.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::win32 {

class MenuBar {
 public:
  MenuBar() = default;
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Takes the menu: a command for each item, and the accelerator table of
  // every chord of accelerator_chords.
  void install(const std::vector<Submenu>& menu);
  // A new menu bar for a window; null while no menu is installed.
  HMENU menu_for_window() const;
  // The command of the accelerator for this key, if any.
  std::optional<UINT> accelerator_command(UINT key, bool control, bool shift, bool alt) const;
  // The identifier of the item of `command`; nothing for another command.
  std::optional<std::string> item_of(UINT command) const;
  // Turns a key message of a window with a menu bar into its command.
  bool translate_accelerator(MSG& message) const;

 private:
  struct Accelerator {
    UINT key;
    bool control, shift, alt;
    UINT command;
  };

  std::vector<Submenu> menu_;
  std::map<UINT, std::string> commands_;
  std::vector<Accelerator> accelerators_;
  HACCEL accelerator_table_ = nullptr;
};

}  // namespace orvalis::win32
