/*
 * Encodes window geometries as JSON, decodes them again and fits a saved position to the monitors
 * now present. Reading borrows SettingsStore::read_file and so its limits on size, nesting and
 * repeated names; writing replaces the file atomically. Decoding judges each entry alone, so a
 * damaged one is dropped while its neighbours survive. bring_onto_monitors touches no file and
 * works on a copy of the geometry.
 */
#include "lib/store/window_state.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "lib/store/settings_store.hpp"

namespace orvalis {

namespace {

// How much of a window must be on a monitor for its saved place to count.
constexpr std::int32_t kMinVisible = 64;

// Refuses fractions and values outside T, leaving the field untouched: -1 does not fit an unsigned
// field, and 800.0 counts as a float.
template <typename T>
bool read_integer(const nlohmann::json& object, const char* name, T& field) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return false;
  const auto value = it->get<std::int64_t>();
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    return false;
  }
  field = static_cast<T>(value);
  return true;
}

bool read_bool(const nlohmann::json& object, const char* name, bool& field) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_boolean()) return false;
  field = it->get<bool>();
  return true;
}

// Length shared by two spans, 0 when they are apart. A window at -100 of width 800 against a
// monitor at 0 of width 1920 gives min(700, 1920) - max(-100, 0) = 700.
std::int64_t overlap(std::int64_t a, std::int64_t a_len, std::int64_t b, std::int64_t b_len) {
  return std::max<std::int64_t>(0, std::min(a + a_len, b + b_len) - std::max(a, b));
}

}  // namespace

std::string encode_window_states(const WindowStates& states) {
  nlohmann::ordered_json file = nlohmann::ordered_json::object();
  // The map yields labels in sorted order, while ordered_json keeps the fields in the order
  // assigned here.
  for (const auto& [label, g] : states) {
    nlohmann::ordered_json entry;
    entry["width"] = g.width;
    entry["height"] = g.height;
    if (g.placed) {
      entry["x"] = g.x;
      entry["y"] = g.y;
      entry["prev_x"] = g.prev_x;
      entry["prev_y"] = g.prev_y;
    }
    entry["maximized"] = g.maximized;
    entry["visible"] = g.visible;
    entry["decorated"] = g.decorated;
    entry["fullscreen"] = g.fullscreen;
    file[label] = std::move(entry);
  }
  return file.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

WindowStates decode_window_states(const nlohmann::json& file) {
  WindowStates states;
  if (!file.is_object()) return states;
  for (const auto& [label, entry] : file.items()) {
    if (!entry.is_object()) continue;
    WindowGeometry g;
    // The four position fields come all together, or not at all for a
    // window whose place was never known.
    const bool has_place = entry.contains("x") || entry.contains("y") || entry.contains("prev_x") ||
                           entry.contains("prev_y");
    // One position field is enough to require all four, so an entry with "x" alone is dropped
    // instead of being read as unplaced.
    g.placed = has_place;
    const bool ok =
        read_integer(entry, "width", g.width) && read_integer(entry, "height", g.height) &&
        (!has_place ||
         (read_integer(entry, "x", g.x) && read_integer(entry, "y", g.y) &&
          read_integer(entry, "prev_x", g.prev_x) && read_integer(entry, "prev_y", g.prev_y))) &&
        read_bool(entry, "maximized", g.maximized) && read_bool(entry, "visible", g.visible) &&
        read_bool(entry, "decorated", g.decorated) && read_bool(entry, "fullscreen", g.fullscreen);
    if (ok) states[label] = g;
  }
  return states;
}

WindowStates decode_window_states(const std::string& text) {
  // With exceptions off, bad text parses to a discarded value, which is not an object and so gives
  // no entries.
  return decode_window_states(nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false));
}

WindowStates read_window_states(const std::filesystem::path& file) {
  const auto json = SettingsStore::read_file(file);
  return json ? decode_window_states(*json) : WindowStates{};
}

bool write_window_states(const std::filesystem::path& file, const WindowStates& states) {
  return replace_file_atomically(file, encode_window_states(states));
}

// Returns the geometry unchanged when no monitor is known or the window has no place. Otherwise
// only x and y can change; the size stays as saved.
WindowGeometry bring_onto_monitors(WindowGeometry g, const std::vector<Rect>& monitors) {
  if (monitors.empty() || !g.placed) return g;
  // Sums are done in 64 bits, since a 32-bit position plus a length could overflow. Raising small
  // sizes to 64 lets a tiny window still meet the visibility test.
  const std::int64_t width = std::max<std::int64_t>(g.width, kMinVisible);
  const std::int64_t height = std::max<std::int64_t>(g.height, kMinVisible);
  for (const auto& m : monitors) {
    // At x = -700 a window 800 wide still shows 100 columns and stays. At y = -10 it is moved
    // however much of it shows, because its top edge is off the monitor.
    if (overlap(g.x, width, m.x, m.width) >= std::min<std::int64_t>(kMinVisible, width) &&
        overlap(g.y, height, m.y, m.height) >= std::min<std::int64_t>(kMinVisible, height) &&
        g.y >= m.y && g.y < m.y + m.height) {
      return g;  // title bar on this monitor and enough of the window with it
    }
  }
  // The monitor nearest to the saved position takes the window, kept whole
  // on it where it fits.
  const auto distance = [&](const Rect& m) {
    // Clamping gives the monitor's closest point to the saved corner; squared distances rank the
    // same as real ones. On a tie, min_element takes the earlier monitor.
    const std::int64_t cx = std::clamp<std::int64_t>(g.x, m.x, std::int64_t{m.x} + m.width);
    const std::int64_t cy = std::clamp<std::int64_t>(g.y, m.y, std::int64_t{m.y} + m.height);
    return (cx - g.x) * (cx - g.x) + (cy - g.y) * (cy - g.y);
  };
  const auto& m = *std::min_element(monitors.begin(), monitors.end(),
                                    [&](auto& a, auto& b) { return distance(a) < distance(b); });
  // An 800 by 600 window saved at (3000, 200) goes to x = 1920 - 800 = 1120 on a 1920 by 1080
  // monitor at the origin, and y stays 200. If the window is wider than the monitor, max_x falls
  // back to m.x and the left edges line up.
  const std::int64_t max_x = std::max<std::int64_t>(m.x, std::int64_t{m.x} + m.width - width);
  const std::int64_t max_y = std::max<std::int64_t>(m.y, std::int64_t{m.y} + m.height - height);
  g.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(g.x, m.x, max_x));
  g.y = static_cast<std::int32_t>(std::clamp<std::int64_t>(g.y, m.y, max_y));
  return g;
}

}  // namespace orvalis
