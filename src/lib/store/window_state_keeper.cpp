/*
 * Holds the geometry entries read at construction and updates them from window snapshots until
 * save writes them out. restore and follow mark a label as live, and forget unmarks it after a
 * last snapshot. save refreshes the live windows it can still find, then writes the entries of
 * closed ones too.
 */
#include "lib/store/window_state_keeper.hpp"

#include <algorithm>

namespace orvalis {

WindowStateKeeper::WindowStateKeeper(std::optional<std::filesystem::path> file)
    : file_(std::move(file)) {
  if (file_) states_ = read_window_states(*file_);
}

bool WindowStateKeeper::has_entry(const std::string& label) const {
  const auto it = states_.find(label);
  return it != states_.end() && !it->second.is_default_only();
}

bool WindowStateKeeper::restore(WebWindow& window, const std::vector<Rect>& monitors) {
  const auto label = window.label();
  live_.insert(label);
  if (!has_entry(label)) return true;
  const auto geometry = bring_onto_monitors(states_[label], monitors);
  window.apply_geometry(geometry);
  states_[label] = geometry;
  return geometry.visible;
}

void WindowStateKeeper::follow(WebWindow& window) {
  const auto label = window.label();
  live_.insert(label);
  const auto now = window.snapshot();
  const bool seen = states_.contains(label);
  auto& g = states_[label];
  // A window first met where no position can be read has none; one read
  // before (in a session that could) keeps it.
  if (!seen && !now.placed) g.placed = false;
  // Remember where the window stood before it was maximised.
  if (!g.maximized && now.maximized) {
    g.prev_x = g.x;
    g.prev_y = g.y;
  }
  g.maximized = now.maximized;
  g.fullscreen = now.fullscreen;
  if (now.normal) {
    if (now.placed) {
      if (!g.placed) {
        g.prev_x = now.normal->x;
        g.prev_y = now.normal->y;
        g.placed = true;
      }
      g.x = now.normal->x;
      g.y = now.normal->y;
    }
    // Without the clamp, a width of -1 would become 4294967295.
    g.width = static_cast<std::uint32_t>(std::max(0, now.normal->width));
    g.height = static_cast<std::uint32_t>(std::max(0, now.normal->height));
  }
  g.visible = now.visible;
  g.decorated = now.decorated;
}

void WindowStateKeeper::forget(WebWindow& window) {
  // follow puts the label back into live_, so the erase has to come after it.
  follow(window);
  live_.erase(window.label());
}

bool WindowStateKeeper::save(Desktop& desktop) {
  for (const auto& label : live_) {
    if (const auto window = desktop.find_window(label)) follow(*window);
  }
  return file_ && write_window_states(*file_, states_);
}

}  // namespace orvalis
