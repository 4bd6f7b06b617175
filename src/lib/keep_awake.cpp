/*
 * Asks the desktop to keep the display awake while the main window shows the service host
 * fullscreen; other windows leave the setting untouched.
 */
#include "lib/keep_awake.hpp"

#include "lib/config.hpp"
#include "lib/url.hpp"

namespace orvalis {

bool keeps_display_awake(const WindowSnapshot& snapshot, std::string_view url) {
  if (!snapshot.fullscreen || !snapshot.visible || snapshot.minimized) return false;
  const auto parsed = Url::parse(url);
  return parsed && parsed->has_host() && parsed->hostname() == config::kServiceHost;
}

void follow_keep_awake(Desktop& desktop, WebWindow& window) {
  if (window.label() != kMainWindow) return;
  const auto url = window.url();
  // A window without a URL passes false.
  desktop.set_keep_awake(url && keeps_display_awake(window.snapshot(), *url));
}

}  // namespace orvalis
