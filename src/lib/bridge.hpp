// The page command handler: the five commands the program's own pages call.
// The channel in front of it lets only pages of the private origin through.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/shell.hpp"
#include "lib/worker_pool.hpp"

namespace orvalis {

// A command's answer: its JSON result, or the text that rejects the call.
using CommandAnswer = std::expected<nlohmann::ordered_json, std::string>;
using Reply = std::function<void(CommandAnswer)>;

// The script that installs the page side of the channel in the program's own
// pages: window.<ipc global>.invoke(command, args, options) posts the
// arguments as JSON to the channel scheme and resolves with the JSON result
// or rejects with the text of the rejection.
std::string channel_script();

class CommandBridge;

// One request that arrived on the channel scheme.
struct ChannelRequest {
  std::string method;
  std::string origin;  // the calling page's origin, as its engine reports it
  std::string path;    // "/" + percent-encoded command name
  std::string body;    // the argument object as JSON
};

// The channel's answer: status 200 with the JSON result, or 400/403/404/405
// with the rejection text.
struct ChannelResponse {
  int status = 200;
  std::string body;
  std::string content_type;
};

// Checks the caller before anything runs: only pages of the private origin
// get through; every other origin (the service's pages included) is refused.
void handle_channel_request(CommandBridge& bridge, const ChannelRequest& request,
                            std::function<void(ChannelResponse)> respond);

class CommandBridge {
 public:
  // `probe` answers the connection check; it runs on `pool`.
  CommandBridge(Host& host, WorkerPool& pool, std::function<bool()> probe)
      : host_(host), pool_(pool), probe_(std::move(probe)) {}

  // Runs on the UI thread. `reply` is called exactly once: inside the call
  // for get_settings, apply_settings and open_external and for every
  // rejection, later (on the UI thread) for check_connection and
  // clear_session.
  void dispatch(std::string_view command, const nlohmann::json& args, Reply reply);

  // The channel's own rejections.
  static std::string not_found(std::string_view command);
  static std::string not_allowed(std::string_view command);
  static std::string bad_argument(std::string_view argument, std::string_view command,
                                  std::string_view reason);

 private:
  Host& host_;
  WorkerPool& pool_;
  std::function<bool()> probe_;
};

}  // namespace orvalis
