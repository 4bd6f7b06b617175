// The user's preferences: the Settings record, its JSON form, the service
// path rule, and the two operations that read and write the stored record.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

class SettingsStore;

struct Settings {
  bool iniciar_com_windows = false;
  bool minimizar_bandeja = true;
  bool bloquear_retorno = false;
  bool som_alarme = true;
  std::string silencio_inicio;
  std::string silencio_fim;
  std::string pagina_inicial = "/grade";
  double zoom = 1.0;

  bool operator==(const Settings&) const = default;
};

// The JSON form, members in declaration order.
nlohmann::ordered_json settings_to_json(const Settings& settings);

// Decoding: an object whose absent members take the host defaults; any member
// of another JSON type (null included), or a non-object, is undecodable.
// Members of other names are ignored; no range or format is checked.
std::optional<Settings> settings_from_json(const nlohmann::json& value);
std::optional<Settings> settings_from_json(const nlohmann::ordered_json& value);

// The service path rule: 1 to 128 bytes, a leading "/", then only ASCII
// letters, digits, "-", "_" and "/". Anything else becomes "/grade".
std::string sanitize_path(std::string_view path);

// Never fails: the host defaults on any problem.
Settings load_settings(SettingsStore& store);
// Never reports a failure; one save is one write of the file.
void save_settings(SettingsStore& store, const Settings& settings);

}  // namespace orvalis
