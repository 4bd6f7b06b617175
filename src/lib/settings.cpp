/*
 * Converts a Settings record to JSON and back, and keeps it as the "config" member of a
 * SettingsStore. Loading runs that member through decode, where a single member of the wrong type
 * rejects the whole record, so the caller gets either a full decode or plain defaults. Saving goes
 * through settings_to_json, then a set in memory and a write to disk. The names in decode and
 * settings_to_json must match, or a saved value would be ignored at the next load.
 */
#include "lib/settings.hpp"

#include "lib/settings_store.hpp"

namespace orvalis {

namespace {

constexpr std::string_view kDefaultPage = "/grade";
constexpr std::size_t kMaxPathBytes = 128;

template <typename Json>
std::optional<Settings> decode(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // Starts from the defaults, so an absent member keeps its own: {"zoom": 2} gives zoom 2.0 and
  // defaults elsewhere, while {"zoom": "2"} clears ok and yields nothing.
  Settings settings;
  bool ok = true;
  auto read_bool = [&](const char* name, bool& field) {
    const auto it = value.find(name);
    if (it == value.end()) return;
    if (it->is_boolean()) {
      field = it->template get<bool>();
    } else {
      ok = false;
    }
  };
  auto read_text = [&](const char* name, std::string& field) {
    const auto it = value.find(name);
    if (it == value.end()) return;
    if (it->is_string()) {
      field = it->template get<std::string>();
    } else {
      ok = false;
    }
  };
  read_bool("iniciar_com_windows", settings.iniciar_com_windows);
  read_bool("minimizar_bandeja", settings.minimizar_bandeja);
  read_bool("bloquear_retorno", settings.bloquear_retorno);
  read_bool("som_alarme", settings.som_alarme);
  read_text("silencio_inicio", settings.silencio_inicio);
  read_text("silencio_fim", settings.silencio_fim);
  read_text("pagina_inicial", settings.pagina_inicial);
  if (const auto it = value.find("zoom"); it != value.end()) {
    if (it->is_number()) {
      settings.zoom = it->template get<double>();
    } else {
      ok = false;
    }
  }
  if (!ok) return std::nullopt;
  return settings;
}

}  // namespace

nlohmann::ordered_json settings_to_json(const Settings& settings) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["iniciar_com_windows"] = settings.iniciar_com_windows;
  json["minimizar_bandeja"] = settings.minimizar_bandeja;
  json["bloquear_retorno"] = settings.bloquear_retorno;
  json["som_alarme"] = settings.som_alarme;
  json["silencio_inicio"] = settings.silencio_inicio;
  json["silencio_fim"] = settings.silencio_fim;
  json["pagina_inicial"] = settings.pagina_inicial;
  json["zoom"] = settings.zoom;
  return json;
}

std::optional<Settings> settings_from_json(const nlohmann::json& value) { return decode(value); }
std::optional<Settings> settings_from_json(const nlohmann::ordered_json& value) {
  return decode(value);
}

// A bad path is replaced whole, not trimmed: "/a.b" becomes "/grade" because of the dot, not
// "/ab".
std::string sanitize_path(std::string_view path) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/';
  };
  if (path.empty() || path.size() > kMaxPathBytes || path.front() != '/') {
    return std::string(kDefaultPage);
  }
  for (char c : path) {
    if (!allowed(c)) return std::string(kDefaultPage);
  }
  return std::string(path);
}

Settings load_settings(SettingsStore& store) {
  const auto config = store.get("config");
  if (!config) return {};
  return settings_from_json(*config).value_or(Settings{});
}

// Without a file this returns before set, so the store's memory stays unchanged too. The store
// holds plain json, hence the conversion from ordered_json.
void save_settings(SettingsStore& store, const Settings& settings) {
  if (!store.available()) return;
  store.set("config", nlohmann::json(settings_to_json(settings)));
  store.write();
}

}  // namespace orvalis
