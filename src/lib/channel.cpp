/*
 * Carries calls from the program's own pages to the host and the answers back. The script posts a
 * command's arguments; handle_channel_request checks origin, method and size in that order, parses
 * the body and hands it to dispatch, whose reply becomes a 200 or a 400. Short commands answer
 * within the call, while the connection check passes through the worker pool and the session
 * clearing through the UI queue, so those two must own what they still use later.
 */
#include "lib/channel.hpp"

#include <cctype>

#include "lib/apply_settings.hpp"
#include "lib/config.hpp"
#include "lib/link_policy.hpp"
#include "lib/settings.hpp"
#include "lib/url.hpp"

namespace orvalis {

std::string channel_script() {
  // dump() quotes and escapes both values, so they can be pasted into the script as string
  // literals.
  const auto global = nlohmann::json(std::string(config::kIpcGlobal)).dump();
  const auto channel = nlohmann::json(std::string(config::kChannelBase)).dump();
  return "(function () {\n"
         "  var channel = " +
         channel +
         ";\n"
         "  function invoke(cmd, args, options) {\n"
         "    return fetch(channel + encodeURIComponent(cmd), {\n"
         "      method: \"POST\",\n"
         "      body: JSON.stringify(args === undefined ? {} : args),\n"
         "    }).then(function (response) {\n"
         "      return response.text().then(function (text) {\n"
         "        if (response.ok) return JSON.parse(text);\n"
         "        throw text;\n"
         "      });\n"
         "    });\n"
         "  }\n"
         "  Object.defineProperty(window, " +
         global +
         ", {\n"
         "    value: Object.freeze({ invoke: invoke }),\n"
         "  });\n"
         "})();\n";
}

namespace {

// The command name is the path without its slash, percent-decoded.
std::string command_name(std::string_view path) {
  std::string command;
  const auto hex = [&](std::size_t k) {
    return k < path.size() && std::isxdigit(static_cast<unsigned char>(path[k]));
  };
  for (std::size_t i = path.starts_with('/') ? 1 : 0; i < path.size(); ++i) {
    // Only a complete escape is decoded: "%6F" gives "o", a trailing "%6" stays as written.
    // Testing both digits first also keeps std::stoi from throwing.
    if (path[i] == '%' && hex(i + 1) && hex(i + 2)) {
      command += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      command += path[i];
    }
  }
  return command;
}

// Errors carry the origin header too; without it a cross-origin fetch would fail and the page
// could not read the rejection text.
ChannelResponse response(int status, std::string content_type, std::string body) {
  return {status,
          {{"Content-Type", std::move(content_type)},
           {"Access-Control-Allow-Origin", std::string(config::kPrivateOrigin)},
           {"Cache-Control", "no-store"}},
          std::move(body)};
}

ChannelResponse text(int status, std::string body) {
  return response(status, "text/plain; charset=utf-8", std::move(body));
}

}  // namespace

void handle_channel_request(PageCommands& commands, const ChannelRequest& request,
                            std::function<void(ChannelResponse)> respond) {
  const auto command = command_name(request.path);
  if (request.origin != config::kPrivateOrigin) {
    return respond(text(403, PageCommands::not_allowed(command)));
  }
  if (request.method != "POST") return respond(text(405, "use POST"));
  if (request.body_too_large || request.body.size() > kMaxChannelBody) {
    return respond(text(413, PageCommands::bad_argument("args", command, "grande demais")));
  }
  auto args = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  // A body that is not JSON counts as an empty object: get_settings still runs, and a command that
  // needs an argument reports it as missing.
  if (args.is_discarded()) args = nlohmann::json::object();
  commands.dispatch(command, args, [respond = std::move(respond)](CommandAnswer answer) {
    if (answer) {
      // Ill-formed UTF-8 in the result is replaced, because dump() throws on it by default.
      respond(
          response(200, "application/json",
                   answer->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
    } else {
      respond(text(400, answer.error()));
    }
  });
}

std::string PageCommands::not_found(std::string_view command) {
  return "comando `" + std::string(command) + "` não encontrado";
}

std::string PageCommands::not_allowed(std::string_view command) {
  return "comando `" + std::string(command) + "` não permitido para esta página";
}

std::string PageCommands::bad_argument(std::string_view argument, std::string_view command,
                                       std::string_view reason) {
  return "argumento `" + std::string(argument) + "` inválido para o comando `" +
         std::string(command) + "`: " + std::string(reason);
}

// `command` and `args` belong to the caller and may be gone after the return, so the deferred
// branches capture neither.
void PageCommands::dispatch(std::string_view command, const nlohmann::json& args, Reply reply) {
  // Null means that the argument is missing or the body is no object; {"url": null} does yield a
  // value and fails the type test instead.
  const auto member = [&args](const char* name) -> const nlohmann::json* {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
  };

  if (command == "get_settings") {
    reply(settings_to_json(load_settings(services_.settings)));
  } else if (command == "apply_settings") {
    const auto* value = member("settings");
    if (!value) return reply(std::unexpected(bad_argument("settings", command, "ausente")));
    auto settings = settings_from_json(*value);
    if (!settings) {
      return reply(std::unexpected(bad_argument("settings", command, "registro inválido")));
    }
    apply_settings(services_.desktop, services_.settings, services_.state, std::move(*settings));
    // Sent as the text "null", since the page runs JSON.parse on every successful body and an
    // empty one would make it throw.
    reply(nullptr);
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
    // Opens the serialised form of the URL that was checked, not the page's raw text.
    if (auto opened = services_.desktop.open_url(url->href()); !opened) {
      return reply(std::unexpected(opened.error()));
    }
    reply(nullptr);
  } else if (command == "check_connection") {
    // The task reads probe_ and services_ through `this`, so this object must outlive the work
    // queued on the pool.
    pool_.submit([this, reply = std::move(reply)] {
      const bool answered = probe_();
      services_.desktop.post_to_ui([reply, answered] { reply(answered); });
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
          (void)window->navigate(std::string(config::kServiceOrigin) + "/login");
        }
        reply(nullptr);
      });
      // Replying exactly once relies on clear_browsing_data not running its callback after it has
      // returned an error.
      if (!cleared) reply(std::unexpected(cleared.error()));
    });
  } else {
    reply(std::unexpected(not_found(command)));
  }
}

}  // namespace orvalis
