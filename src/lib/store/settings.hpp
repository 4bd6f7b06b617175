// The user's preferences: the Settings record, its JSON form, the service
// path rule, and the two operations that read and write the stored record.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "orvalis/build_config.hpp"

namespace orvalis {

class SettingsStore;

// The fields, their names and their defaults come from settings_record.json
// beside this file, the one place that names them (the settings page takes
// its defaults from there too): iniciar_com_windows, minimizar_bandeja,
// bloquear_retorno and som_alarme (switches), silencio_inicio and
// silencio_fim (texts), pagina_inicial (a service path), zoom (a factor).
struct Settings {
#define ORVALIS_FIELD(type, name, value) type name = value;
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD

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
