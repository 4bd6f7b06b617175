// Window geometry that outlives a run: ".window-state.json" in the per-user
// folder, one entry of ten fields per window label.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/desktop/geometry.hpp"

namespace orvalis {

using WindowStates = std::map<std::string, WindowGeometry>;

inline constexpr const char* kWindowStateFile = ".window-state.json";

// The file's text: one object per label, its ten fields in order, two-space
// indentation; an entry whose place was never known goes without the four
// position fields.
std::string encode_window_states(const WindowStates& states);
// Entries whose ten fields (or six, without the position) are all present
// with their types; anything else, or a missing or damaged file, gives no
// entry.
WindowStates decode_window_states(const std::string& text);
WindowStates read_window_states(const std::filesystem::path& file);
bool write_window_states(const std::filesystem::path& file, const WindowStates& states);

// Moves a saved position that no longer fits any monitor onto the nearest
// one, so that the window's top-left corner area is on screen.
WindowGeometry bring_onto_monitors(WindowGeometry geometry, const std::vector<Rect>& monitors);

}  // namespace orvalis
