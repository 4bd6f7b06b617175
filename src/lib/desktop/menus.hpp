// Native menus and the tray icon with its menu.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/core/result.hpp"

namespace orvalis {

// One entry of a menu: a command item, a check item or a separator.
struct MenuItem {
  enum class Kind { kCommand, kCheck, kSeparator };
  Kind kind = Kind::kCommand;
  std::string id;
  std::string label;
  // In the menu platform's textual syntax ("F5", "CmdOrCtrl+Q",
  // "CmdOrCtrl+Plus"); empty: none.
  std::string accelerator;
  bool checked = false;  // check items only

  static MenuItem command(std::string id, std::string label, std::string accelerator = {}) {
    return {Kind::kCommand, std::move(id), std::move(label), std::move(accelerator), false};
  }
  static MenuItem check(std::string id, std::string label, bool checked) {
    return {Kind::kCheck, std::move(id), std::move(label), {}, checked};
  }
  static MenuItem separator() { return {Kind::kSeparator, {}, {}, {}, false}; }
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

// Receives the identifier of every menu event of the application: the
// application menu's and the tray menu's alike.
using MenuListener = std::function<void(std::string_view id)>;

// A check item of a native menu (the tray's switches). Setting the mark
// never produces a menu event.
class CheckItem {
 public:
  virtual ~CheckItem() = default;
  virtual void set_checked(bool checked) = 0;
  // A disabled item shows its mark greyed and cannot be chosen.
  virtual void set_enabled(bool enabled) = 0;
};

// A pointer event over the tray icon.
struct PointerEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  enum class Button { kNone, kLeft, kRight, kMiddle };
  enum class State { kNone, kDown, kUp };
  Kind kind = Kind::kClick;
  Button button = Button::kNone;
  State state = State::kNone;  // clicks only
};

// 32-bit RGBA pixels, row by row.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  IconImage icon;
  std::vector<MenuItem> menu;
  MenuListener on_menu;  // the tray menu's own listener
  std::function<void(const PointerEvent&)> on_pointer;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // The check item with this identifier, or null.
  virtual std::shared_ptr<CheckItem> check_item(std::string_view id) = 0;
  // Whether a panel shows the icon now (somewhere for the user to come back
  // from when the main window is hidden).
  virtual bool shown() const = 0;
  // Runs `done` once the tray has learnt whether a panel shows it: within
  // this call when it already knows, otherwise on a later turn of the loop
  // (a panel answers over a bus; the tray stops waiting after a moment).
  virtual void when_known(std::function<void()> done) = 0;
};

// The application menu and the tray.
class Menus {
 public:
  virtual ~Menus() = default;
  // The application menu on every window without one of its own, present
  // and future.
  virtual Result install_menu(const std::vector<Submenu>& menu) = 0;
  // An application-wide listener of menu events.
  virtual void add_menu_listener(MenuListener listener) = 0;
  virtual std::expected<std::shared_ptr<Tray>, std::string> create_tray(TraySpec spec) = 0;
};

}  // namespace orvalis
