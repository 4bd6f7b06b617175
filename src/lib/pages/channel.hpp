// The page-to-host channel: the script that gives the program's own pages
// their `invoke`, and the transport rules every call passes (origin, method,
// body size, response headers) on its way to the commands behind it.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/pages/channel_transport.hpp"

namespace orvalis {

// A command's answer: its JSON result, or the text that rejects the call.
using CommandAnswer = std::expected<nlohmann::ordered_json, std::string>;
using Reply = std::function<void(CommandAnswer)>;
// Runs one command; `reply` is called exactly once, now or later.
using CommandDispatch =
    std::function<void(std::string_view command, const nlohmann::json& args, Reply reply)>;

// The rejection texts of the channel and its commands.
std::string command_not_found(std::string_view command);
std::string command_not_allowed(std::string_view command);
std::string bad_argument(std::string_view argument, std::string_view command,
                         std::string_view reason);

// The script that installs the page side of the channel in the program's own
// pages: window.<ipc global>.invoke(command, args, options) posts the
// arguments as JSON to the channel scheme and resolves with the JSON result
// or rejects with the text of the rejection.
std::string channel_script();

// One call of the channel, checked before anything runs: only pages of the
// private origin get through (403 for every other origin, the service's
// pages included), only POST (405), bodies up to kMaxChannelBody (413).
// Then the command runs: 200 with its JSON result, 400 with the rejection
// text. Every response carries its content type, the private origin as the
// one origin allowed to read it, and no-store.
void handle_channel_request(const CommandDispatch& dispatch, const ChannelRequest& request,
                            std::function<void(ChannelResponse)> respond);

}  // namespace orvalis
