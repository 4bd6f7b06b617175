// Whether the service's alarms may sound now: the alarm-sound switch and the
// quiet hours of the Settings record, and the main window's web view muted
// whenever they say no.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "lib/desktop/desktop.hpp"
#include "lib/store/settings.hpp"

namespace orvalis {

// Minutes since local midnight, 0 to 1439.
using MinuteOfDay = int;

// "HH:MM", hours 00 to 23 and minutes 00 to 59, two digits each; nothing for
// any other text.
std::optional<MinuteOfDay> parse_clock_time(std::string_view text);

// True while alarm sound is off at local time `now`: the switch is off, or
// `now` lies in the quiet interval [silencio_inicio, silencio_fim), which
// may wrap past midnight. Equal bounds, or a bound that is missing or not a
// valid "HH:MM", mean no quiet hours.
bool alarms_silenced(const Settings& settings, MinuteOfDay now);

// The local time of day now, read from the system clock and time zone.
MinuteOfDay local_minute_of_day();

// Mutes or unmutes the main window's web view as `alarms_silenced` says for
// `now`; nothing when there is no main window. UI thread.
void apply_alarm_sound(Desktop& desktop, const Settings& settings, MinuteOfDay now);

// How long to wait before the next look at the quiet hours: up to just past
// the next turn of the wall clock's minute, and never more than a minute
// (so a changed clock or a resume from suspend is noticed within one).
std::chrono::milliseconds until_next_minute(std::chrono::system_clock::time_point now);

}  // namespace orvalis
