/*
 * Derives the keep-awake request from the main window's current state and address, holding nothing
 * between calls, so it has to be called again after either changes.
 */
#include "lib/app/keep_awake.hpp"
#include "lib/app/main_window.hpp"

#include "lib/core/config.hpp"
#include "lib/core/url.hpp"

namespace orvalis {

bool keeps_display_awake(const WindowSnapshot& snapshot, std::string_view url) {
  if (!snapshot.fullscreen || !snapshot.visible || snapshot.minimized) return false;
  const auto parsed = Url::parse(url);
  return parsed && parsed->has_host() && parsed->hostname() == config::kServiceHost;
}

void follow_keep_awake(Desktop& desktop, WebWindow& window) {
  if (!is_main_window(window.label())) return;
  const auto url = window.url();
  // Without an address the request is false, which ends an earlier hold.
  desktop.set_keep_awake(url && keeps_display_awake(window.snapshot(), *url));
}

}  // namespace orvalis
