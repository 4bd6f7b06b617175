// The way out that the desktop gives the web engine for a URL: GLib's
// default proxy resolver, the one the engine's default network proxy mode
// asks (the desktop's settings, libproxy, the environment).
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace orvalis::gtk {

// Proxy URIs as the desktop interface gives them ("direct://",
// "http://host:port", ...). Call it only once GTK has opened the display
// (GIO's defaults are made then); may block for as long as the resolver
// does.
std::expected<std::vector<std::string>, std::string> system_proxy_for(const std::string& url);

}  // namespace orvalis::gtk
