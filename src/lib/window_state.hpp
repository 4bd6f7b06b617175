// Window geometry that outlives a run: ".window-state.json" in the per-user
// folder, one entry of ten fields per window label.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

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

  bool operator==(const WindowGeometry&) const = default;
  // Zero sizes and positions, visible and decorated, neither maximised nor
  // full screen: nothing worth restoring.
  bool is_default_only() const { return *this == WindowGeometry{}; }
};

using WindowStates = std::map<std::string, WindowGeometry>;

inline constexpr const char* kWindowStateFile = ".window-state.json";

// The file's text: one object per label, its ten fields in order, two-space
// indentation.
std::string encode_window_states(const WindowStates& states);
// Entries whose ten fields are all present with their types; anything else,
// or a missing or damaged file, gives no entry.
WindowStates decode_window_states(const std::string& text);
WindowStates read_window_states(const std::filesystem::path& file);
bool write_window_states(const std::filesystem::path& file, const WindowStates& states);

struct Rect {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
};

// Moves a saved position that no longer fits any monitor onto the nearest
// one, so that the window's top-left corner area is on screen.
WindowGeometry bring_onto_monitors(WindowGeometry geometry, const std::vector<Rect>& monitors);

}  // namespace orvalis
