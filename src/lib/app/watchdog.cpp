/*
 * Puts one of the client's local pages in the main window when the service stops answering, the
 * window's content is lost or a page fails to load. Watchdog counts failed probes through its
 * hooks, while recover_window and show_error_page handle the other two events. These paths meet in
 * put_local_page, which posts the window work to the UI thread, so a caller may go on before the
 * page changes. The watchdog's page asks for the window to come forward; the other two do not.
 */
#include "lib/app/watchdog.hpp"

#include <future>
#include <iterator>
#include <memory>

#include "base/log.hpp"
#include "lib/app/local_windows.hpp"
#include "lib/app/main_window.hpp"
#include "lib/core/config.hpp"
#include "lib/core/url.hpp"

namespace orvalis {

namespace {

void put_local_page(Desktop& desktop, AppState& state, std::string_view page, bool bring_forward) {
  auto base = state.local_base_url();  // copied under its lock, released at once
  // The task owns copies of the base and the page name, as the caller's view may be gone when it
  // runs; desktop and state are held by reference and must outlive it.
  desktop.post_to_ui(
      [&desktop, &state, base = std::move(base), page = std::string(page), bring_forward] {
        const auto main = find_main_window(desktop);
        if (!base || !main) return;
        const auto target = Url::parse(page, &*base);
        if (bring_forward) {
          // Unless the step is kShow, the task ends here: the page is handed to return_locked, or
          // nothing is done.
          switch (decide_return(state.lock_on_return(), main->snapshot().visible,
                                state.return_locking())) {
            case ReturnStep::kShow:
              break;
            case ReturnStep::kLock:
              if (target) return_locked(desktop, state, target->href(), false);
              return;
            case ReturnStep::kWait:
              return;
          }
        }
        // A hidden window stays hidden while the service comes back; one
        // brought forward with its page is away no more.
        if (bring_forward) {
          state.set_keep_hidden(false);
        } else if (!main->snapshot().visible) {
          state.set_keep_hidden(true);
        }
        if (target) main->navigate(target->href());
        if (!bring_forward) return;
        main->show();
        main->focus();
      });
}

}  // namespace

void show_local_page(Desktop& desktop, AppState& state, std::string_view page) {
  put_local_page(desktop, state, page, true);
}

// Losses at least kSpan old are dropped first. If kRecoveries were 3, three losses close together
// would each give the loader page and the fourth the offline page; clearing the list then lets a
// fifth start the count again.
std::string_view RecoveryLimit::page_after_loss(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kSpan) recent_.pop_front();
  if (std::ssize(recent_) >= kRecoveries) {
    recent_.clear();
    return kOfflinePage;
  }
  recent_.push_back(now);
  return kLoaderPage;
}

void recover_window(Desktop& desktop, AppState& state, RecoveryLimit& limit, std::string_view label,
                    RecoveryLimit::Clock::time_point now) {
  if (is_main_window(label)) {
    const auto page = limit.page_after_loss(now);
    log::write(page == kOfflinePage
                   ? "recuperação: perdas demais em pouco tempo; a janela principal fica na "
                     "página offline"
                   : "recuperação: a janela principal volta pela página de carregamento");
    put_local_page(desktop, state, page, false);
  } else if (find_local_window(label)) {
    log::write("recuperação: a janela \"" + std::string(label) + "\" recarrega a sua página");
    desktop.post_to_ui([&desktop, label = std::string(label)] {
      // Looked up on the UI thread, as the window may have closed since; navigating to its own
      // address reloads it.
      const auto window = desktop.find_window(label);
      if (!window) return;
      if (const auto url = window->url()) window->navigate(*url);
    });
  }
}

bool show_error_page(Desktop& desktop, AppState& state, std::string_view label,
                     std::string_view url) {
  if (!is_main_window(label)) return false;
  const auto base = state.local_base_url();
  const auto failed = Url::parse(url);
  if (!base) return false;
  // One of the program's own pages failing would only fail again.
  if (failed && failed->scheme() == base->scheme() && failed->host() == base->host()) return false;
  // The address without its query and fragment.
  log::write("página de erro: a página " +
             (failed ? failed->origin() + failed->pathname() : std::string("(endereço inválido)")) +
             " não carregou");
  put_local_page(desktop, state, kErrorPage, false);
  return true;
}

// Returns the new count of failures in a row. If kThreshold were 3, counts 0 and 1 would become 1
// and 2, and a failed probe at 2 would show the offline page and return 0.
int Watchdog::cycle(int failures) {
  const auto url = hooks_.main_window_url();
  if (!url) return 0;
  // Only a service page is watched: the host alone, byte for byte.
  const auto parsed = Url::parse(*url);
  if (!parsed || !parsed->has_host() || parsed->hostname() != config::kServiceHost) return 0;
  if (hooks_.probe()) return 0;
  if (failures + 1 < kThreshold) return failures + 1;
  hooks_.show_offline_page();
  return 0;
}

// The pause comes first, so the first check is one kPause after the start; the loop ends when
// sleep returns false.
void Watchdog::run() {
  int failures = 0;
  while (hooks_.sleep(kPause)) failures = cycle(failures);
}

Watchdog::Hooks watchdog_hooks(Desktop& desktop, AppState& state, std::function<bool()> probe,
                               std::function<bool(std::chrono::milliseconds)> sleep,
                               std::chrono::milliseconds ui_limit) {
  return {
      .sleep = std::move(sleep),
      .main_window_url = [&desktop, ui_limit]() -> std::optional<std::string> {
        // Shared with the task, which may run after the wait below has given up and must still
        // find the promise alive.
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto future = answer->get_future();
        desktop.post_to_ui([&desktop, answer] {
          std::optional<std::string> url;
          if (const auto main = find_main_window(desktop)) {
            if (auto read = main->url()) url = std::move(*read);
          }
          answer->set_value(std::move(url));
        });
        // No answer in time reads as no URL, so cycle counts from zero again. On the UI thread
        // this wait would hold up the very task it waits for.
        if (future.wait_for(ui_limit) != std::future_status::ready) return std::nullopt;
        return future.get();
      },
      .probe = std::move(probe),
      .show_offline_page =
          [&desktop, &state] {
            state.connection().offline_page_shown();
            show_local_page(desktop, state, kOfflinePage);
          },
  };
}

}  // namespace orvalis
