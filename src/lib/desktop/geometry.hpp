// Where windows stand: a window's saved geometry and the monitors' areas.
#pragma once

#include <cstdint>

namespace orvalis {

struct Rect {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
};

struct WindowGeometry {
  std::uint32_t width = 0;  // inner size, physical pixels
  std::uint32_t height = 0;
  std::int32_t x = 0;  // outer position, physical screen pixels
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // position before the window was last maximised
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  // False when the position fields were never known: a Wayland session
  // tells no window where it stands. Such an entry carries no position, so
  // that nothing made up places the window in a later session that can.
  bool placed = true;

  bool operator==(const WindowGeometry&) const = default;
  // Zero sizes and positions, visible and decorated, neither maximised nor
  // full screen: nothing worth restoring.
  bool is_default_only() const { return *this == WindowGeometry{}; }
};

}  // namespace orvalis
