// Build-time configuration as typed constants for the rest of the host.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "orvalis/build_config.hpp"

namespace orvalis::config {

inline constexpr std::string_view kProductName = ORVALIS_PRODUCT_NAME;
inline constexpr std::string_view kVersion = ORVALIS_VERSION;
inline constexpr std::string_view kAppIdentifier = ORVALIS_APP_IDENTIFIER;
inline constexpr std::string_view kDescription = ORVALIS_DESCRIPTION;

inline constexpr std::string_view kServiceHost = ORVALIS_SERVICE_HOST;
// "https://" + host, no port, no trailing slash.
inline constexpr std::string_view kServiceOrigin = "https://" ORVALIS_SERVICE_HOST;

// The host of the link policy's service row (src/lib/net/link_policy.json):
// a link on a service page whose host, with its port, differs from it leaves
// the service.
inline constexpr std::string_view kLinkServiceHost = ORVALIS_LINK_SERVICE_HOST;

// Acceleration policy of the web views: "auto", "never" or "default".
inline constexpr std::string_view kAcceleration = ORVALIS_ACCELERATION;

// Private origin of the program's pages: a custom scheme (any host counts),
// and the http form on a private host name that only the web views resolve.
// The build picks the form its engine serves (kPrivateOrigin).
inline constexpr std::string_view kPrivateScheme = ORVALIS_PRIVATE_SCHEME;
inline constexpr std::string_view kPrivateSchemeHost = ORVALIS_PRIVATE_SCHEME_HOST;
inline constexpr std::string_view kPrivateHttpHost = ORVALIS_PRIVATE_HTTP_HOST;
inline constexpr std::string_view kPrivateOrigin = ORVALIS_PRIVATE_ORIGIN;
inline constexpr std::string_view kLoaderUrl = ORVALIS_PRIVATE_ORIGIN "/index.html";

// Page-to-host message channel: its scheme form and its http form.
inline constexpr std::string_view kChannelScheme = ORVALIS_CHANNEL_SCHEME;
inline constexpr std::string_view kChannelHttpOrigin = ORVALIS_CHANNEL_HTTP_ORIGIN;
// Where the pages of this build send their calls: one of the two forms.
inline constexpr std::string_view kChannelBase = ORVALIS_CHANNEL_BASE;
// Global through which the host's own pages reach the channel.
inline constexpr std::string_view kIpcGlobal = ORVALIS_IPC_GLOBAL;

// The default window icon: 16 x 16 RGBA, every pixel opaque #5A2EA6.
inline constexpr int kIconSize = 16;
inline constexpr std::array<std::uint8_t, 4> kIconColour{0x5A, 0x2E, 0xA6, 0xFF};
std::array<std::uint8_t, kIconSize * kIconSize * 4> default_window_icon();

}  // namespace orvalis::config
