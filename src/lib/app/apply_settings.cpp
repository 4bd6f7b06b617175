/*
 * Puts a settings record into effect: apply_settings corrects its values, stores it, then updates
 * the shared state, the tray marks, the main window and autostart.
 */
#include "lib/app/apply_settings.hpp"

#include <algorithm>

#include "lib/app/main_window.hpp"

namespace orvalis {

void remember_settings(AppState& state, const Settings& settings) {
  state.set_hide_to_tray(settings.minimizar_bandeja);
  state.set_lock_on_return(settings.bloquear_retorno);
  state.set_zoom(settings.zoom);
}

void apply_to_main_window(Desktop& desktop, const Settings& settings, MinuteOfDay now) {
  zoom_main_window(desktop, settings.zoom);
  apply_alarm_sound(desktop, settings, now);
}

void apply_settings(Desktop& desktop, SettingsStore& store, AppState& state, Settings settings,
                    MinuteOfDay now) {
  // Both corrections come before the first write, so the file, the state and the window receive
  // the same values. A zoom of 3.0 becomes 2.0.
  settings.zoom = std::clamp(settings.zoom, kMinZoom, kMaxZoom);
  settings.pagina_inicial = sanitize_path(settings.pagina_inicial);
  save_settings(store, settings);
  remember_settings(state, settings);
  // The mark means muted, hence the inverse of the sound switch.
  state.set_mute_checked(!settings.som_alarme);
  state.set_autostart_checked(settings.iniciar_com_windows);
  apply_to_main_window(desktop, settings, now);
  (void)(settings.iniciar_com_windows ? desktop.autostart().enable()
                                      : desktop.autostart().disable());
}

}  // namespace orvalis
