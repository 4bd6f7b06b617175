// Showing the program's own pages in the main window, and the connection
// watchdog that puts the offline page there when the service stops answering.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/desktop.hpp"

namespace orvalis {

inline constexpr std::string_view kOfflinePage = "offline.html";
inline constexpr std::string_view kLoaderPage = "index.html";

// Puts one of the program's pages ("offline.html", "index.html") into the
// main window and shows and focuses it (without unminimising). Does nothing
// while the local base URL is unknown or there is no main window. May be
// called from any thread; the window work happens on the UI thread.
void show_local_page(Desktop& desktop, const AppState& state, std::string_view page);

class Watchdog {
 public:
  static constexpr auto kPause = std::chrono::seconds(20);
  static constexpr int kThreshold = 3;

  struct Hooks {
    // Waits before a cycle; false ends the loop (only tests stop it).
    std::function<bool(std::chrono::milliseconds)> sleep;
    // The main window's URL, read on the UI thread; nothing when there is no
    // main window or its URL cannot be read.
    std::function<std::optional<std::string>()> main_window_url;
    std::function<bool()> probe;
    std::function<void()> show_offline_page;
  };

  explicit Watchdog(Hooks hooks) : hooks_(std::move(hooks)) {}

  // One cycle after the pause: returns the new count of failed probes in a row.
  int cycle(int failures);
  // Cycles until the sleep hook says stop.
  void run();

 private:
  Hooks hooks_;
};

// The watchdog of the running client: the main window of `desktop` read
// through the UI thread, `probe`, the offline page. The pause is the
// caller's.
Watchdog::Hooks watchdog_hooks(Desktop& desktop, const AppState& state, std::function<bool()> probe,
                               std::function<bool(std::chrono::milliseconds)> sleep);

}  // namespace orvalis
