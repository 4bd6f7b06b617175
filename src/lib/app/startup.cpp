#include "lib/app/startup.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files.hpp"
#include "base/log.hpp"
#include "lib/app/actions.hpp"
#include "lib/app/alarm_sound.hpp"
#include "lib/app/apply_settings.hpp"
#include "lib/app/close_to_tray.hpp"
#include "lib/app/keep_awake.hpp"
#include "lib/app/main_window.hpp"
#include "lib/app/page_commands.hpp"
#include "lib/app/permissions.hpp"
#include "lib/app/services.hpp"
#include "lib/app/setup.hpp"
#include "lib/app/support.hpp"
#include "lib/app/updates.hpp"
#include "lib/app/watchdog.hpp"
#include "lib/core/config.hpp"
#include "lib/core/startup_marks.hpp"
#include "lib/core/url.hpp"
#include "lib/net/probe.hpp"
#include "lib/update/release.hpp"
#include "lib/update/schedule.hpp"
#include "lib/update/updater.hpp"

namespace orvalis {

namespace {

constexpr const char* kSettingsFile = "settings.json";

// A policy value that is ignored, and why.
void warn_policy(const std::string& line) { log::write(line); }

int startup_failure(const std::string& error) {
  std::fprintf(stderr, "erro ao iniciar o Orvalis: %s\n", error.c_str());
  log::write_to_file("erro ao iniciar: " + error);
  log::close();
  return 1;
}

// Whether `url` is a page of the service.
bool on_service(std::string_view url) {
  const auto parsed = Url::parse(url);
  return parsed && parsed->has_host() && parsed->hostname() == config::kServiceHost;
}

// The watchdog's pause, cut short when the client ends.
class Pause {
 public:
  bool wait(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    return !woken_.wait_for(lock, pause, [this] { return stopped_; });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    woken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopped_ = false;
};

}  // namespace

ClientOptions product_options(Desktop& desktop) {
  // The lookups run on threads of their own and may outlive a check; the
  // desktop lives until the process ends.
  // Which route failed, and why, goes to the log.
  auto probe = std::make_shared<ServiceProbe>(
      service_target(), [&desktop](const std::string& url) { return desktop.proxy_for(url); },
      [](const std::string& line) { log::write(line); });
  return {
      .probe =
          [probe](const std::optional<std::filesystem::path>& extra_roots) {
            return (*probe)(extra_roots);
          },
      .end = [](int status) { end_process(status); },
  };
}

void end_process(int status) {
  log::close();
  std::fflush(nullptr);
  std::_Exit(status);
}

int run_client(Desktop& desktop, std::span<const std::string> args, const ClientOptions& options) {
  // 1. The single-instance guard decides before anything else is set up.
  auto guard = desktop.acquire_instance(config::kAppIdentifier);
  if (!guard) return startup_failure(guard.error());
  if (!(*guard)->primary()) {
    std::error_code error;
    const auto cwd = std::filesystem::current_path(error);
    (void)(*guard)->hand_over({cwd.string(), {args.begin(), args.end()}});
    return 0;
  }
  startup_mark("instance guard taken");

  // 2. The store, the shared state and the window-state keeper. The guard is
  // held, so no save of this user's files can be running: a temporary file
  // of theirs is what a killed save left behind.
  const auto folders = desktop.user_folders();
  // The log, before anything that writes to it. A log that cannot be
  // written still lets the client run.
  (void)log::open({.folder = folders.logs});
  if (folders.app) {
    (void)remove_leftover_temporaries(*folders.app / kSettingsFile);
    (void)remove_leftover_temporaries(*folders.app / kWindowStateFile);
  }
  SettingsStore settings(folders.app ? std::optional(*folders.app / kSettingsFile) : std::nullopt);
  AppState state;
  WindowStateKeeper windows(folders.app ? std::optional(*folders.app / kWindowStateFile)
                                        : std::nullopt);
  Services services{desktop, settings, state, windows};
  // The administrators' policies, before anything reads the record.
  state.set_policies(Policies::from(desktop.read_policies(), warn_policy));
  startup_mark("files read");
  // A setup made ready by an earlier run that did not end by the user's
  // hand: installed now, before any window, and this start goes on in the
  // new version, which the setup starts with this start's arguments.
  const auto update_feed =
      update::choose_feed(update_policy(*state.policies()), update::this_release().feed,
                          update::this_release().key.has_value());
  if (options.updates) {
    if (!update_feed) {
      update::forget_update(options.updates->folder);
    } else if (install_ready_update(*options.updates, restart_arguments(args))) {
      log::close();
      return 0;
    }
  }

  // Every check's answer is recorded: its changes go to the log. The check
  // trusts the extra roots the policies name at the moment it runs.
  const auto probe = [&state, check = options.probe] {
    const ProbeOutcome outcome = check(state.policies()->extra_roots());
    state.connection().record(outcome);
    return outcome.ok;
  };

  // The updates wait for the service's first answer to the watchdog, which
  // asks only once set-up is done and a service page is shown: never while
  // the client starts. Made once the loop is ready, so that what they say
  // follows the log's start line.
  std::unique_ptr<Updates> updates;
  const auto start_updates = [&] {
    if (options.updates) {
      auto platform = *options.updates;
      if (!platform.fetch) {
        // The lookups may outlive a request; the desktop lives until the
        // process ends.
        platform.fetch = product_update_fetch(
            [&desktop](const std::string& url) { return desktop.proxy_for(url); },
            [&state] { return state.policies()->extra_roots(); });
      }
      updates = std::make_unique<Updates>(
          desktop, std::move(platform), update_feed,
          [&state](std::string status) { state.set_update_status(std::move(status)); });
    } else if (options.installed_for_the_machine) {
      log::write(
          "instalado para todos os usuários pelo pacote MSI: as atualizações vêm dos "
          "administradores");
      state.set_update_status("gerenciadas pelo administrador (instalação por máquina)");
    }
  };
  const std::function<bool()> watchdog_probe = [&probe, &updates] {
    const bool answered = probe();
    if (answered && updates) updates->service_answered();
    return answered;
  };

  // 3. The handlers: the page commands, every window's events (closing the
  // main window to the tray among them).
  PageCommands commands(services, probe);
  // The loader's first check, under way while the window and its web
  // process start.
  commands.check_ahead();
  desktop.set_channel_handler(
      [dispatch = commands.dispatcher()](const ChannelRequest& request,
                                         std::function<void(ChannelResponse)> respond) {
        handle_channel_request(dispatch, request, std::move(respond));
      });
  desktop.set_window_listener({
      .close_requested =
          [&services](WebWindow& window, CloseRequest& request) {
            handle_close_requested(services, window, request);
          },
      .changed =
          [&desktop, &windows](WebWindow& window) {
            // A page's own windows open where the page asks, each time.
            if (!is_popup_label(window.label())) windows.follow(window);
            follow_keep_awake(desktop, window);
          },
      .destroyed =
          [&desktop, &windows](WebWindow& window) {
            windows.forget(window);
            if (is_main_window(window.label())) desktop.set_keep_awake(false);
          },
      .page_lost =
          [&desktop, &state, limit = std::make_shared<RecoveryLimit>()](WebWindow& window) {
            recover_window(desktop, state, *limit, window.label(), RecoveryLimit::Clock::now());
          },
      .permission_requested =
          [permissions = std::make_shared<PermissionKeeper>(desktop)](
              WebWindow&, PermissionRequest request) { permissions->request(std::move(request)); },
      .page_committed =
          [&desktop, &state](WebWindow& window) {
            follow_keep_awake(desktop, window);
            if (!is_main_window(window.label())) return;
            if (const auto url = window.url(); url && on_service(*url)) {
              (void)state.connection().service_back();
            }
          },
      .load_failed =
          [&desktop, &state](WebWindow& window, std::string_view url) {
            return show_error_page(desktop, state, window.label(), url);
          },
  });

  // 4. The event loop: set-up when it is ready, the hand-over of a later
  // launch, both files written as it ends.
  Pause pause;
  std::thread watchdog;
  std::thread quiet_hours;
  const std::vector<std::string> arguments(args.begin(), args.end());
  const auto status = desktop.run({
      .ready =
          [&] {
            startup_mark("loop ready");
            log::write(start_line(desktop.runtime_info(), policies_in_force(services)));
            state.connection().started();
            start_updates();
            const auto start_watchdog = [&] {
              try {
                watchdog = std::thread(
                    [hooks = watchdog_hooks(desktop, state, watchdog_probe, [&pause](auto ms) {
                       return pause.wait(ms);
                     })] { Watchdog(hooks).run(); });
                // The quiet hours' clock: a look at them each turn of the
                // minute; the pause runs on the steady clock, and the time of
                // day is read afresh each time, so neither a changed clock
                // nor a suspend holds the look back by more than a minute.
                quiet_hours = std::thread([&desktop, &settings, &state, &pause] {
                  while (pause.wait(until_next_minute(std::chrono::system_clock::now()))) {
                    desktop.post_to_ui([&desktop, &settings, &state] {
                      check_quiet_hours(desktop, settings, state, local_minute_of_day());
                    });
                  }
                });
              } catch (const std::system_error&) {
                std::abort();  // no watchdog, no client
              }
            };
            if (auto result = run_setup(services, arguments, start_watchdog); !result) {
              log::write("erro ao preparar a janela: " + result.error());
              end_process(1);
            }
            // Policies that change while the client runs take effect within
            // moments.
            desktop.watch_policies([&services](const PolicyDocuments& documents) {
              auto policies = Policies::from(documents, warn_policy);
              if (policies == *services.state.policies()) return;
              follow_policies(services.desktop, services.settings, services.state,
                              std::move(policies));
              log::write("políticas mudaram; em vigor: " +
                         policies_text(policies_in_force(services)));
            });
            startup_mark("set-up done");
          },
      .activated =
          [&desktop, &state](const Activation&) {
            log::write(
                "outra execução do programa entregou o pedido; a janela principal vem à frente");
            (void)show_main_window(desktop, state);
          },
      .exiting =
          [&] {
            (void)windows.save(desktop);
            (void)settings.write();
          },
  });
  if (!status) return startup_failure(status.error());

  // 5. The orderly end; a setup ready is installed when the user ended the
  // client, and nothing starts after it.
  // (Not waited for: a request under way may take until its limit.)
  if (updates) updates->stop();
  if (options.updates && update_feed && quit_by_user()) {
    (void)install_ready_update(*options.updates, std::nullopt);
  }
  log::write("fim: código de saída " + std::to_string(*status));
  log::close();
  options.end(*status);
  pause.stop();
  if (watchdog.joinable()) watchdog.join();
  if (quiet_hours.joinable()) quiet_hours.join();
  desktop.set_channel_handler({});
  desktop.set_window_listener({});
  return *status;
}

}  // namespace orvalis
