// What a window with a web view needs of the desktop that holds it, the
// same on every backend. A backend's own host adds to it only what carries
// its engine's types; its windows know the desktop through that host alone.
#pragma once

#include <functional>
#include <string>

#include "lib/desktop/web_windows.hpp"
#include "lib/pages/channel_transport.hpp"

namespace orvalis {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Every window's events, application-wide.
  virtual const WindowListener& window_listener() const = 0;
  // Answers a call of the page-to-host channel from a page of the windows,
  // now or later, exactly once.
  virtual void handle_channel(const ChannelRequest& request,
                              std::function<void(ChannelResponse)> respond) = 0;
  // The label of the next window a page opens.
  virtual std::string next_popup_label() = 0;
  // The window labelled `label` is gone (its native window destroyed, its
  // listener told): the host lets go of it.
  virtual void window_gone(const std::string& label) = 0;
};

}  // namespace orvalis
