/*
 * Turns policy documents into two maps of checked values, fixed and recommended, and combines them
 * with the user's stored choices. Documents come from the folder reader or another source, pass
 * through Policies::from, which drops and reports what it can't use, and are then read by name.
 * Values are checked once, on the way in, so the later typed reads rely on the JSON type being
 * right. The settings' fields come from one macro list, expanded here for the rules, the listing,
 * the merge and the save, so these stay in step.
 */
#include "lib/store/policies.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <type_traits>

#include "base/files.hpp"
#include "lib/store/settings_store.hpp"

namespace orvalis {

namespace {

// A policy file is a handful of values; anything larger is not one.
constexpr std::size_t kMaxPolicyFile = 256 * 1024;
// The zoom range that applying a record keeps to.
constexpr double kLowestZoom = 0.5;
constexpr double kHighestZoom = 2.0;

enum class Kind { kBoolean, kText, kPath, kZoom, kFile };

// With fixed_only set, the name is refused in a recommended document.
struct Rule {
  Kind kind;
  bool fixed_only = false;
};

// The C++ type decides, and the name matters only for text. A type other than bool or double falls
// into the text branch, so a setting of a new type needs a branch here.
template <typename T>
constexpr Kind kind_of(std::string_view name) {
  if constexpr (std::is_same_v<T, bool>) {
    return Kind::kBoolean;
  } else if constexpr (std::is_same_v<T, double>) {
    return Kind::kZoom;
  } else {
    return name == "pagina_inicial" ? Kind::kPath : Kind::kText;
  }
}

// Nothing for an unknown name. The settings' own fields may come at either level; the four names
// after them count only as fixed.
std::optional<Rule> rule_of(std::string_view name) {
#define ORVALIS_FIELD(type, field, value) \
  if (name == #field) return Rule{kind_of<type>(#field)};
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  if (name == kAllowSettingsPolicy) return Rule{Kind::kBoolean, true};
  if (name == kExtraRootsPolicy) return Rule{Kind::kFile, true};
  if (name == kAutomaticUpdatesPolicy) return Rule{Kind::kBoolean, true};
  if (name == kUpdateAddressPolicy) return Rule{Kind::kText, true};
  return std::nullopt;
}

// The value in its field's JSON type, or nothing when the settings would not
// take it. The registry's forms: a boolean as the number 0 or 1, a zoom as a
// decimal text ("1.25").
std::optional<nlohmann::json> checked(Kind kind, const nlohmann::json& given, bool registry) {
  switch (kind) {
    case Kind::kBoolean:
      if (registry) {
        // The number 1 gives true and 0 gives false; 2, a negative number or the text "1" is
        // refused.
        if (given.is_number_unsigned() && given.get<std::uint64_t>() <= 1) {
          return nlohmann::json(given.get<std::uint64_t>() == 1);
        }
        return std::nullopt;
      }
      if (given.is_boolean()) return given;
      return std::nullopt;
    case Kind::kText:
      if (given.is_string()) return given;
      return std::nullopt;
    case Kind::kPath:
      // sanitize_path replaces a bad path instead of reporting it, so a path is good when it comes
      // back unchanged: "/a b" would come back as "/grade" and is refused.
      if (given.is_string() &&
          sanitize_path(given.get<std::string>()) == given.get<std::string>()) {
        return given;
      }
      return std::nullopt;
    case Kind::kZoom: {
      double zoom = 0;
      if (registry) {
        if (!given.is_string()) return std::nullopt;
        const auto& text = given.get_ref<const std::string&>();
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), zoom);
        // The whole text must be the number: "1.25" passes, while "1,25" stops at the comma and is
        // refused. from_chars ignores the locale, so the decimal sign is a point on every system.
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
      } else {
        if (!given.is_number()) return std::nullopt;
        zoom = given.get<double>();
      }
      // from_chars also reads "nan", which would slip past both range comparisons, hence the test
      // for a finite value. The bounds themselves, 0.5 and 2.0, are allowed.
      if (!std::isfinite(zoom) || zoom < kLowestZoom || zoom > kHighestZoom) return std::nullopt;
      return nlohmann::json(zoom);
    }
    case Kind::kFile:
      if (given.is_string() && std::filesystem::path(given.get<std::string>()).is_absolute()) {
        return given;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::string shown(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string source_words(const PolicyValue& value) {
  const std::string scope = value.scope == PolicyScope::kMachine ? "máquina" : "usuário";
  return scope + (value.level == PolicyLevel::kFixed ? " (fixa)" : " (recomendada)");
}

// A later value takes the place of an earlier one unless the earlier is the
// machine's and the later the user's.
void keep(std::map<std::string, PolicyValue, std::less<>>& values, const std::string& name,
          PolicyValue value) {
  const auto it = values.find(name);
  if (it == values.end()) {
    values.emplace(name, std::move(value));
  } else if (!(it->second.scope == PolicyScope::kMachine && value.scope == PolicyScope::kUser)) {
    // Within one scope the later document wins, and a machine value replaces a user value
    // whichever came first.
    it->second = std::move(value);
  }
}

}  // namespace

// The order of the documents matters, since keep() lets later values replace earlier ones. A bad
// document or entry costs only itself; the rest still counts.
Policies Policies::from(const PolicyDocuments& documents, const PolicyWarning& warn) {
  const auto say = [&warn](const std::string& line) {
    if (warn) warn(line);
  };
  Policies policies;
  for (const auto& document : documents) {
    if (!document.error.empty()) {
      say("política em " + document.origin + " ignorada: " + document.error);
      continue;
    }
    if (!document.values.is_object()) continue;
    const bool fixed = document.level == PolicyLevel::kFixed;
    for (const auto& [name, given] : document.values.items()) {
      const auto rule = rule_of(name);
      if (!rule) {
        say("política desconhecida " + name + " em " + document.origin + " ignorada");
        continue;
      }
      if (rule->fixed_only && !fixed) {
        say("política " + name + " em " + document.origin +
            " ignorada: vale só como política fixa");
        continue;
      }
      auto value = checked(rule->kind, given, document.registry);
      if (!value) {
        say("política " + name + " em " + document.origin + " ignorada: valor inválido " +
            shown(given));
        continue;
      }
      // The level picks the map and the scope is compared only inside it, so a user's fixed value
      // still outranks a machine's recommended one.
      keep(fixed ? policies.fixed_ : policies.recommended_, name,
           {std::move(*value), document.scope, document.level, document.origin});
    }
  }
  return policies;
}

// The pointer leads into the map: it is good only as long as this object lives and is not assigned
// to. Null means no such policy.
const PolicyValue* Policies::fixed(std::string_view name) const {
  const auto it = fixed_.find(name);
  return it == fixed_.end() ? nullptr : &it->second;
}

const PolicyValue* Policies::recommended(std::string_view name) const {
  const auto it = recommended_.find(name);
  return it == recommended_.end() ? nullptr : &it->second;
}

// Without the policy the settings are allowed. get<bool>() can't meet another type, as checked()
// let only booleans in.
bool Policies::settings_allowed() const {
  const auto* allowed = fixed(kAllowSettingsPolicy);
  return !allowed || allowed->value.get<bool>();
}

// Holds just the fields that a fixed policy sets, in the order of the field list; an empty object
// when there are none.
nlohmann::ordered_json Policies::fixed_settings() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
#define ORVALIS_FIELD(type, name, initial) \
  if (const auto* given = fixed(#name)) out[#name] = given->value;
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  return out;
}

std::optional<std::filesystem::path> Policies::extra_roots() const {
  const auto* roots = fixed(kExtraRootsPolicy);
  if (!roots) return std::nullopt;
  return std::filesystem::path(roots->value.get<std::string>());
}

bool Policies::automatic_updates() const {
  const auto* automatic = fixed(kAutomaticUpdatesPolicy);
  return !automatic || automatic->value.get<bool>();
}

std::optional<std::string> Policies::update_address() const {
  const auto* address = fixed(kUpdateAddressPolicy);
  if (!address) return std::nullopt;
  return address->value.get<std::string>();
}

// Fixed policies come first, then recommended ones, by name within each group. A name set at both
// levels is listed twice, even though the fixed value is the one that applies.
std::vector<PolicyInForce> policies_in_force(const Policies& policies) {
  std::vector<PolicyInForce> list;
  std::vector<std::string> names;
#define ORVALIS_FIELD(type, name, value) names.emplace_back(#name);
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  names.emplace_back(kAllowSettingsPolicy);
  names.emplace_back(kExtraRootsPolicy);
  names.emplace_back(kAutomaticUpdatesPolicy);
  names.emplace_back(kUpdateAddressPolicy);
  std::ranges::sort(names);
  for (const auto level : {PolicyLevel::kFixed, PolicyLevel::kRecommended}) {
    for (const auto& name : names) {
      const auto* value =
          level == PolicyLevel::kFixed ? policies.fixed(name) : policies.recommended(name);
      if (value) list.push_back({name, shown(value->value), source_words(*value), value->origin});
    }
  }
  return list;
}

// For each field the first of these wins: fixed policy, the user's stored choice, recommended
// policy, built-in default. With a zoom of 1.25 recommended, a stored 1.0 gives 1.0, and no stored
// choice gives 1.25.
Settings settings_in_force(const Policies& policies, SettingsStore& store) {
  const StoredChoices own = store.choices();
  Settings settings;
  const auto pick = [&]<typename T>(const char* name, T& field, const std::optional<T>& chosen) {
    if (const auto* given = policies.fixed(name)) {
      field = given->value.get<T>();
    } else if (chosen) {
      field = *chosen;
    } else if (const auto* recommended = policies.recommended(name)) {
      field = recommended->value.get<T>();
    }
  };
#define ORVALIS_FIELD(type, name, value) pick(#name, settings.name, own.name);
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  return settings;
}

bool save_user_settings(SettingsStore& store, const Policies& policies, const Settings& settings) {
  if (!store.available()) return false;
  const StoredChoices own = store.choices();
  StoredChoices next;
  const auto choose = [&]<typename T>(const char* name, std::optional<T>& field,
                                      const std::optional<T>& stored, const T& applied) {
    if (policies.locked(name)) {
      // The value on screen for a locked field is the policy's, not the user's, so the stored
      // choice is carried over untouched.
      field = stored;
      return;
    }
    const auto* recommended = policies.recommended(name);
    // A user who never chose and still has the recommended value gets no stored choice, so a later
    // change of the recommendation reaches them. With 1.25 recommended, applying 1.25 stores
    // nothing and applying 1.5 stores 1.5; a choice stored earlier is always written again.
    if (!stored && recommended && recommended->value == nlohmann::json(applied)) return;
    field = applied;
  };
#define ORVALIS_FIELD(type, name, value) choose(#name, next.name, own.name, settings.name);
  ORVALIS_SETTINGS_FIELDS(ORVALIS_FIELD)
#undef ORVALIS_FIELD
  return store.save_choices(next,
                            [&policies](std::string_view field) { return policies.locked(field); });
}

PolicyDocuments read_policy_folders(const std::filesystem::path& root) {
  PolicyDocuments documents;
  for (const auto level : {PolicyLevel::kFixed, PolicyLevel::kRecommended}) {
    const auto folder = root / (level == PolicyLevel::kFixed ? "managed" : "recommended");
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // A missing folder sets the error and yields no files. An error midway ends the walk but keeps
    // the files found so far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      // Kept apart from the loop's error, so that one file whose type can't be read doesn't end
      // the walk.
      std::error_code kind;
      if (it->path().extension() == ".json" && it->is_regular_file(kind)) {
        files.push_back(it->path());
      }
    }
    // Directory order is unspecified. Sorting fixes which file wins: a value in 20.json replaces
    // the same one in 10.json.
    std::ranges::sort(files);
    for (const auto& file : files) {
      PolicyDocument document{
          .scope = PolicyScope::kMachine, .level = level, .origin = file.string()};
      if (const auto text = read_file_bounded(file, kMaxPolicyFile); !text) {
        document.error = "arquivo ilegível";
      } else if (auto parsed = nlohmann::json::parse(*text, nullptr, false);
                 parsed.is_discarded()) {
        document.error = "não é JSON";
      } else if (!parsed.is_object()) {
        document.error = "não é um objeto JSON";
      } else {
        document.values = std::move(parsed);
      }
      // A file that failed is passed on too, with its error text, so that Policies::from can
      // report it.
      documents.push_back(std::move(document));
    }
  }
  return documents;
}

}  // namespace orvalis
