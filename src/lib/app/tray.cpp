#include "lib/app/tray.hpp"

#include <string>

#include "lib/app/actions.hpp"
#include "lib/app/apply_settings.hpp"
#include "lib/app/main_window.hpp"
#include "lib/core/config.hpp"

namespace orvalis {

namespace {

std::string text(std::string_view view) { return std::string(view); }

// The two switches: the record in force read at the click, one field
// turned over, the whole record applied (which also sets both marks). A
// field the policies lock is not turned over: its mark stays as it is.
template <typename Flip>
void switch_setting(Services& services, std::string_view field, Flip flip) {
  if (services.state.policies()->locked(field)) return;
  auto settings = current_settings(services.settings, services.state);
  flip(settings);
  apply_settings(services.desktop, services.settings, services.state, std::move(settings));
}

}  // namespace

std::vector<MenuItem> tray_menu(const Settings& settings) {
  return {
      MenuItem::command(text(kTrayOpen), "Abrir " + text(config::kProductName)),
      MenuItem::command(text(kTrayMosaic), "Abrir mosaico"),
      MenuItem::command(text(kTrayFullscreen), "Tela cheia"),
      MenuItem::separator(),
      MenuItem::check(text(kTrayMute), "Silenciar alarmes", !settings.som_alarme),
      MenuItem::check(text(kTrayAutostart), "Iniciar com o Windows", settings.iniciar_com_windows),
      MenuItem::separator(),
      MenuItem::command(text(kTrayQuit), "Sair completamente"),
  };
}

IconImage default_tray_icon() {
  const auto pixels = config::default_window_icon();
  return {config::kIconSize, config::kIconSize, {pixels.begin(), pixels.end()}};
}

Result install_tray(Services& services, const Settings& settings, IconImage icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return std::unexpected("ícone padrão ausente");
  }
  auto& desktop = services.desktop;
  auto& state = services.state;
  auto tray = desktop.create_tray({
      .id = text(kTrayId),
      .tooltip = text(config::kProductName),
      .icon = std::move(icon),
      .menu = tray_menu(settings),
      .on_menu = [&services](std::string_view id) { handle_tray_menu_event(services, id); },
      .on_pointer =
          [&desktop, &state](const PointerEvent& event) {
            handle_tray_icon_event(desktop, state, event);
          },
  });
  if (!tray) return std::unexpected(tray.error());
  auto mute = (*tray)->check_item(kTrayMute);
  auto autostart = (*tray)->check_item(kTrayAutostart);
  if (!mute || !autostart) return std::unexpected("a bandeja não tem os dois interruptores");
  services.state.set_mute_item(std::move(mute));
  services.state.set_autostart_item(std::move(autostart));
  services.state.set_tray(std::move(*tray));
  return {};
}

void handle_tray_menu_event(Services& services, std::string_view id) {
  auto& desktop = services.desktop;
  if (id == kTrayOpen) {
    (void)show_main_window(desktop, services.state);
  } else if (id == kTrayMosaic) {
    open_service_path(desktop, services.state, "/mosaico");
  } else if (id == kTrayFullscreen) {
    toggle_fullscreen(desktop);
  } else if (id == kTrayMute) {
    switch_setting(services, "som_alarme", [](Settings& s) { s.som_alarme = !s.som_alarme; });
  } else if (id == kTrayAutostart) {
    switch_setting(services, "iniciar_com_windows",
                   [](Settings& s) { s.iniciar_com_windows = !s.iniciar_com_windows; });
  } else if (id == kTrayQuit) {
    exit_app(desktop);
  }
}

void handle_tray_icon_event(Desktop& desktop, AppState& state, const PointerEvent& event) {
  if (event.kind == PointerEvent::Kind::kClick && event.button == PointerEvent::Button::kLeft &&
      event.state == PointerEvent::State::kUp) {
    (void)show_main_window(desktop, state);
  }
}

}  // namespace orvalis
