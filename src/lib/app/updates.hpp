// The running client's updates: the feed read in the background once the
// service has first answered the watchdog and every six hours after, a setup made ready
// announced once per version, and installed when the client ends by the
// user's own action or at the next start. Where nothing is installed (the
// Debian package, a per-machine install) the client has none of this.
#pragma once

#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "lib/desktop/desktop.hpp"
#include "lib/net/routes.hpp"
#include "lib/store/policies.hpp"
#include "lib/update/schedule.hpp"
#include "lib/update/updater.hpp"

namespace orvalis {

// What the platform gives the updates.
struct UpdatePlatform {
  std::filesystem::path folder;  // where setups are downloaded
  // None: the client's own request (product_update_fetch), by the
  // desktop's routes with the policies' extra roots.
  update::Fetch fetch = {};
  update::SignerCheck signer;
  // Starts `setup` quietly, detached from this process; `restart` holds the
  // arguments the new version starts with when it is done, none: it does
  // not start. False when it could not start.
  std::function<bool(const std::filesystem::path& setup,
                     std::optional<std::vector<std::string>> restart)>
      install;
};

// The client's own request for the feed and the setup, as the connection
// check makes its own: the system's routes for the URL (`lookup`, the
// desktop's proxy_for) tried in order, or libcurl's own way when the system
// names only a direct one; the embedded roots and those of the file
// `extra_roots` gives, read at each request. The manifest and its
// signature within the check's limit (the route's lookup included), a setup
// within the same limit plus a second for each 64 KiB announced.
update::Fetch product_update_fetch(
    RouteFinder::Lookup lookup, std::function<std::optional<std::filesystem::path>()> extra_roots);

// The administrators' say on updates: atualizacao_automatica and
// endereco_atualizacao; without them, updates on from the built-in feed.
update::UpdatePolicy update_policy(const Policies& policies);

// The text the user sees once a setup of `version` is ready.
std::string update_ready_text(std::string_view version);

// The arguments a start hands on to the new version: the start in the
// tray, nothing else.
std::vector<std::string> restart_arguments(std::span<const std::string> args);

// A setup ready to install, checked again: started, and true, so that the
// caller ends. Its record goes first, so that a setup that fails does not
// run at every start; the next cycle downloads it again. Nothing ready, or a
// start that failed (logged): false.
bool install_ready_update(const UpdatePlatform& platform,
                          std::optional<std::vector<std::string>> restart);

class Updates {
 public:
  // `status` hears, from the updates' thread, the state for the support
  // page: the last check and its outcome.
  using Status = std::function<void(std::string)>;
  Updates(Desktop& desktop, UpdatePlatform platform,
          std::expected<std::string, update::Refusal> feed, Status status = {});
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // The service answered (from any thread): the first answer starts the
  // checks.
  void service_answered();
  // Stops the checks; a download under way ends with its next piece, a
  // request that waits ends at its limit. The destructor waits for it.
  void stop();

 private:
  void run();
  bool stopping();

  Desktop& desktop_;
  UpdatePlatform platform_;
  Status status_;
  std::mutex mutex_;
  std::condition_variable woken_;
  update::UpdateSchedule schedule_;
  bool answered_ = false;
  bool stopped_ = false;
  std::string announced_;
  std::thread thread_;
};

}  // namespace orvalis
