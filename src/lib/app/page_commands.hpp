// The five commands the program's own pages call through the channel.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "lib/app/services.hpp"
#include "lib/core/worker_pool.hpp"
#include "lib/pages/channel.hpp"

namespace orvalis {

class PageCommands {
 public:
  // `probe` answers the connection check; it runs on a worker thread.
  PageCommands(Services& services, std::function<bool()> probe)
      : services_(services), probe_(std::move(probe)) {}

  // Runs on the UI thread. `reply` is called exactly once: inside the call
  // for get_settings, apply_settings and open_external and for every
  // rejection, later (on the UI thread) for check_connection and
  // clear_session.
  void dispatch(std::string_view command, const nlohmann::json& args, Reply reply);
  // `dispatch` as the channel calls it; valid while these commands live.
  CommandDispatch dispatcher() {
    return [this](std::string_view command, const nlohmann::json& args, Reply reply) {
      dispatch(command, args, std::move(reply));
    };
  }

 private:
  Services& services_;
  std::function<bool()> probe_;
  // Last, so that it goes first: a check still queued when the commands go
  // runs (and ends) while everything it uses is still there.
  WorkerPool pool_{2};
};

}  // namespace orvalis
