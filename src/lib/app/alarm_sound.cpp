/*
 * Decides whether alarms may sound at a given minute of the day and passes the answer to the main
 * window as its mute state. The quiet bounds go through parse_clock_time as text and come out as
 * minutes since midnight, so every comparison is between plain integers. Nothing is kept between
 * calls, so the caller runs the check again, spaced by until_next_minute.
 */
#include "lib/app/alarm_sound.hpp"
#include "lib/app/main_window.hpp"

#include <algorithm>
#include <ctime>

namespace orvalis {

namespace {

constexpr MinuteOfDay kMinutesPerDay = 24 * 60;

std::optional<int> two_digits(std::string_view text) {
  if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
    return std::nullopt;
  }
  return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

std::optional<MinuteOfDay> parse_clock_time(std::string_view text) {
  // The length is checked first, which keeps text[2] and both substr calls within the text.
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  const auto hours = two_digits(text.substr(0, 2));
  const auto minutes = two_digits(text.substr(3, 2));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return *hours * 60 + *minutes;
}

bool alarms_silenced(const Settings& settings, MinuteOfDay now) {
  if (!settings.som_alarme) return true;
  const auto start = parse_clock_time(settings.silencio_inicio);
  const auto end = parse_clock_time(settings.silencio_fim);
  if (!start || !end || *start == *end) return false;
  if (*start < *end) return now >= *start && now < *end;
  // With 22:00 to 06:00 (1320 and 360), 23:00 (1380) passes the first test, 05:00 (300) the
  // second, and noon (720) neither.
  return now >= *start || now < *end;  // past midnight
}

MinuteOfDay local_minute_of_day() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) return 0;
#else
  if (!localtime_r(&now, &local)) return 0;
#endif
  return (local.tm_hour * 60 + local.tm_min) % kMinutesPerDay;
}

void apply_alarm_sound(Desktop& desktop, const Settings& settings, MinuteOfDay now) {
  if (const auto main = find_main_window(desktop)) {
    main->set_muted(alarms_silenced(settings, now));
  }
}

std::chrono::milliseconds until_next_minute(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  constexpr milliseconds kMinute = minutes(1);
  // A moment past the turn, so that the look lands in the new minute.
  constexpr milliseconds kPast(250);
  auto into_minute = duration_cast<milliseconds>(now.time_since_epoch()) % kMinute;
  // The remainder is negative for a time before the epoch.
  if (into_minute < milliseconds::zero()) into_minute += kMinute;
  // At 20 s into the minute this gives 40 250 ms; at 100 ms into it the sum is 60 150 ms, cut to
  // 60 000.
  return std::min(kMinute, kMinute - into_minute + kPast);
}

}  // namespace orvalis
