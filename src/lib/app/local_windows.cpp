/*
 * Builds, opens and guards the program's secondary windows from the rows of kLocalWindows.
 * open_local_window reuses a window with the row's label or passes a new spec to open_window; the
 * spec's hook then judges that window's navigations.
 */
#include "lib/app/local_windows.hpp"

#include <string>

#include "lib/core/config.hpp"
#include "lib/core/url.hpp"
#include "lib/net/link_policy.hpp"

namespace orvalis {

const LocalWindow* find_local_window(std::string_view label) {
  for (const auto& window : kLocalWindows) {
    // The pointer leads into a constant table with static storage, so it stays valid and is not
    // the caller's to free.
    if (window.label == label) return &window;
  }
  return nullptr;
}

NavigationVerdict settings_navigation_hook(Desktop& desktop, const std::string& url) {
  const auto parsed = Url::parse(url);
  if (!parsed) return NavigationVerdict::kRefuse;
  switch (classify_url(*parsed)) {
    case UrlClass::kInternal:
      // The program's own pages, never the service's.
      if (parsed->hostname() == config::kServiceHost) return NavigationVerdict::kRefuse;
      return NavigationVerdict::kAllow;
    case UrlClass::kExternal:
      (void)desktop.shell().open_url(parsed->href());
      // Refused here because the link has gone to the default handler; the window keeps its own
      // page.
      return NavigationVerdict::kRefuse;
    case UrlClass::kRefused:
      return NavigationVerdict::kRefuse;
  }
  // Reached only by a value outside the cases above, and refuses it.
  return NavigationVerdict::kRefuse;
}

WindowSpec local_window_spec(Desktop& desktop, const LocalWindow& window) {
  WindowSpec spec;
  spec.label = std::string(window.label);
  spec.url = std::string(config::kPrivateOrigin) + "/" + std::string(window.page);
  spec.title = std::string(window.title) + " — " + std::string(config::kProductName);
  spec.width = window.width;
  spec.height = window.height;
  spec.resizable = window.resizable;
  spec.centered = true;
  spec.visible = true;
  // The hook holds a reference, so the desktop must outlive the window.
  spec.navigation_hook = [&desktop](const std::string& url) {
    return settings_navigation_hook(desktop, url);
  };
  return spec;
}

void open_local_window(Services& services, const LocalWindow& window) {
  // Looked up by label, which is what keeps each row to one window at most.
  if (const auto open = services.desktop.find_window(window.label)) {
    open->show();
    open->focus();
    return;
  }
  (void)open_window(services, local_window_spec(services.desktop, window));
}

}  // namespace orvalis
