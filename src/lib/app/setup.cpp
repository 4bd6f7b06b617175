#include "lib/app/setup.hpp"

#include <algorithm>

#include "lib/app/actions.hpp"
#include "lib/app/alarm_sound.hpp"
#include "lib/app/apply_settings.hpp"
#include "lib/app/close_to_tray.hpp"
#include "lib/app/main_window.hpp"
#include "lib/app/tray.hpp"
#include "lib/core/config.hpp"
#include "lib/core/startup_marks.hpp"
#include "lib/store/settings.hpp"

namespace orvalis {

bool has_minimized_flag(std::span<const std::string> args) {
  return std::ranges::find(args, kMinimizedFlag) != args.end();
}

Result run_setup(Services& services, std::span<const std::string> args,
                 const std::function<void()>& start_watchdog) {
  // 1. The record in force: the policies over the stored record; loading
  // always yields one.
  const Settings settings = current_settings(services.settings, services.state);

  // 2. What the handlers need to know of it.
  remember_settings(services.state, settings);

  // 3. The main window, on the loader page.
  auto created = open_window(services, main_window_spec(services.desktop, services.state));
  if (!created) return std::unexpected(created.error());
  const auto main = *created;
  startup_mark("main window made");

  // 4. Its URL right after creation is the local base URL.
  if (const auto url = main->url()) {
    if (auto parsed = Url::parse(*url)) services.state.set_local_base_url(std::move(*parsed));
  }

  // 5. The stored zoom, before any service page is shown, and its sound
  // as the alarm switch and the quiet hours say now.
  apply_to_main_window(services.desktop, settings, local_minute_of_day());

  // 6. Notifications from the service without a prompt.
  main->grant_notifications(std::string(config::kServiceOrigin));

  // 7. The application menu, on every window without one of its own.
  if (auto installed = services.desktop.install_menu(application_menu()); !installed) {
    return installed;
  }

  // 8. Its one listener, for every window's menu bar.
  services.desktop.add_menu_listener(
      [&services](std::string_view id) { handle_menu_event(services, id); });

  // 9. The tray, its two check items kept in the shared state.
  if (auto tray = install_tray(services, settings, default_tray_icon()); !tray) return tray;
  // Switches of locked fields cannot be chosen.
  if (*services.state.policies() != Policies{}) show_switch_locks(services.state);
  startup_mark("tray made");

  // 10. Start with the system as the record says (a fixed value brings the
  // registration in line at every start).
  if (settings.iniciar_com_windows) {
    services.desktop.autostart().enable();
  } else {
    services.desktop.autostart().disable();
  }

  // 11. Started hidden in the tray: the loader keeps loading and moves on
  // to the service behind it; the tray, a later launch or a page-opening
  // action brings the window back.
  if (has_minimized_flag(args)) start_in_tray(services);

  // 12. The connection watchdog.
  start_watchdog();
  return {};
}

}  // namespace orvalis
