// The page-to-host channel as the desktop carries it: one call as the
// backend received it, and the answer it sends back as it is.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvalis {

// One call of the page-to-host channel, as the backend received it.
struct ChannelRequest {
  std::string method;
  std::string origin;  // the calling page's origin, as its engine reports it
  std::string path;    // "/" + percent-encoded command name
  std::string body;    // the argument object as JSON
  // The body was longer than the backend reads (kMaxChannelBody); `body`
  // then holds only its start.
  bool body_too_large = false;
};

// The channel's answer, headers included; the backend sends it as it is.
struct ChannelResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// How much of a call's body the backend reads.
inline constexpr std::size_t kMaxChannelBody = 1 << 20;

// Answers a call of the channel, now or later, exactly once.
using ChannelHandler =
    std::function<void(const ChannelRequest& request, std::function<void(ChannelResponse)>)>;

}  // namespace orvalis
