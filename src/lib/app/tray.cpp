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
void switch_setting(Services& services, std::string_view field, void (*flip)(Settings&)) {
  if (services.state.policies()->locked(field)) return;
  auto settings = current_settings(services.settings, services.state);
  flip(settings);
  apply_settings(services.desktop, services.settings, services.state, std::move(settings));
}

// One entry of the tray menu: its identifier and its label; then either
// what it does (a command) or, for a switch, the settings field it turns
// over, how the field marks it and how it is turned. A row without an
// identifier is a separator.
struct TrayAction {
  std::string_view id;
  std::string_view label;
  void (*run)(Services& services) = nullptr;
  std::string_view field = {};
  bool (*checked)(const Settings& settings) = nullptr;
  void (*flip)(Settings& settings) = nullptr;
};

constexpr TrayAction kTraySeparator{};

// The tray menu, top to bottom: what it shows and what each entry does, in
// one place.
constexpr TrayAction kTrayActions[] = {
    {kTrayOpen, "Abrir " ORVALIS_PRODUCT_NAME,
     [](Services& s) { (void)show_main_window(s.desktop, s.state); }},
    {kTrayMosaic, "Abrir mosaico",
     [](Services& s) { open_service_path(s.desktop, s.state, "/mosaico"); }},
    {kTrayFullscreen, "Tela cheia", [](Services& s) { toggle_fullscreen(s.desktop); }},
    kTraySeparator,
    {kTrayMute, "Silenciar alarmes", nullptr, "som_alarme",
     [](const Settings& s) { return !s.som_alarme; },
     [](Settings& s) { s.som_alarme = !s.som_alarme; }},
    {kTrayAutostart, ORVALIS_AUTOSTART_LABEL, nullptr, "iniciar_com_windows",
     [](const Settings& s) { return s.iniciar_com_windows; },
     [](Settings& s) { s.iniciar_com_windows = !s.iniciar_com_windows; }},
    kTraySeparator,
    {kTrayQuit, "Sair completamente", [](Services& s) { exit_app(s.desktop); }},
};

}  // namespace

std::vector<MenuItem> tray_menu(const Settings& settings) {
  std::vector<MenuItem> menu;
  for (const auto& action : kTrayActions) {
    if (action.id.empty()) {
      menu.push_back(MenuItem::separator());
    } else if (action.checked) {
      menu.push_back(
          MenuItem::check(text(action.id), text(action.label), action.checked(settings)));
    } else {
      menu.push_back(MenuItem::command(text(action.id), text(action.label)));
    }
  }
  return menu;
}

IconImage default_tray_icon() {
  const auto pixels = config::default_window_icon();
  return {config::kIconSize, config::kIconSize, {pixels.begin(), pixels.end()}};
}

Result install_tray(Services& services, const Settings& settings, IconImage icon) {
  // Four bytes per pixel: a 16 by 16 icon needs exactly 1024. The signs are tested first, since a
  // negative width would wrap in the cast, and the cast comes before the product so that it is not
  // worked out in int.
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
  // Checked before anything is stored, so a failure leaves none of the three in the shared state.
  if (!mute || !autostart) return std::unexpected("a bandeja não tem os dois interruptores");
  services.state.set_mute_item(std::move(mute));
  services.state.set_autostart_item(std::move(autostart));
  // Moved last, because the two items above are fetched through this same pointer.
  services.state.set_tray(std::move(*tray));
  return {};
}

void handle_tray_menu_event(Services& services, std::string_view id) {
  for (const auto& action : kTrayActions) {
    if (action.id.empty() || action.id != id) continue;
    if (action.run) {
      action.run(services);
    } else {
      switch_setting(services, action.field, action.flip);
    }
    return;
  }
}

// Only the release of the left button counts; acting on the press as well would ask for the window
// twice in one click.
void handle_tray_icon_event(Desktop& desktop, AppState& state, const PointerEvent& event) {
  if (event.kind == PointerEvent::Kind::kClick && event.button == PointerEvent::Button::kLeft &&
      event.state == PointerEvent::State::kUp) {
    (void)show_main_window(desktop, state);
  }
}

}  // namespace orvalis
