/*
 * Sorts URLs into internal, external and refused by testing them against one compile-time table,
 * then turns the class into an action for the window. decide_navigation answers for the main
 * window, and screen_navigation starts from that answer and loosens it for a navigation that may
 * belong to a frame. No state is kept between calls, and a URL that matches no row is classed as
 * refused.
 */
#include "lib/net/link_policy.hpp"

#include <algorithm>

#include "lib/core/config.hpp"

namespace orvalis {

std::string_view class_name(UrlClass url_class) {
  switch (url_class) {
    case UrlClass::kInternal:
      return "internal";
    case UrlClass::kExternal:
      return "external";
    case UrlClass::kRefused:
      break;
  }
  // Shared by kRefused and by a value outside the enum, so a bad cast reads as the strictest
  // class.
  return "refused";
}

namespace {

enum class HostMatch { kAny, kIs, kIsNot };

// `host` counts for kIs and kIsNot rows; a kAny row matches on the scheme alone.
struct LinkRule {
  UrlClass url_class;
  std::string_view scheme;
  HostMatch host_match;
  std::string_view host;
};

// The rows of link_policy.json beside this file, as the build resolved them.
constexpr LinkRule kLinkRules[] = {
#define ORVALIS_RULE(url_class, scheme, host_match, host) \
  {UrlClass::url_class, scheme, HostMatch::host_match, host},
    ORVALIS_LINK_RULES(ORVALIS_RULE)
#undef ORVALIS_RULE
};

bool matches(const LinkRule& rule, const Url& url) {
  if (url.scheme() != rule.scheme) return false;
  switch (rule.host_match) {
    case HostMatch::kAny:
      return true;
    case HostMatch::kIs:
      return url.hostname() == rule.host;
    case HostMatch::kIsNot:
      return url.hostname() != rule.host;
  }
  return false;
}

bool some_rule_of(UrlClass url_class, const Url& url) {
  return std::ranges::any_of(kLinkRules, [&](const LinkRule& rule) {
    return rule.url_class == url_class && matches(rule, url);
  });
}

}  // namespace

bool is_internal_url(const Url& url) { return some_rule_of(UrlClass::kInternal, url); }

bool is_external_allowed(const Url& url) { return some_rule_of(UrlClass::kExternal, url); }

UrlClass classify_url(const Url& url) {
  // The order matters: https on the program's private host name also fits the external rule, and
  // would leave the window if that were asked first.
  if (is_internal_url(url)) return UrlClass::kInternal;
  if (is_external_allowed(url)) return UrlClass::kExternal;
  return UrlClass::kRefused;
}

UrlClass classify_url(std::string_view text) {
  const auto url = Url::parse(text);
  return url ? classify_url(*url) : UrlClass::kRefused;
}

NavigationDecision decide_navigation(std::string_view uri) {
  const auto url = Url::parse(uri);
  if (!url) return {};
  // A blob: URL carries the origin of the page that made it. One from another origin falls through
  // to the rules below.
  if (url->scheme() == "blob" && url->origin() == config::kServiceOrigin) {
    return {.allow = false, .download = true, .show_main_window = false, .open_outside = {}};
  }
  switch (classify_url(*url)) {
    case UrlClass::kInternal:
      return {.allow = true, .download = false, .show_main_window = true, .open_outside = {}};
    case UrlClass::kExternal:
      return {.allow = false,
              .download = false,
              .show_main_window = false,
              .open_outside = url->href()};
    case UrlClass::kRefused:
      break;
  }
  return {};
}

FrameUnknownStep screen_navigation(std::string_view uri) {
  const auto url = Url::parse(uri);
  if (!url) return FrameUnknownStep::kRefuse;
  const auto decision = decide_navigation(uri);
  if (decision.download) return FrameUnknownStep::kDownload;
  // An external https page loads here although decide_navigation would send it outside, because a
  // frame may show it; the main frame's case is settled later by the window's hook.
  if (decision.allow || decision.open_outside) return FrameUnknownStep::kLoad;
  // Documents a frame holds without any request: empty frames, srcdoc
  // frames and inline ones. The rest of the refused class (plain http, files
  // and other schemes) the engine keeps out of a service page's frames itself.
  const auto& scheme = url->scheme();
  if (scheme == "data") return FrameUnknownStep::kLoad;
  if (scheme == "about" && (url->pathname() == "blank" || url->pathname() == "srcdoc")) {
    return FrameUnknownStep::kLoad;
  }
  return FrameUnknownStep::kRefuse;
}

}  // namespace orvalis
