// Timers of the main loop that hold their owner weakly: a timer whose owner
// has gone does nothing and ends.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace orvalis::gtk {

// Runs `tick` on the owner after `seconds` (0: on the next idle turn of the
// loop), and again every `seconds` for as long as it returns true and the
// owner lives. Returns the source's id.
template <typename T>
guint weak_timer(const std::weak_ptr<T>& owner, guint seconds, std::function<bool(T&)> tick) {
  struct Timer {
    std::weak_ptr<T> owner;
    std::function<bool(T&)> tick;
  };
  const GSourceFunc run = +[](gpointer data) -> gboolean {
    auto* timer = static_cast<Timer*>(data);
    const auto target = timer->owner.lock();
    return target && timer->tick(*target) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  };
  const GDestroyNotify free = +[](gpointer data) { delete static_cast<Timer*>(data); };
  auto* timer = new Timer{owner, std::move(tick)};
  return seconds == 0 ? g_idle_add_full(G_PRIORITY_DEFAULT, run, timer, free)
                      : g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, seconds, run, timer, free);
}

}  // namespace orvalis::gtk
