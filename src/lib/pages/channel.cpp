/*
 * Builds the script that gives a page its invoke, and answers the calls that script posts. A call
 * arrives as a path holding the command name and a JSON body; it is checked, parsed and handed to
 * the dispatcher, whose answer becomes the response. The two halves share a contract: a 2xx status
 * carries JSON that the script parses, another status carries plain text that it throws. No state
 * is kept here between calls.
 */
#include "lib/pages/channel.hpp"

#include "lib/core/config.hpp"
#include "lib/core/url.hpp"

namespace orvalis {

std::string channel_script() {
  // dump() yields a quoted, escaped string literal, so these three are joined into the script as
  // they are, with no quotes added around them.
  const auto global = nlohmann::json(std::string(config::kIpcGlobal)).dump();
  const auto channel = nlohmann::json(std::string(config::kChannelBase)).dump();
  const auto loader = nlohmann::json(std::string(config::kLoaderUrl)).dump();
  return "(function () {\n"
         "  var channel = " +
         channel +
         ";\n"
         "  function call(cmd, args) {\n"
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
         // The loader's first two calls (the check and the settings it
         // reads the start page from) are made as its document starts, so
         // that their answers are in when its script runs instead of after
         // the page's first layout; each is taken by the first call of its
         // command without arguments.
         "  var early = {};\n"
         "  if (location.origin + location.pathname === " +
         loader +
         ") {\n"
         "    [\"check_connection\", \"get_settings\"].forEach(function (cmd) {\n"
         "      early[cmd] = call(cmd, {});\n"
         "      early[cmd].catch(function () {});\n"
         "    });\n"
         "  }\n"
         "  function invoke(cmd, args, options) {\n"
         "    var made = Object.prototype.hasOwnProperty.call(early, cmd) ? early[cmd] : null;\n"
         "    if (made && (args === undefined || (args && typeof args === \"object\" &&\n"
         "                 Object.keys(args).length === 0))) {\n"
         "      delete early[cmd];\n"
         "      return made;\n"
         "    }\n"
         "    return call(cmd, args);\n"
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
  if (path.starts_with('/')) path.remove_prefix(1);
  return percent_decode(path);
}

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

void handle_channel_request(const CommandDispatch& dispatch, const ChannelRequest& request,
                            std::function<void(ChannelResponse)> respond) {
  // Decoded ahead of the checks because the 403 and 413 texts name the command.
  const auto command = command_name(request.path);
  if (request.origin != config::kPrivateOrigin) {
    return respond(text(403, command_not_allowed(command)));
  }
  // The script's fetch sets no headers, so its string body goes out as text/plain, which needs no
  // CORS preflight. A JSON content type there would bring an OPTIONS request first, and that is
  // answered 405 here.
  if (request.method != "POST") return respond(text(405, "use POST"));
  // The flag is tested too because a cut body may itself fit the limit. Exactly 1048576 bytes
  // still pass.
  if (request.body_too_large || request.body.size() > kMaxChannelBody) {
    return respond(text(413, bad_argument("args", command, "grande demais")));
  }
  auto args = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  // An empty or malformed body counts as a call without arguments; valid JSON that is not an
  // object, such as 5, goes on unchanged.
  if (args.is_discarded()) args = nlohmann::json::object();
  // The name and the arguments are locals of this call, so a dispatcher that answers later must
  // copy what it still needs. The callback owns respond and may outlive this function.
  dispatch(command, args, [respond = std::move(respond)](CommandAnswer answer) {
    if (answer) {
      // Invalid UTF-8 in a result becomes U+FFFD; the default handler would throw.
      respond(
          response(200, "application/json",
                   answer->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
    } else {
      respond(text(400, answer.error()));
    }
  });
}

std::string command_not_found(std::string_view command) {
  return "comando `" + std::string(command) + "` não encontrado";
}

std::string command_not_allowed(std::string_view command) {
  return "comando `" + std::string(command) + "` não permitido para esta página";
}

std::string bad_argument(std::string_view argument, std::string_view command,
                         std::string_view reason) {
  return "argumento `" + std::string(argument) + "` inválido para o comando `" +
         std::string(command) + "`: " + std::string(reason);
}

}  // namespace orvalis
