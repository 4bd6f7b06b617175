// Showing the program's own pages in the main window, and the connection
// watchdog that puts the offline page there when the service stops answering.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app/app_state.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis {

inline constexpr std::string_view kOfflinePage = "offline.html";
inline constexpr std::string_view kLoaderPage = "index.html";
inline constexpr std::string_view kErrorPage = "erro.html";

// Puts one of the program's pages ("offline.html", "index.html") into the
// main window and shows and focuses it (without unminimising). Does nothing
// while the local base URL is unknown or there is no main window. May be
// called from any thread; the window work happens on the UI thread.
// A return from hidden with the lock on ends the service session first (see
// show_main_window).
void show_local_page(Desktop& desktop, AppState& state, std::string_view page);

// How the main window comes back from a lost page (its web process ended
// or stopped answering): the loader page, which brings the service back; but
// the third loss within ten minutes gives the offline page instead of a loop.
class RecoveryLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kSpan = std::chrono::minutes(10);
  static constexpr int kRecoveries = 2;

  // The page for a loss at `now`: kLoaderPage or kOfflinePage.
  std::string_view page_after_loss(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

// The page of the window labelled `label` was lost. The main window gets
// the page `limit` picks, staying hidden or shown as it is; the settings
// window reloads its page; any other window is left alone. The window work
// happens on the UI thread.
void recover_window(Desktop& desktop, AppState& state, RecoveryLimit& limit, std::string_view label,
                    RecoveryLimit::Clock::time_point now);

// A load of the page of the window labelled `label` failed for `url`. The
// main window shows the error page in its place, as it is (shown or hidden),
// unless the failed load was one of the program's own pages: true then. Any
// other window keeps what the engine shows.
bool show_error_page(Desktop& desktop, AppState& state, std::string_view label,
                     std::string_view url);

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

// How long the watchdog waits for the UI thread to read the main window's
// URL. The loop may have ended with the question still queued (such tasks
// never run): the watchdog then reads no URL and goes on to its pause.
inline constexpr std::chrono::seconds kUiAnswerLimit{5};

// The watchdog of the running client: the main window of `desktop` read
// through the UI thread (waiting at most `ui_limit`), `probe`, the offline
// page. The pause is the caller's.
Watchdog::Hooks watchdog_hooks(Desktop& desktop, AppState& state, std::function<bool()> probe,
                               std::function<bool(std::chrono::milliseconds)> sleep,
                               std::chrono::milliseconds ui_limit = kUiAnswerLimit);

}  // namespace orvalis
