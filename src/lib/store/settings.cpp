/*
 * Converts the settings record to JSON and back and fills in the host defaults, expanding the one
 * field list in each conversion. Decoding first yields optional choices, which with_defaults can
 * then complete into a full record. The functions share no state, so they may be called in any
 * order.
 */
#include "lib/store/settings.hpp"

#include <type_traits>

namespace orvalis {

namespace {

constexpr std::string_view kDefaultPage = "/grade";
constexpr std::size_t kMaxPathBytes = 128;

template <typename Json>
std::optional<StoredChoices> decode(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  StoredChoices choices;
  bool ok = true;
  const auto read = [&]<typename T>(const char* name, std::optional<T>& field) {
    const auto it = value.find(name);
    if (it == value.end()) return;
    // The JSON type is tested first because get throws on a mismatch. A zoom written as 1 passes
    // as well as 1.25, since is_number takes integers and fractions alike.
    const bool fits = std::is_same_v<T, bool>          ? it->is_boolean()
                      : std::is_same_v<T, std::string> ? it->is_string()
                                                       : it->is_number();
    if (fits) {
      field = it->template get<T>();
    } else {
      // One misfit spoils the whole record: {"zoom": "1"} gives nothing, however good the other
      // members are.
      ok = false;
    }
  };
#define ORVALIS_FIELD(type, name, value) read(#name, choices.name);
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  if (!ok) return std::nullopt;
  return choices;
}

template <typename Json>
std::optional<Settings> decode_settings(const Json& value) {
  const auto choices = decode(value);
  if (!choices) return std::nullopt;
  return with_defaults(*choices);
}

}  // namespace

Settings with_defaults(const StoredChoices& choices) {
  Settings settings;
#define ORVALIS_FIELD(type, name, value) \
  if (choices.name) settings.name = *choices.name;
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  return settings;
}

// Even a value equal to the default becomes present, so once stored it outranks a recommendation.
StoredChoices as_choices(const Settings& settings) {
  StoredChoices choices;
#define ORVALIS_FIELD(type, name, value) choices.name = settings.name;
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  return choices;
}

nlohmann::ordered_json settings_to_json(const Settings& settings) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
#define ORVALIS_FIELD(type, name, value) json[#name] = settings.name;
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  return json;
}

std::optional<Settings> settings_from_json(const nlohmann::json& value) {
  return decode_settings(value);
}
std::optional<Settings> settings_from_json(const nlohmann::ordered_json& value) {
  return decode_settings(value);
}

std::optional<StoredChoices> choices_from_json(const nlohmann::json& value) {
  return decode(value);
}

nlohmann::json choices_to_json(const StoredChoices& choices) {
  nlohmann::json json = nlohmann::json::object();
#define ORVALIS_FIELD(type, name, value) \
  if (choices.name) json[#name] = *choices.name;
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  return json;
}

std::string sanitize_path(std::string_view path) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/';
  };
  // The empty test must come before front(), which is undefined on an empty view. A path of 128
  // bytes passes; 129 gives the default page.
  if (path.empty() || path.size() > kMaxPathBytes || path.front() != '/') {
    return std::string(kDefaultPage);
  }
  // Bytes of accented letters fall outside the ranges, so "/ação" becomes "/grade" as a whole,
  // with nothing stripped.
  for (char c : path) {
    if (!allowed(c)) return std::string(kDefaultPage);
  }
  return std::string(path);
}

}  // namespace orvalis
