/*
 * Answers the commands that the program's pages send: `dispatch` finds the name in a constant
 * table and hands the arguments and the reply to that row's handler. Handlers that finish at once
 * reply inside the call; the connection check moves to a worker and comes back to the UI thread to
 * reply, and clearing the session is queued on the UI thread. `check_ahead` leaves a probe under
 * way in `early_`, which the first connection check takes out. A failure reaches the page as an
 * unexpected value carrying its text.
 */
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

// `early_` is set before the job is queued, so a check dispatched right after this returns finds
// it even while the probe is still running.
void PageCommands::check_ahead(std::chrono::milliseconds fresh) {
  auto answer = std::make_shared<std::promise<bool>>();
  early_ = std::make_shared<EarlyCheck>(EarlyCheck{answer->get_future().share(), {}, fresh});
  startup_mark("probe sent");
  // The job holds its own pointer to the record, which therefore outlives `early_` being emptied
  // by the first check.
  pool_.submit([this, answer, early = early_] {
    const bool answered = probe_();
    startup_mark("probe answered");
    // Written before the promise is fulfilled: a reader that has waited on the answer can then
    // read the time without a lock.
    early->answered = std::chrono::steady_clock::now();
    answer->set_value(answered);
  });
}

namespace {

// Null for a missing key and also for arguments that are not an object, so both are reported as
// "ausente". A key whose value is JSON null is still found. The pointer goes into `args` and is
// valid only as long as it.
const nlohmann::json* member(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

// The commands, one row each: the name a page calls, whether the policies'
// read-only settings refuse it (before it reads its arguments), and what it
// does.
struct PageCommands::Table {
  // `run` takes the reply by reference so that a handler answering later can move it into its job.
  struct Command {
    std::string_view name;
    bool refused_when_locked;
    void (*run)(PageCommands& self, std::string_view command, const nlohmann::json& args,
                Reply& reply);
  };

  static void get_settings(PageCommands& self, std::string_view, const nlohmann::json&,
                           Reply& reply) {
    reply(settings_to_json(current_settings(self.services_.settings, self.services_.state)));
  }

  // What the settings page shows locked: the fixed fields with their
  // values, and whether it may change anything at all.
  static void get_policies(PageCommands& self, std::string_view, const nlohmann::json&,
                           Reply& reply) {
    // Fetched once, so both fields describe the same policies.
    const auto policies = self.services_.state.policies();
    reply(nlohmann::ordered_json{{"fixos", policies->fixed_settings()},
                                 {"permitir_configuracoes", policies->settings_allowed()}});
  }

  // Runs for `apply_settings`; a member of that name would hide the free function called below.
  static void apply(PageCommands& self, std::string_view command, const nlohmann::json& args,
                    Reply& reply) {
    const auto* value = member(args, "settings");
    if (!value) return reply(std::unexpected(bad_argument("settings", command, "ausente")));
    auto settings = settings_from_json(*value);
    if (!settings) {
      return reply(std::unexpected(bad_argument("settings", command, "registro inválido")));
    }
    auto& services = self.services_;
    const auto kept =
        apply_settings(services.desktop, services.settings, services.state, std::move(*settings));
    if (kept.empty()) return reply(nullptr);
    reply(nlohmann::ordered_json{{"mantidos", kept}});
  }

  static void open_external(PageCommands& self, std::string_view command,
                            const nlohmann::json& args, Reply& reply) {
    const auto* value = member(args, "url");
    if (!value) return reply(std::unexpected(bad_argument("url", command, "ausente")));
    // Checked first because `get<std::string>` throws on any other JSON type.
    if (!value->is_string()) {
      return reply(std::unexpected(bad_argument("url", command, "deve ser um texto")));
    }
    const auto url = Url::parse(value->get<std::string>());
    if (!url) return reply(std::unexpected(std::string("url inválida")));
    if (!is_external_allowed(*url))
      return reply(std::unexpected(std::string("link não permitido")));
    // Opens the parsed URL's own text, not the string the page sent, so what the link policy
    // judged is what the shell receives.
    if (auto opened = self.services_.desktop.shell().open_url(url->href()); !opened) {
      return reply(std::unexpected(opened.error()));
    }
    reply(nullptr);
  }

  static void get_support_info(PageCommands& self, std::string_view, const nlohmann::json&,
                               Reply& reply) {
    reply(support_to_json(gather_support_info(self.services_)));
  }

  static void copy_support_info(PageCommands& self, std::string_view, const nlohmann::json&,
                                Reply& reply) {
    // Gathered afresh, so the copied text can differ from what an earlier `get_support_info`
    // returned.
    const auto copied = self.services_.desktop.shell().set_clipboard_text(
        support_text(gather_support_info(self.services_)));
    if (!copied) return reply(std::unexpected(copied.error()));
    reply(nullptr);
  }

  static void open_log_folder(PageCommands& self, std::string_view, const nlohmann::json&,
                              Reply& reply) {
    const auto folder = log::folder();
    if (!folder) return reply(std::unexpected(std::string("pasta de registros desconhecida")));
    if (auto opened = self.services_.desktop.shell().open_folder(*folder); !opened) {
      return reply(std::unexpected(opened.error()));
    }
    reply(nullptr);
  }

  static void check_connection(PageCommands& self, std::string_view, const nlohmann::json&,
                               Reply& reply) {
    // The exchange runs here, on the UI thread, while the job is being built: `early_` needs no
    // lock, and a second check finds it null and probes for itself.
    self.pool_.submit(
        [&self, early = std::exchange(self.early_, nullptr), reply = std::move(reply)] {
          // Waiting comes before reading `answered`, which the other worker may still be about to
          // write.
          if (early) early->answer.wait();
          // Age counts from the answer, not from the sending. With the default 5 s, an answer that
          // came 4 s ago is used and one 6 s old leads to a new probe; one just waited for is
          // practically new.
          const bool fresh =
              early && std::chrono::steady_clock::now() - early->answered <= early->fresh;
          const bool answered = fresh ? early->answer.get() : self.probe_();
          self.services_.desktop.post_to_ui([reply, answered] {
            startup_mark("check answered to the loader");
            reply(answered);
          });
        });
  }

  // Queued to the UI thread, after this call has returned. The main window
  // moves to the sign-in page only once the clearing has ended, so that the
  // old session's cookie never reaches it.
  static void clear_session(PageCommands& self, std::string_view, const nlohmann::json&,
                            Reply& reply) {
    // Captures the desktop rather than `self`, so the queued work does not depend on these
    // commands still existing.
    self.services_.desktop.post_to_ui(
        [&desktop = self.services_.desktop, reply = std::move(reply)] {
          const auto main = find_main_window(desktop);
          // With no main window nothing is cleared, yet the page gets the same null as on success.
          if (!main) return reply(nullptr);
          auto cleared = main->clear_browsing_data([&desktop, reply] {
            // Looked up again, since the window may have gone while the clearing ran; the reply is
            // sent either way.
            if (const auto window = find_main_window(desktop)) {
              window->navigate(std::string(config::kServiceOrigin) + "/login");
            }
            reply(nullptr);
          });
          // The callback holds its own copy of the reply, so a single answer relies on it not
          // running when the clearing reports an error here.
          if (!cleared) reply(std::unexpected(cleared.error()));
        });
  }

  static constexpr Command kCommands[] = {
      {"get_settings", false, get_settings},
      {"get_policies", false, get_policies},
      {"apply_settings", true, apply},
      {"open_external", false, open_external},
      {"get_support_info", false, get_support_info},
      {"copy_support_info", false, copy_support_info},
      {"open_log_folder", false, open_log_folder},
      {"check_connection", false, check_connection},
      {"clear_session", true, clear_session},
  };
};

void PageCommands::dispatch(std::string_view command, const nlohmann::json& args, Reply reply) {
  for (const auto& row : Table::kCommands) {
    if (row.name != command) continue;
    // The policies are read at each call, so a change made while the client runs counts from the
    // next command on.
    if (row.refused_when_locked && !services_.state.policies()->settings_allowed()) {
      return reply(std::unexpected(std::string(kSettingsLocked)));
    }
    return row.run(*this, command, args, reply);
  }
  reply(std::unexpected(command_not_found(command)));
}

}  // namespace orvalis
