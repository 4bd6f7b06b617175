// The commands the program's own pages call through the channel.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "lib/app/services.hpp"
#include "lib/core/worker_pool.hpp"
#include "lib/pages/channel.hpp"

namespace orvalis {

// The rejection of a change while the policies make the settings read-only.
inline constexpr std::string_view kSettingsLocked = "configurações bloqueadas pelo administrador";

class PageCommands {
 public:
  // `probe` answers the connection check; it runs on a worker thread.
  PageCommands(Services& services, std::function<bool()> probe)
      : services_(services), probe_(std::move(probe)) {}

  // Runs on the UI thread: the row of the commands' table (in
  // page_commands.cpp) with this name. `reply` is called exactly once:
  // inside the call for get_settings, get_policies, apply_settings,
  // open_external and the support page's commands and for every rejection,
  // later (on the UI thread) for check_connection and clear_session.
  void dispatch(std::string_view command, const nlohmann::json& args, Reply reply);
  // Starts a connection check now, on a worker, for the first
  // check_connection to take: the loader's first check then finds its
  // answer ready instead of waiting for a handshake after its page has
  // loaded. The first check takes it when it came at most `fresh` before
  // (waiting for it when it has not come yet), and checks anew otherwise;
  // every later check is a check of its own.
  void check_ahead(std::chrono::milliseconds fresh = std::chrono::seconds(5));
  // `dispatch` as the channel calls it; valid while these commands live.
  CommandDispatch dispatcher() {
    return [this](std::string_view command, const nlohmann::json& args, Reply reply) {
      dispatch(command, args, std::move(reply));
    };
  }

 private:
  struct Table;  // the commands and what each does
  struct EarlyCheck {
    std::shared_future<bool> answer;
    std::chrono::steady_clock::time_point answered;  // written before the answer
    std::chrono::milliseconds fresh;
  };

  Services& services_;
  std::function<bool()> probe_;
  std::shared_ptr<EarlyCheck> early_;  // until the first check takes it
  // Last, so that it goes first: a check still queued when the commands go
  // runs (and ends) while everything it uses is still there.
  WorkerPool pool_{2};
};

}  // namespace orvalis
