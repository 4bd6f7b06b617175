// What the client knows of its connection checks, for the log and the
// support page: every change of the check's answer is a line of the log
// (with its reason), and the times of the last success and of the last
// failure are kept. Also whether the watchdog's offline page is up, so that
// the service's return is a line too. Safe from any thread.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/net/probe.hpp"

namespace orvalis {

class ConnectionRecord {
 public:
  using Clock = std::chrono::system_clock;

  struct Snapshot {
    std::optional<Clock::time_point> last_success;
    std::optional<Clock::time_point> last_failure;
    std::string last_reason;  // of the last failure
  };

  // One check's answer. Logs it when it differs from the one before (the
  // first answer always does).
  void record(const ProbeOutcome& outcome, Clock::time_point when = Clock::now());
  // The log's start line has been written: lines that came before it (the
  // first check runs while the window opens) follow it now, in order.
  void started();
  Snapshot snapshot() const;

  // The watchdog put its offline page up.
  void offline_page_shown();
  // The main window shows a service page again: true once after the
  // offline page, and the return is logged.
  bool service_back();

 private:
  void write(std::string line);  // under mutex_

  mutable std::mutex mutex_;
  Snapshot snapshot_;
  std::optional<ProbeOutcome> last_;
  bool started_ = false;
  bool offline_ = false;
  std::vector<std::string> held_;
};

// A local time as the support page shows it: "2027-01-05 14:03:27".
std::string local_time_text(ConnectionRecord::Clock::time_point when);

}  // namespace orvalis
