// Applying a new Settings record: store it and put it into effect at once.
// Every change of the user's record (the settings page, the tray's
// switches, the zoom keys) is stored through keep_user_record.
#pragma once

#include <string>
#include <vector>

#include "lib/app/alarm_sound.hpp"
#include "lib/app/app_state.hpp"
#include "lib/desktop/desktop.hpp"
#include "lib/store/policies.hpp"
#include "lib/store/settings.hpp"
#include "lib/store/settings_store.hpp"

namespace orvalis {

inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 2.0;

// The one bound of a zoom factor.
double clamp_zoom(double factor);

// The record in force: the policies in the shared state over the user's
// stored choice (see settings_in_force), read from memory.
Settings current_settings(SettingsStore& store, const AppState& state);

// Stores a record the user changed: the zoom clamped, each field he cannot
// change put back to its value in force (its name added to `kept` when
// given), then the record saved (see save_user_settings). The record in
// memory changes first and holds even when the file cannot be written; the
// caller puts the returned record into effect after that, so that a failed
// write changes nothing of what the user sees.
Settings keep_user_record(SettingsStore& store, const Policies& policies, Settings settings,
                          std::vector<std::string>* kept = nullptr);

// What the handlers keep of an applied record: the hide-to-tray flag, the
// return lock and the zoom.
void remember_settings(AppState& state, const Settings& settings);

// The record's zoom and alarm sound (at local time `now`) on the main
// window; nothing when there is none.
void apply_to_main_window(Desktop& desktop, const Settings& settings, MinuteOfDay now);

// Writes every target every time: the file, the hide-to-tray flag, the
// current zoom, both tray marks, the main window's zoom and sound (alarms
// silenced or not at local time `now`) and the autostart registration. No
// failure reaches the caller. A field the user cannot change keeps its
// value in force and its stored value; the names of those fields are
// returned.
std::vector<std::string> apply_settings(Desktop& desktop, SettingsStore& store, AppState& state,
                                        Settings settings, MinuteOfDay now = local_minute_of_day());

// The quiet hours' look at the turn of each minute: the alarm sound of the
// record in force (from memory) at local time `now`. On the UI thread.
void check_quiet_hours(Desktop& desktop, SettingsStore& store, const AppState& state,
                       MinuteOfDay now);

// The tray's two switches can be chosen unless the policies lock their
// fields.
void show_switch_locks(AppState& state);

// New policies: kept in the shared state, and what they change of the
// record in force put into effect (the zoom and the autostart registration
// only when theirs changed, so that a zoom of the run stays); the switches'
// locks follow, and an open settings page is told to read them again.
void follow_policies(Desktop& desktop, SettingsStore& store, AppState& state, Policies policies,
                     MinuteOfDay now = local_minute_of_day());

}  // namespace orvalis
