// Applying a new Settings record: store it and put it into effect at once.
#pragma once

#include "lib/app/alarm_sound.hpp"
#include "lib/app/app_state.hpp"
#include "lib/desktop/desktop.hpp"
#include "lib/store/settings.hpp"
#include "lib/store/settings_store.hpp"

namespace orvalis {

inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 2.0;

// What the handlers keep of an applied record: the hide-to-tray flag, the
// return lock and the zoom.
void remember_settings(AppState& state, const Settings& settings);

// The record's zoom and alarm sound (at local time `now`) on the main
// window; nothing when there is none.
void apply_to_main_window(Desktop& desktop, const Settings& settings, MinuteOfDay now);

// Writes every target every time: the file, the hide-to-tray flag, the
// current zoom, both tray marks, the main window's zoom and sound (alarms
// silenced or not at local time `now`) and the autostart registration. No
// failure reaches the caller.
void apply_settings(Desktop& desktop, SettingsStore& store, AppState& state, Settings settings,
                    MinuteOfDay now = local_minute_of_day());

}  // namespace orvalis
