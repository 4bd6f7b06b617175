#include "gtk/application.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gtk/desktop.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/window_state_keeper.hpp"
#include "lib/app_state.hpp"
#include "lib/bridge.hpp"
#include "lib/config.hpp"
#include "lib/connection.hpp"
#include "lib/probe.hpp"
#include "lib/settings_store.hpp"
#include "lib/shell.hpp"
#include "lib/worker_pool.hpp"
#include "linux/single_instance.hpp"
#include "linux/xdg_autostart.hpp"

namespace orvalis::gtk {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettingsFile = "settings.json";

int startup_failure(const std::string& error) {
  std::fprintf(stderr, "erro ao iniciar o Orvalis: %s\n", error.c_str());
  return 1;
}

fs::path executable_path() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : path;
}

Folders user_folders() {
  const std::string id(config::kAppIdentifier);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return {
      .app_config = fs::path(g_get_user_config_dir()) / id,
      .data = fs::path(g_get_user_data_dir()) / id,
      .cache = fs::path(g_get_user_cache_dir()) / id,
      .downloads = downloads ? fs::path(downloads) : fs::path(g_get_home_dir()) / "Downloads",
  };
}

void set_default_icon() {
  static const auto pixels = config::default_window_icon();
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      config::kIconSize, config::kIconSize,
                                                      config::kIconSize * 4, nullptr, nullptr));
  gtk_window_set_default_icon(icon.get());
}

// Everything the running client holds, for the life of the process.
struct Client {
  std::vector<std::string> args;
  linux_desktop::SingleInstance guard;
  SettingsStore settings;
  AppState state;
  WindowStateKeeper keeper;
  GObjectPtr<GtkApplication> app;
  std::unique_ptr<GtkDesktop> desktop;
  std::unique_ptr<Host> host;
  WorkerPool pool{2};
  std::unique_ptr<CommandBridge> bridge;
  bool set_up = false;
  int status = 0;
};

// A later launch connected: read what it hands over (and ignore it), then
// bring the main window forward. Reading is driven by the main loop, so a
// slow or silent peer never blocks it.
gboolean on_handover_readable(gint fd, GIOCondition condition, gpointer data) {
  auto* client = static_cast<Client*>(data);
  char buffer[4096];
  const auto n = (condition & G_IO_IN) ? ::read(fd, buffer, sizeof buffer) : 0;
  if (n > 0) return G_SOURCE_CONTINUE;
  ::close(fd);
  if (client->desktop) show_main_window(*client->desktop);
  return G_SOURCE_REMOVE;
}

gboolean on_handover(gint fd, GIOCondition, gpointer data) {
  const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection >= 0) {
    g_unix_fd_add(connection, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  on_handover_readable, data);
  }
  return G_SOURCE_CONTINUE;
}

gboolean on_quit_signal(gpointer data) {
  g_application_quit(G_APPLICATION(static_cast<Client*>(data)->app.get()));
  return G_SOURCE_CONTINUE;
}

void on_activate(GtkApplication*, gpointer data) {
  auto* client = static_cast<Client*>(data);
  if (client->set_up) return;
  client->set_up = true;
  set_default_icon();
  if (auto result = run_setup(*client->host, client->args); !result) {
    std::fprintf(stderr, "Orvalis: %s\n", result.error().c_str());
    std::_Exit(1);
  }
}

void on_shutdown(GApplication*, gpointer data) {
  auto* client = static_cast<Client*>(data);
  client->keeper.save();
  (void)client->settings.write();
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);

  // 1. The single-instance guard decides before anything else is set up.
  const std::string id(config::kAppIdentifier);
  auto guard = linux_desktop::SingleInstance::acquire(g_get_user_runtime_dir(), id);
  if (!guard) return startup_failure(guard.error());
  if (!guard->primary()) {
    std::error_code error;
    const auto cwd = fs::current_path(error);
    (void)guard->hand_over({cwd.string(), args});
    return 0;
  }

  // 2-6. The other services, the shared state and the handlers.
  auto folders = user_folders();
  std::unique_ptr<Client> client(new Client{
      .args = std::move(args),
      .guard = std::move(*guard),
      .settings = SettingsStore(folders.app_config / kSettingsFile),
      .state = {},
      .keeper = WindowStateKeeper(folders.app_config / kWindowStateFile),
      .app = nullptr,
      .desktop = nullptr,
      .host = nullptr,
      .bridge = nullptr,
  });
  if (!gtk_init_check(&argc, &argv)) return startup_failure("não foi possível abrir o display");

  client->app.reset(gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE));
  client->desktop = std::make_unique<GtkDesktop>(
      client->app.get(), folders, client->keeper,
      std::make_unique<linux_desktop::XdgAutostart>(fs::path(g_get_user_config_dir()) / "autostart",
                                                    executable_path()));
  client->host = std::make_unique<Host>(Host{
      .desktop = *client->desktop,
      .settings = client->settings,
      .state = client->state,
      .start_watchdog =
          [desktop = client->desktop.get(), state = &client->state] {
            try {
              std::thread([hooks = watchdog_hooks(*desktop, *state)] {
                Watchdog(hooks).run();
              }).detach();
            } catch (const std::system_error&) {
              std::abort();  // no watchdog, no client
            }
          },
  });
  client->bridge =
      std::make_unique<CommandBridge>(*client->host, client->pool, [] { return probe_service(); });
  client->desktop->set_channel_handler(
      [bridge = client->bridge.get()](const ChannelRequest& request,
                                      std::function<void(ChannelResponse)> respond) {
        handle_channel_request(*bridge, request, std::move(respond));
      });
  g_signal_connect(client->app.get(), "activate", G_CALLBACK(on_activate), client.get());
  g_signal_connect(client->app.get(), "shutdown", G_CALLBACK(on_shutdown), client.get());
  g_unix_fd_add(client->guard.listen_fd(), G_IO_IN, on_handover, client.get());
  // A session logout sends SIGTERM; both end the run in order.
  g_unix_signal_add(SIGTERM, on_quit_signal, client.get());
  g_unix_signal_add(SIGINT, on_quit_signal, client.get());

  // The arguments are ours; GApplication sees none.
  char* name = argv[0];
  const int status = g_application_run(G_APPLICATION(client->app.get()), 1, &name);
  // Settings and window state were written at shutdown. The watchdog and
  // the worker threads may still be inside a probe that uses the client,
  // libcurl and the TLS library, so the process ends here without running
  // global destructors and exit handlers under their feet (nor the
  // client's own).
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace orvalis::gtk
