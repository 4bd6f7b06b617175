#include "lib/app/actions.hpp"

#include <algorithm>
#include <atomic>

#include "lib/app/apply_settings.hpp"
#include "lib/app/main_window.hpp"
#include "lib/app/watchdog.hpp"
#include "lib/core/config.hpp"
#include "lib/core/url.hpp"
#include "lib/net/link_policy.hpp"
#include "lib/store/settings.hpp"

namespace orvalis {

void open_service_path(Desktop& desktop, AppState& state, std::string_view path) {
  const auto main = desktop.find_window(kMainWindow);
  if (!main) return;
  if (decide_return(state.lock_on_return(), main->snapshot().visible, state.return_locking()) !=
      ReturnStep::kShow) {
    (void)show_main_window(desktop, state);
    return;
  }
  // Concatenated, never resolved: "//x" stays a path of the service.
  const auto text = std::string(config::kServiceOrigin) + sanitize_path(path);
  if (const auto url = Url::parse(text)) (void)main->navigate(url->href());
  (void)main->show();
  (void)main->unminimize();
  (void)main->focus();
}

void toggle_fullscreen(Desktop& desktop) {
  const auto main = desktop.find_window(kMainWindow);
  if (!main) return;
  const bool fullscreen = main->is_fullscreen().value_or(false);
  (void)main->set_fullscreen(!fullscreen);
}

void set_zoom(Services& services, double factor) {
  factor = std::min(kMaxZoom, std::max(kMinZoom, factor));
  zoom_main_window(services.desktop, factor);
  services.state.set_zoom(factor);
  auto settings = load_settings(services.settings);
  settings.zoom = factor;
  save_settings(services.settings, settings);
}

void change_zoom(Services& services, double step) {
  set_zoom(services, services.state.zoom() + step);
}

namespace {
std::atomic<bool> user_quit{false};
}  // namespace

void exit_app(Desktop& desktop) {
  user_quit.store(true);
  desktop.request_exit();
}

bool quit_by_user() { return user_quit.load(); }

std::vector<Submenu> application_menu() {
  using Item = MenuItem;
  return {
      {"Aplicativo",
       {Item::command("reload", "Recarregar", "F5"), Item::command("home", "Voltar ao início"),
        Item::command("check", "Verificar conexão"),
        Item::command("settings", "Configurações", "CmdOrCtrl+,"), Item::separator(),
        Item::command("quit", "Sair", "CmdOrCtrl+Q")}},
      {"Visualização",
       {Item::command("fullscreen", "Tela cheia", "F11"),
        Item::command("zoom_reset", "Zoom padrão", "CmdOrCtrl+0"),
        Item::command("zoom_in", "Aumentar zoom", "CmdOrCtrl+Plus"),
        Item::command("zoom_out", "Diminuir zoom", "CmdOrCtrl+-"),
        Item::command("mosaico", "Abrir mosaico", "CmdOrCtrl+M")}},
      {"Ajuda",
       {Item::command("status", "Status do sistema"), Item::command("suporte", "Suporte"),
        Item::command("sobre", "Sobre o " + std::string(config::kProductName))}},
  };
}

void handle_menu_event(Services& services, std::string_view id) {
  auto& desktop = services.desktop;
  if (id == "reload") {
    if (const auto main = desktop.find_window(kMainWindow)) {
      (void)main->evaluate_script("window.location.reload()");
    }
  } else if (id == "home") {
    open_service_path(desktop, services.state, load_settings(services.settings).pagina_inicial);
  } else if (id == "check") {
    show_local_page(desktop, services.state, kLoaderPage);
  } else if (id == "settings") {
    open_settings_window(services);
  } else if (id == "quit") {
    exit_app(desktop);
  } else if (id == "fullscreen") {
    toggle_fullscreen(desktop);
  } else if (id == "zoom_reset") {
    set_zoom(services, 1.0);
  } else if (id == "zoom_in") {
    change_zoom(services, kZoomStep);
  } else if (id == "zoom_out") {
    change_zoom(services, -kZoomStep);
  } else if (id == "mosaico") {
    open_service_path(desktop, services.state, "/mosaico");
  } else if (id == "status") {
    open_service_path(desktop, services.state, "/saude");
  } else if (id == "suporte") {
    open_service_path(desktop, services.state, "/suporte");
  } else if (id == "sobre") {
    show_about(desktop);
  }
}

NavigationVerdict settings_navigation_hook(Desktop& desktop, const std::string& url) {
  const auto parsed = Url::parse(url);
  if (!parsed) return NavigationVerdict::kRefuse;
  switch (classify_url(*parsed)) {
    case UrlClass::kInternal:
      // The program's own pages, never the service's.
      if (parsed->hostname() == config::kServiceHost) return NavigationVerdict::kRefuse;
      return NavigationVerdict::kAllow;
    case UrlClass::kExternal:
      (void)desktop.open_url(parsed->href());
      return NavigationVerdict::kRefuse;
    case UrlClass::kRefused:
      return NavigationVerdict::kRefuse;
  }
  return NavigationVerdict::kRefuse;
}

WindowSpec settings_window_spec(Desktop& desktop) {
  WindowSpec spec;
  spec.label = std::string(kSettingsWindow);
  spec.url = std::string(config::kPrivateOrigin) + "/settings.html";
  spec.title = "Configurações — " + std::string(config::kProductName);
  spec.width = 560;
  spec.height = 660;
  spec.resizable = false;
  spec.centered = true;
  spec.visible = true;
  spec.navigation_hook = [&desktop](const std::string& url) {
    return settings_navigation_hook(desktop, url);
  };
  return spec;
}

void open_settings_window(Services& services) {
  if (const auto settings = services.desktop.find_window(kSettingsWindow)) {
    (void)settings->show();
    (void)settings->focus();
    return;
  }
  (void)open_window(services, settings_window_spec(services.desktop));
}

std::string about_text() {
  return std::string(config::kProductName) + "\nVersão " + std::string(config::kVersion) +
         "\n\nCliente desktop do sistema de monitoramento.\n"
         "Autenticação e dados permanecem no servidor.";
}

void show_about(Desktop& desktop) {
  desktop.show_message({.title = "Sobre o " + std::string(config::kProductName),
                        .text = about_text(),
                        .kind = MessageKind::kInformation});
}

}  // namespace orvalis
