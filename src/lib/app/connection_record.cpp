/*
 * Keeps the latest results of the connection checks and writes a log line when the answer changes.
 * One mutex covers the snapshot, the last answer, the offline flag and the held lines, so the
 * lines keep the order of the calls. Until started() runs, lines wait in held_.
 */
#include "lib/app/connection_record.hpp"

#include <ctime>
#include <utility>

#include "base/log.hpp"

namespace orvalis {

void ConnectionRecord::record(const ProbeOutcome& outcome, Clock::time_point when) {
  std::lock_guard lock(mutex_);
  if (outcome.ok) {
    snapshot_.last_success = when;
  } else {
    snapshot_.last_failure = when;
    snapshot_.last_reason = outcome.reason.empty() ? "sem motivo conhecido" : outcome.reason;
  }
  // Compared before last_ is overwritten. Two failures in a row with the same reason give one
  // line, a different reason gives another; the times above are updated in either case.
  const bool changed =
      !last_ || last_->ok != outcome.ok || (!outcome.ok && last_->reason != outcome.reason);
  last_ = outcome;
  if (!changed) return;
  write(outcome.ok ? "verificação de conexão: o serviço responde"
                   : "verificação de conexão: falhou (" + snapshot_.last_reason + ")");
}

void ConnectionRecord::started() {
  std::lock_guard lock(mutex_);
  started_ = true;
  // The lock is held throughout, so no newer line can get in ahead of the held ones.
  for (auto& line : std::exchange(held_, {})) log::write(line);
}

ConnectionRecord::Snapshot ConnectionRecord::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

void ConnectionRecord::offline_page_shown() {
  std::lock_guard lock(mutex_);
  offline_ = true;
  write("vigia da conexão: o serviço não respondeu a três verificações seguidas; página offline");
}

bool ConnectionRecord::service_back() {
  std::lock_guard lock(mutex_);
  // The exchange clears the flag as it reads it, so a second call returns false and logs nothing.
  if (!std::exchange(offline_, false)) return false;
  write("vigia da conexão: o serviço voltou à janela principal");
  return true;
}

void ConnectionRecord::write(std::string line) {
  if (started_) {
    log::write(line);
  } else {
    held_.push_back(std::move(line));
  }
}

std::string local_time_text(ConnectionRecord::Clock::time_point when) {
  const std::time_t seconds = ConnectionRecord::Clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return {};
#else
  if (!localtime_r(&seconds, &local)) return {};
#endif
  char text[32];
  // A four-digit year makes 19 characters, well within the buffer; strftime returns 0 when the
  // text does not fit, which gives an empty string.
  const auto size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return {text, size};
}

}  // namespace orvalis
