// The client from start to end, on any desktop: the single-instance guard
// first, the hand-over of a later launch, the settings store, the shared
// state, the window-state keeper, the handlers, the event loop with set-up
// and the watchdog, the files written at exit, the orderly end.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "lib/app/updates.hpp"
#include "lib/desktop/desktop.hpp"
#include "lib/net/probe.hpp"

namespace orvalis {

struct ClientOptions {
  // The connection check, for the page command and the watchdog; given the
  // file of extra roots that the policies name, if any. A plain true or
  // false is an answer without a reason.
  std::function<ProbeOutcome(const std::optional<std::filesystem::path>& extra_roots)> probe;
  // The end of the process once the run is over and both files are
  // written; by default it ends at once (see end_process). When it returns,
  // the client stops its threads and returns the status.
  std::function<void(int status)> end;
  // Where the client installs its own updates (a per-user install on
  // Windows); none: it never looks for one.
  std::optional<UpdatePlatform> updates = std::nullopt;
  // A copy the per-machine package installed: its updates are the
  // administrators', and the client says so.
  bool installed_for_the_machine = false;
};

// The product's options: the service probe against the embedded roots (and
// the policies' extra roots) by the routes `desktop` names, and end_process.
ClientOptions product_options(Desktop& desktop);

// Flushes the standard streams and ends the process with `status` without
// running exit handlers or global destructors: the watchdog and the worker
// threads may still be inside a probe that uses the HTTP and TLS libraries,
// whose global state those handlers free.
[[noreturn]] void end_process(int status);

// Runs the client on `desktop`; `args` are the command-line arguments after
// the program name. Returns the exit status (when the options' end returns).
int run_client(Desktop& desktop, std::span<const std::string> args, const ClientOptions& options);

}  // namespace orvalis
