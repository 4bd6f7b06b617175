/*
 * Turns a settings record into visible effect: the stored file, the shared flags, the tray marks,
 * the main window and the autostart registration. A change by the user runs through
 * apply_settings, which stores the record first and then applies what keep_user_record returned. A
 * change of policies runs through follow_policies, which stores nothing and compares the record in
 * force before and after. Both read the policies from AppState.
 */
#include "lib/app/apply_settings.hpp"

#include <algorithm>

#include "lib/app/main_window.hpp"

namespace orvalis {

namespace {

void set_autostart(Desktop& desktop, bool on) {
  if (on) {
    desktop.autostart().enable();
  } else {
    desktop.autostart().disable();
  }
}

}  // namespace

double clamp_zoom(double factor) { return std::clamp(factor, kMinZoom, kMaxZoom); }

Settings current_settings(SettingsStore& store, const AppState& state) {
  // The temporary shared_ptr lives to the end of the full expression, so this set of policies
  // stays alive through the call even if another replaces it meanwhile.
  return settings_in_force(*state.policies(), store);
}

Settings keep_user_record(SettingsStore& store, const Policies& policies, Settings settings,
                          std::vector<std::string>* kept) {
  settings.zoom = clamp_zoom(settings.zoom);
  // Read before the save below: afterwards the store would already hold the new choice.
  const Settings before = settings_in_force(policies, store);
#define ORVALIS_FIELD(type, name, value) \
  if (policies.locked(#name)) {          \
    settings.name = before.name;         \
    if (kept) kept->emplace_back(#name); \
  }
  // Expands to one check per settings field, so a field added to the list is covered without a
  // change here.
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  (void)save_user_settings(store, policies, settings);  // a failure is logged by the store
  return settings;
}

void remember_settings(AppState& state, const Settings& settings) {
  state.set_hide_to_tray(settings.minimizar_bandeja);
  state.set_lock_on_return(settings.bloquear_retorno);
  state.set_zoom(settings.zoom);
}

void apply_to_main_window(Desktop& desktop, const Settings& settings, MinuteOfDay now) {
  zoom_main_window(desktop, settings.zoom);
  apply_alarm_sound(desktop, settings, now);
}

std::vector<std::string> apply_settings(Desktop& desktop, SettingsStore& store, AppState& state,
                                        Settings settings, MinuteOfDay now) {
  // Cleaned before the record is stored, so the file and the returned effects never see the raw
  // path.
  settings.pagina_inicial = sanitize_path(settings.pagina_inicial);
  std::vector<std::string> kept;
  // From here on the record is the returned one: a locked field that the user tried to change
  // takes effect with its value in force, not the submitted one.
  settings = keep_user_record(store, *state.policies(), std::move(settings), &kept);
  remember_settings(state, settings);
  // The mark means muted, the field means sound on, hence the negation.
  state.set_mute_checked(!settings.som_alarme);
  state.set_autostart_checked(settings.iniciar_com_windows);
  apply_to_main_window(desktop, settings, now);
  set_autostart(desktop, settings.iniciar_com_windows);
  return kept;
}

void check_quiet_hours(Desktop& desktop, SettingsStore& store, const AppState& state,
                       MinuteOfDay now) {
  apply_alarm_sound(desktop, current_settings(store, state), now);
}

void show_switch_locks(AppState& state) {
  // One copy of the pointer answers both questions, so the two switches follow the same set of
  // policies.
  const auto policies = state.policies();
  state.set_mute_enabled(!policies->locked("som_alarme"));
  state.set_autostart_enabled(!policies->locked("iniciar_com_windows"));
}

void follow_policies(Desktop& desktop, SettingsStore& store, AppState& state, Policies policies,
                     MinuteOfDay now) {
  // Equal policies end here, before any window, tray or autostart call.
  if (*state.policies() == policies) return;
  // Must come before set_policies, because current_settings reads the policies from the state;
  // taken later, both records would be equal and no zoom or autostart change would be noticed.
  const Settings before = current_settings(store, state);
  state.set_policies(std::move(policies));
  const Settings after = current_settings(store, state);
  state.set_hide_to_tray(after.minimizar_bandeja);
  state.set_lock_on_return(after.bloquear_retorno);
  state.set_mute_checked(!after.som_alarme);
  state.set_autostart_checked(after.iniciar_com_windows);
  show_switch_locks(state);
  if (after.zoom != before.zoom) {
    state.set_zoom(after.zoom);
    zoom_main_window(desktop, after.zoom);
  }
  apply_alarm_sound(desktop, after, now);
  if (after.iniciar_com_windows != before.iniciar_com_windows) {
    set_autostart(desktop, after.iniciar_com_windows);
  }
  // Comes last, so that a page reading the policies again on this event finds the new ones in the
  // state.
  if (const auto page = desktop.find_window(kSettingsWindow)) {
    page->evaluate_script("window.dispatchEvent(new Event(\"orvalis-politicas\"))");
  }
}

}  // namespace orvalis
