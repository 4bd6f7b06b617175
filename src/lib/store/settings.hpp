// The user's preferences: the Settings record, the user's own stored
// choices, their JSON form and the service path rule.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "orvalis/build_config.hpp"

namespace orvalis {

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

// What the user chose himself, as the settings file holds it: a field he
// never set is absent, so that a recommended value or the host default
// still applies to it.
struct StoredChoices {
#define ORVALIS_FIELD(type, name, value) std::optional<type> name;
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD

  bool operator==(const StoredChoices&) const = default;
};

// Each absent choice given its host default.
Settings with_defaults(const StoredChoices& choices);
// Every field of the record, as a choice of his.
StoredChoices as_choices(const Settings& settings);

// The JSON form, members in declaration order.
nlohmann::ordered_json settings_to_json(const Settings& settings);

// Decoding: an object whose absent members take the host defaults; any member
// of another JSON type (null included), or a non-object, is undecodable.
// Members of other names are ignored; no range or format is checked.
std::optional<Settings> settings_from_json(const nlohmann::json& value);
std::optional<Settings> settings_from_json(const nlohmann::ordered_json& value);
// The same rules, absent members kept absent.
std::optional<StoredChoices> choices_from_json(const nlohmann::json& value);
// The present members only.
nlohmann::json choices_to_json(const StoredChoices& choices);

// The service path rule: 1 to 128 bytes, a leading "/", then only ASCII
// letters, digits, "-", "_" and "/". Anything else becomes "/grade".
std::string sanitize_path(std::string_view path);

}  // namespace orvalis
