// Applying a new Settings record: store it and put it into effect at once.
#pragma once

#include "lib/alarm_sound.hpp"
#include "lib/app_state.hpp"
#include "lib/desktop.hpp"
#include "lib/settings.hpp"
#include "lib/settings_store.hpp"

namespace orvalis {

inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 2.0;

// Writes every target every time: the file, the hide-to-tray flag, the
// current zoom, both tray marks, the main window's zoom and sound (alarms
// silenced or not at local time `now`) and the autostart registration. No
// failure reaches the caller.
void apply_settings(Desktop& desktop, SettingsStore& store, AppState& state, Settings settings,
                    MinuteOfDay now = local_minute_of_day());

}  // namespace orvalis
