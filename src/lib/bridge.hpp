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
