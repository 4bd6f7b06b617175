#include "lib/desktop/activation.hpp"

#include <nlohmann/json.hpp>

namespace orvalis {

std::string encode_activation(const Activation& activation) {
  nlohmann::json record{{"cwd", activation.cwd}, {"args", activation.args}};
  if (!activation.token.empty()) record["token"] = activation.token;
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Activation> decode_activation(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto cwd = json.find("cwd");
  const auto args = json.find("args");
  if (cwd == json.end() || !cwd->is_string() || args == json.end() || !args->is_array()) {
    return std::nullopt;
  }
  Activation activation{cwd->get<std::string>(), {}};
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    activation.args.push_back(arg.get<std::string>());
  }
  // A record without a token, or with one that is not text, still brings
  // the window forward; the token is only the launcher's leave to focus it.
  if (const auto token = json.find("token"); token != json.end() && token->is_string()) {
    activation.token = token->get<std::string>();
  }
  return activation;
}

}  // namespace orvalis
