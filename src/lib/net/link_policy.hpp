// Which URLs the main window may show, which go to the system's default
// handler, and which are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/core/url.hpp"

namespace orvalis {

enum class UrlClass { kInternal, kExternal, kRefused };

// "internal", "external" or "refused".
std::string_view class_name(UrlClass url_class);

// The rules are the rows of link_policy.json beside this file, the one place
// that states them: the pages' own sorter, the page script's service host
// and the GTK web views' content rules are generated from it too.

// The program's own pages (private scheme with any host, or http/https on the
// private host name) and https pages of the service host.
bool is_internal_url(const Url& url);

// mailto:, tel:, and https on any host but the service's. It does not exclude
// internal URLs itself; callers that care ask is_internal_url first.
bool is_external_allowed(const Url& url);

UrlClass classify_url(const Url& url);
// Text that does not parse as an absolute URL is refused.
UrlClass classify_url(std::string_view text);

struct NavigationDecision {
  bool allow = false;
  // A blob: URL of the service's own making: a download the service starts
  // (a link with the download attribute), saved rather than shown.
  bool download = false;
  bool show_main_window = false;            // before the navigation proceeds
  std::optional<std::string> open_outside;  // serialised URL for the default handler
};

// What the main window's navigation hook does with a URL it is about to load.
NavigationDecision decide_navigation(std::string_view uri);

// What a web view does with a navigation while it cannot tell whether its
// main frame or one of its frames asked for it: the engine's question does
// not say. Whatever a frame may show loads, as the engine decides; a
// navigation of the main frame is judged by the window's hook once it is
// known to be one.
enum class FrameUnknownStep { kLoad, kRefuse, kDownload };
FrameUnknownStep screen_navigation(std::string_view uri);

}  // namespace orvalis
