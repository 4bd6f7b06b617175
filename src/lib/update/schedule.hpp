// When the client reads the update feed, and from where: a plain object of
// times and inputs, which the running client drives with its clock and its
// policies.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/update/refusal.hpp"

namespace orvalis::update {

// The administrators' say: `automatic` false means no check at all;
// `feed_address`, when set, replaces the built-in feed (a company's own
// mirror; its manifest is still checked against the release key).
struct UpdatePolicy {
  bool automatic = true;
  std::optional<std::string> feed_address;
};

// The feed to read: the policy's address or the built-in one, when updates
// are on, the build has a release key and the address is an HTTPS URL with
// a host. A policy address that is not is no reason to fall back to the
// built-in feed: the administrator meant another.
std::expected<std::string, Refusal> choose_feed(const UpdatePolicy& policy,
                                                std::string_view built_in_feed,
                                                bool has_release_key);

class UpdateSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::hours(6);

  // `feed`: choose_feed's answer; a refusal makes a schedule that is never
  // due.
  explicit UpdateSchedule(std::expected<std::string, Refusal> feed) : feed_(std::move(feed)) {}

  // The service answered. The first answer makes the first check due, so
  // that no check runs while the client starts or before the network
  // carries the service.
  void service_answered(Clock::time_point now);

  // The feed to read now, when a check is due; the next one is then due
  // kInterval later, whatever this one's outcome.
  std::optional<std::string> take_due(Clock::time_point now);

  // When the next check is due; nothing before the first answer or when
  // there is no feed.
  std::optional<Clock::time_point> next_check() const { return feed_ ? next_ : std::nullopt; }

  const std::expected<std::string, Refusal>& feed() const { return feed_; }

 private:
  std::expected<std::string, Refusal> feed_;
  std::optional<Clock::time_point> next_;
};

}  // namespace orvalis::update
