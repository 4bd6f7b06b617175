// Registers the private origin of the program's pages with a web context.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "lib/bridge.hpp"

namespace orvalis::gtk {

void register_page_scheme(WebKitWebContext* context);

// Answers a call of the page-to-host channel, now or later.
using ChannelHandler =
    std::function<void(const ChannelRequest& request, std::function<void(ChannelResponse)>)>;

// The channel's scheme: its requests go to `handler` with the caller's origin.
void register_channel_scheme(WebKitWebContext* context, ChannelHandler* handler);

}  // namespace orvalis::gtk
