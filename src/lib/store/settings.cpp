/*
 * Maps the Settings record to JSON and back by expanding one field list, ORVALIS_SETTINGS_FIELDS,
 * once for decoding and once for encoding. The same list declares the struct's members, so a field
 * added there reaches both directions under one name. Loading and saving go through the store's
 * "config" member, and a record that fails to decode loads as all defaults.
 */
#include "lib/store/settings.hpp"

#include <type_traits>

#include "lib/store/settings_store.hpp"

namespace orvalis {

namespace {

constexpr std::string_view kDefaultPage = "/grade";
constexpr std::size_t kMaxPathBytes = 128;

template <typename Json>
std::optional<Settings> decode(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Settings settings;
  bool ok = true;
  const auto read = [&]<typename T>(const char* name, T& field) {
    const auto it = value.find(name);
    if (it == value.end()) return;
    // The check follows the C++ type of the field: bool needs a JSON boolean, std::string a
    // string, and any other type a number, so zoom accepts 1 as well as 1.5.
    const bool fits = std::is_same_v<T, bool>          ? it->is_boolean()
                      : std::is_same_v<T, std::string> ? it->is_string()
                                                       : it->is_number();
    if (fits) {
      field = it->template get<T>();
    } else {
      ok = false;
    }
  };
// #name turns the member's own name into the JSON key, so the two cannot drift apart.
#define ORVALIS_FIELD(type, name, value) read(#name, settings.name);
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  if (!ok) return std::nullopt;
  return settings;
}

}  // namespace

nlohmann::ordered_json settings_to_json(const Settings& settings) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
#define ORVALIS_FIELD(type, name, value) json[#name] = settings.name;
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  return json;
}

std::optional<Settings> settings_from_json(const nlohmann::json& value) { return decode(value); }
std::optional<Settings> settings_from_json(const nlohmann::ordered_json& value) {
  return decode(value);
}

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

void save_settings(SettingsStore& store, const Settings& settings) {
  if (!store.available()) return;
  // Replaces only "config"; the store's other members are kept and written out again with it.
  store.set("config", nlohmann::json(settings_to_json(settings)));
  store.write();
}

}  // namespace orvalis
