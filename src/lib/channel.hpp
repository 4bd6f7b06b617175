// The page-to-host channel: the script that gives the program's own pages
// their `invoke`, the transport rules every call passes (origin, method,
// body size, response headers), and the five page commands behind it.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/desktop.hpp"
#include "lib/services.hpp"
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

// The five commands the program's own pages call.
class PageCommands {
 public:
  // `probe` answers the connection check; it runs on `pool`.
  PageCommands(Services& services, WorkerPool& pool, std::function<bool()> probe)
      : services_(services), pool_(pool), probe_(std::move(probe)) {}

  // Runs on the UI thread. `reply` is called exactly once: inside the call
  // for get_settings, apply_settings and open_external and for every
  // rejection, later (on the UI thread) for check_connection and
  // clear_session.
  void dispatch(std::string_view command, const nlohmann::json& args, Reply reply);

  static std::string not_found(std::string_view command);
  static std::string not_allowed(std::string_view command);
  static std::string bad_argument(std::string_view argument, std::string_view command,
                                  std::string_view reason);

 private:
  Services& services_;
  WorkerPool& pool_;
  std::function<bool()> probe_;
};

// One call of the channel, checked before anything runs: only pages of the
// private origin get through (403 for every other origin, the service's
// pages included), only POST (405), bodies up to kMaxChannelBody (413).
// Then the command runs: 200 with its JSON result, 400 with the rejection
// text. Every response carries its content type, the private origin as the
// one origin allowed to read it, and no-store.
void handle_channel_request(PageCommands& commands, const ChannelRequest& request,
                            std::function<void(ChannelResponse)> respond);

}  // namespace orvalis
