#include "lib/app/page_commands.hpp"

#include <utility>

#include "base/log.hpp"
#include "lib/app/apply_settings.hpp"
#include "lib/app/main_window.hpp"
#include "lib/app/support.hpp"
#include "lib/core/config.hpp"
#include "lib/core/startup_marks.hpp"
#include "lib/core/url.hpp"
#include "lib/net/link_policy.hpp"
#include "lib/store/settings.hpp"

namespace orvalis {

void PageCommands::check_ahead(std::chrono::milliseconds fresh) {
  auto answer = std::make_shared<std::promise<bool>>();
  early_ = std::make_shared<EarlyCheck>(EarlyCheck{answer->get_future().share(), {}, fresh});
  startup_mark("probe sent");
  pool_.submit([this, answer, early = early_] {
    const bool answered = probe_();
    startup_mark("probe answered");
    early->answered = std::chrono::steady_clock::now();
    answer->set_value(answered);
  });
}

void PageCommands::dispatch(std::string_view command, const nlohmann::json& args, Reply reply) {
  const auto member = [&args](const char* name) -> const nlohmann::json* {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
  };

  const auto policies = services_.state.policies();
  if (command == "get_settings") {
    reply(settings_to_json(current_settings(services_.settings, services_.state)));
  } else if (command == "get_policies") {
    // What the settings page shows locked: the fixed fields with their
    // values, and whether it may change anything at all.
    reply(nlohmann::ordered_json{{"fixos", policies->fixed_settings()},
                                 {"permitir_configuracoes", policies->settings_allowed()}});
  } else if ((command == "apply_settings" || command == "clear_session") &&
             !policies->settings_allowed()) {
    reply(std::unexpected(std::string(kSettingsLocked)));
  } else if (command == "apply_settings") {
    const auto* value = member("settings");
    if (!value) return reply(std::unexpected(bad_argument("settings", command, "ausente")));
    auto settings = settings_from_json(*value);
    if (!settings) {
      return reply(std::unexpected(bad_argument("settings", command, "registro inválido")));
    }
    const auto kept = apply_settings(services_.desktop, services_.settings, services_.state,
                                     std::move(*settings));
    if (kept.empty()) return reply(nullptr);
    reply(nlohmann::ordered_json{{"mantidos", kept}});
  } else if (command == "open_external") {
    const auto* value = member("url");
    if (!value) return reply(std::unexpected(bad_argument("url", command, "ausente")));
    if (!value->is_string()) {
      return reply(std::unexpected(bad_argument("url", command, "deve ser um texto")));
    }
    const auto url = Url::parse(value->get<std::string>());
    if (!url) return reply(std::unexpected(std::string("url inválida")));
    if (!is_external_allowed(*url))
      return reply(std::unexpected(std::string("link não permitido")));
    if (auto opened = services_.desktop.open_url(url->href()); !opened) {
      return reply(std::unexpected(opened.error()));
    }
    reply(nullptr);
  } else if (command == "get_support_info") {
    reply(support_to_json(gather_support_info(services_)));
  } else if (command == "copy_support_info") {
    const auto copied =
        services_.desktop.set_clipboard_text(support_text(gather_support_info(services_)));
    if (!copied) return reply(std::unexpected(copied.error()));
    reply(nullptr);
  } else if (command == "open_log_folder") {
    const auto folder = log::folder();
    if (!folder) return reply(std::unexpected(std::string("pasta de registros desconhecida")));
    if (auto opened = services_.desktop.open_folder(*folder); !opened) {
      return reply(std::unexpected(opened.error()));
    }
    reply(nullptr);
  } else if (command == "check_connection") {
    pool_.submit([this, early = std::exchange(early_, nullptr), reply = std::move(reply)] {
      if (early) early->answer.wait();
      const bool fresh =
          early && std::chrono::steady_clock::now() - early->answered <= early->fresh;
      const bool answered = fresh ? early->answer.get() : probe_();
      services_.desktop.post_to_ui([reply, answered] {
        startup_mark("check answered to the loader");
        reply(answered);
      });
    });
  } else if (command == "clear_session") {
    // Queued to the UI thread, after this call has returned. The main window
    // moves to the sign-in page only once the clearing has ended, so that
    // the old session's cookie never reaches it.
    services_.desktop.post_to_ui([&desktop = services_.desktop, reply = std::move(reply)] {
      const auto main = desktop.find_window(kMainWindow);
      if (!main) return reply(nullptr);
      auto cleared = main->clear_browsing_data([&desktop, reply] {
        if (const auto window = desktop.find_window(kMainWindow)) {
          window->navigate(std::string(config::kServiceOrigin) + "/login");
        }
        reply(nullptr);
      });
      if (!cleared) reply(std::unexpected(cleared.error()));
    });
  } else {
    reply(std::unexpected(command_not_found(command)));
  }
}

}  // namespace orvalis
