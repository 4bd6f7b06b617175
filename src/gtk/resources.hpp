// The private origin of the program's pages and the page-to-host channel on
// a web context: their URI schemes, answered by the core.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

void register_page_scheme(WebKitWebContext* context);

// The channel's scheme: each request goes to `handler` as it arrived, with the
// caller's origin; its answer goes back as it is.
void register_channel_scheme(WebKitWebContext* context, const ChannelHandler* handler);

}  // namespace orvalis::gtk
