#include "lib/app/close_to_tray.hpp"
#include "lib/app/main_window.hpp"

#include <string>

#include "lib/core/config.hpp"

namespace orvalis {

namespace {

// Hidden in the tray when a panel shows the icon, minimised otherwise;
// true when hidden. Errors of the window are dropped.
bool put_away(const AppState& state, WebWindow& window) {
  if (!state.tray_shown()) {
    window.minimize();
    return false;
  }
  window.hide();
  return true;
}

}  // namespace

MessageBox tray_hint_message() {
  const std::string product(config::kProductName);
  return {
      .title = product,
      .text = "O " + product +
              " continuará funcionando na bandeja. Use o ícone perto do relógio para reabrir.",
      .kind = MessageKind::kInformation,
  };
}

void handle_close_requested(Services& services, WebWindow& window, CloseRequest& request) {
  if (!is_main_window(window.label())) return;
  if (!services.state.hide_to_tray()) return;
  request.cancel();
  if (!put_away(services.state, window)) return;

  // The hint, once per user: the marker is set and written before it shows.
  auto& store = services.settings;
  if (!store.available()) return;
  const std::string key(kTrayHintKey);
  if (store.get(key)) return;
  store.set(key, true);
  (void)store.write();  // on failure the marker stays in memory for this run
  services.desktop.show_message(tray_hint_message());
}

void start_in_tray(Services& services) {
  const auto main = find_main_window(services.desktop);
  if (!main) return;
  main->hide();
  services.state.set_keep_hidden(true);
  // Without a panel the window comes back minimised, so that there is
  // something to return from.
  const auto fall_back = [&services] {
    if (services.state.tray_shown()) return;
    const auto window = find_main_window(services.desktop);
    // Brought back meanwhile (a navigation, a later launch): left as it is.
    if (!window || window->snapshot().visible) return;
    window->minimize();
    window->show();
  };
  if (const auto tray = services.state.tray()) {
    tray->when_known(fall_back);
  } else {
    fall_back();
  }
}

}  // namespace orvalis
