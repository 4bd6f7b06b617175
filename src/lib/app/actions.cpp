/*
 * Builds the application menu from constant tables and runs the commands behind it. The same rows
 * feed application_menu, which turns them into items, and handle_menu_event, which finds a chosen
 * item's row by identifier and calls its function. The rows lead to small actions that find the
 * main window afresh, change the stored settings and the run's state, or ask the desktop to exit.
 * The only state kept here is a flag that records a quit requested through exit_app.
 */
#include "lib/app/actions.hpp"

#include <algorithm>
#include <atomic>
#include <span>
#include <utility>

#include "lib/app/apply_settings.hpp"
#include "lib/app/local_windows.hpp"
#include "lib/app/main_window.hpp"
#include "lib/app/watchdog.hpp"
#include "lib/core/config.hpp"
#include "lib/core/url.hpp"
#include "lib/store/settings.hpp"

namespace orvalis {

void open_service_path(Desktop& desktop, AppState& state, std::string_view path) {
  const auto main = find_main_window(desktop);
  if (!main) return;
  // Visibility is sampled before anything below shows the window, since the decision depends on
  // whether this is a return from hidden. Any step but kShow hands over to show_main_window, and
  // the requested path is dropped.
  if (decide_return(state.lock_on_return(), main->snapshot().visible, state.return_locking()) !=
      ReturnStep::kShow) {
    (void)show_main_window(desktop, state);
    return;
  }
  state.set_keep_hidden(false);  // the window comes forward with its page
  // Concatenated, never resolved: "//x" stays a path of the service.
  const auto text = std::string(config::kServiceOrigin) + sanitize_path(path);
  // An address that fails to parse skips only the navigation; the window still comes forward with
  // the page it has.
  if (const auto url = Url::parse(text)) main->navigate(url->href());
  main->show();
  main->unminimize();
  main->focus();
}

void toggle_fullscreen(Desktop& desktop) {
  const auto main = find_main_window(desktop);
  if (!main) return;
  // A failed query counts as not full screen, so the toggle then asks for full screen.
  const bool fullscreen = main->is_fullscreen().value_or(false);
  main->set_fullscreen(!fullscreen);
}

void set_zoom(Services& services, double factor) {
  // Clamping comes first so that the record, the run's state and the window all get the same
  // factor.
  factor = clamp_zoom(factor);
  // Starts from the current settings in full, so that saving the zoom carries the other fields
  // along unchanged.
  auto settings = current_settings(services.settings, services.state);
  settings.zoom = factor;
  (void)keep_user_record(services.settings, *services.state.policies(), std::move(settings));
  // A zoom that the policies lock changes the window for the run only.
  services.state.set_zoom(factor);
  zoom_main_window(services.desktop, factor);
}

// Steps from the run's zoom, not the stored one, so repeated steps add up even when the record
// keeps another value. At 2.0, a step of 0.1 asks for 2.1 and set_zoom brings it back to 2.0.
void change_zoom(Services& services, double step) {
  set_zoom(services, services.state.zoom() + step);
}

namespace {
std::atomic<bool> user_quit{false};
}  // namespace

void exit_app(Desktop& desktop) {
  // Set before the exit request, so whatever runs during the shutdown already sees it; nothing
  // here clears it again.
  user_quit.store(true);
  desktop.request_exit();
}

bool quit_by_user() { return user_quit.load(); }

namespace {

// One action of the application menu: its identifier, its label, its
// accelerator (empty: none) and what it does; a row without an action is a
// separator.
struct MenuAction {
  std::string_view id;
  std::string_view label;
  std::string_view accelerator;
  // A plain function pointer keeps the tables constexpr, so a row's lambda can't capture and must
  // reach everything through services.
  void (*run)(Services& services);
};

// Value-initialised: the views are empty and run is null, which is what marks a separator.
constexpr MenuAction kSeparator{};

void reload(Services& services) {
  if (const auto main = find_main_window(services.desktop)) {
    main->evaluate_script("window.location.reload()");
  }
}

void open_path(Services& services, std::string_view path) {
  open_service_path(services.desktop, services.state, path);
}

constexpr MenuAction kApplicationActions[] = {
    {"reload", "Recarregar", "F5", reload},
    {"home", "Voltar ao início", "",
     [](Services& s) { open_path(s, current_settings(s.settings, s.state).pagina_inicial); }},
    {"check", "Verificar conexão", "",
     [](Services& s) { show_local_page(s.desktop, s.state, kLoaderPage); }},
    {"settings", "Configurações", "CmdOrCtrl+,",
     [](Services& s) { open_local_window(s, kSettingsLocalWindow); }},
    kSeparator,
    {"quit", "Sair", "CmdOrCtrl+Q", [](Services& s) { exit_app(s.desktop); }},
};

constexpr MenuAction kViewActions[] = {
    {"fullscreen", "Tela cheia", "F11", [](Services& s) { toggle_fullscreen(s.desktop); }},
    {"zoom_reset", "Zoom padrão", "CmdOrCtrl+0", [](Services& s) { set_zoom(s, 1.0); }},
    {"zoom_in", "Aumentar zoom", "CmdOrCtrl+Plus", [](Services& s) { change_zoom(s, kZoomStep); }},
    {"zoom_out", "Diminuir zoom", "CmdOrCtrl+-", [](Services& s) { change_zoom(s, -kZoomStep); }},
    {"mosaico", "Abrir mosaico", "CmdOrCtrl+M", [](Services& s) { open_path(s, "/mosaico"); }},
};

// The product name is a macro here because it's joined to the literal at compile time; a string
// built at run time could not back this view.
constexpr MenuAction kHelpActions[] = {
    {"status", "Status do sistema", "", [](Services& s) { open_path(s, "/saude"); }},
    {"suporte", "Suporte", "", [](Services& s) { open_path(s, "/suporte"); }},
    {"info_suporte", "Informações de suporte", "",
     [](Services& s) { open_local_window(s, kSupportLocalWindow); }},
    {"sobre", "Sobre o " ORVALIS_PRODUCT_NAME, "", [](Services& s) { show_about(s.desktop); }},
};

// The application menu, submenu by submenu: what it shows and what each of
// its items does, in one place.
constexpr std::pair<std::string_view, std::span<const MenuAction>> kApplicationMenu[] = {
    {"Aplicativo", kApplicationActions},
    {"Visualização", kViewActions},
    {"Ajuda", kHelpActions},
};

}  // namespace

std::vector<Submenu> application_menu() {
  std::vector<Submenu> menu;
  for (const auto& [label, actions] : kApplicationMenu) {
    // The reference stays valid through the inner loop, which grows only this submenu's items and
    // never the menu itself.
    auto& submenu = menu.emplace_back(Submenu{.label = std::string(label), .items = {}});
    for (const auto& action : actions) {
      submenu.items.push_back(action.run ? MenuItem::command(std::string(action.id),
                                                             std::string(action.label),
                                                             std::string(action.accelerator))
                                         : MenuItem::separator());
    }
  }
  return menu;
}

void handle_menu_event(Services& services, std::string_view id) {
  for (const auto& [label, actions] : kApplicationMenu) {
    for (const auto& action : actions) {
      // Submenu labels play no part in the match, so identifiers must be unique across all the
      // tables: the first match wins. Testing run first keeps an empty identifier from matching a
      // separator and calling a null pointer.
      if (action.run && action.id == id) {
        action.run(services);
        return;
      }
    }
  }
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
