// The way out that Windows gives the web engine for a URL: the user's
// Internet settings, read through WinHTTP.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace orvalis::win32 {

// In the order the engine follows them: automatic detection (WPAD), then
// the PAC script's address, each resolved by WinHTTP with automatic logon;
// the manual proxy with its bypass list when neither is set or detection
// finds nothing; direct when nothing is set. A PAC address whose script
// fails or cannot be fetched is an error. Proxy URIs as the desktop
// interface gives them ("direct://", "http://host:port", ...). May block
// for as long as WinHTTP does.
std::expected<std::vector<std::string>, std::string> system_proxy_for(const std::string& url);

}  // namespace orvalis::win32
