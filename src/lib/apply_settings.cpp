/*
 * Puts a settings record into force: the values are corrected first, then saved, then passed to
 * the shared state, the main window and the autostart registration.
 */
#include "lib/apply_settings.hpp"

#include <algorithm>

namespace orvalis {

void apply_settings(Desktop& desktop, SettingsStore& store, AppState& state, Settings settings,
                    MinuteOfDay now) {
  // Clamping before the save keeps the file, the state and the window on one value: 3.0 becomes
  // 2.0 in all three.
  settings.zoom = std::clamp(settings.zoom, kMinZoom, kMaxZoom);
  settings.pagina_inicial = sanitize_path(settings.pagina_inicial);
  save_settings(store, settings);
  state.set_hide_to_tray(settings.minimizar_bandeja);
  state.set_lock_on_return(settings.bloquear_retorno);
  state.set_zoom(settings.zoom);
  state.set_mute_checked(!settings.som_alarme);
  state.set_autostart_checked(settings.iniciar_com_windows);
  if (auto main = desktop.find_window(kMainWindow)) (void)main->set_zoom(settings.zoom);
  apply_alarm_sound(desktop, settings, now);
  (void)(settings.iniciar_com_windows ? desktop.autostart().enable()
                                      : desktop.autostart().disable());
}

}  // namespace orvalis
