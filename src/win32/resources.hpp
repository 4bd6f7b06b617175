// The private origin of the program's pages and the page-to-host channel in
// a WebView2 web view: their requests answered by the core.
#pragma once

#include "lib/pages/channel_transport.hpp"
#include "win32/webview2.hpp"

namespace orvalis::win32 {

// Asks the web view for every request to the private origin and to the
// channel's.
void filter_resources(ICoreWebView2* web_view);

// Answers one such request: a page of the program at once, a call of the
// channel once `channel` answers it (the request waits on a deferral).
HRESULT answer_resource_request(ICoreWebView2Environment* environment,
                                ICoreWebView2WebResourceRequestedEventArgs* args,
                                const ChannelHandler& channel);

}  // namespace orvalis::win32
