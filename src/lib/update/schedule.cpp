/*
 * Picks the feed's address once, then hands it out whenever a check is due; until service_answered
 * has been called, take_due gives nothing.
 */
#include "lib/update/schedule.hpp"

#include "lib/core/url.hpp"

namespace orvalis::update {

std::expected<std::string, Refusal> choose_feed(const UpdatePolicy& policy,
                                                std::string_view built_in_feed,
                                                bool has_release_key) {
  if (!policy.automatic) return std::unexpected(Refusal::turned_off);
  if (!has_release_key) return std::unexpected(Refusal::no_release_key);
  const auto url = Url::parse(policy.feed_address ? *policy.feed_address : built_in_feed);
  if (!url || url->scheme() != "https" || url->hostname().empty()) {
    return std::unexpected(Refusal::feed_address);
  }
  return url->href();
}

void UpdateSchedule::service_answered(Clock::time_point now) {
  // Later answers must not move the time, or each one would make a check due at once.
  if (!next_) next_ = now;
}

std::optional<std::string> UpdateSchedule::take_due(Clock::time_point now) {
  if (!feed_ || !next_ || now < *next_) return std::nullopt;
  // Counted from now, not from the missed time, so a long pause leads to one check and not a
  // burst.
  next_ = now + kInterval;
  return *feed_;
}

}  // namespace orvalis::update
