// The administrators' policies: settings fixed for the user or recommended
// to him, whether the settings page may change anything, and extra roots for
// the connection check. Read from the documents a backend gives (see
// lib/desktop/policy_source.hpp), each value checked as the settings file's
// own; the record in force follows from them and the user's stored choice.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/desktop/policy_source.hpp"
#include "lib/store/settings.hpp"
#include "lib/store/settings_store.hpp"

namespace orvalis {

inline constexpr std::string_view kAllowSettingsPolicy = "permitir_configuracoes";
inline constexpr std::string_view kExtraRootsPolicy = "raizes_adicionais";
inline constexpr std::string_view kAutomaticUpdatesPolicy = "atualizacao_automatica";
inline constexpr std::string_view kUpdateAddressPolicy = "endereco_atualizacao";

struct PolicyValue {
  nlohmann::json value;  // the JSON type of its field: boolean, string or number
  PolicyScope scope = PolicyScope::kMachine;
  PolicyLevel level = PolicyLevel::kFixed;
  std::string origin;

  bool operator==(const PolicyValue&) const = default;
};

// One line for each value that is ignored (a wrong type, a value the
// settings would not take, an unknown name, an unreadable document).
using PolicyWarning = std::function<void(const std::string& line)>;

class Policies {
 public:
  Policies() = default;
  // Fixed values: the machine's over the user's. Recommended values: the
  // same. Within one scope and level, a later document wins.
  static Policies from(const PolicyDocuments& documents, const PolicyWarning& warn = {});

  const PolicyValue* fixed(std::string_view name) const;
  const PolicyValue* recommended(std::string_view name) const;
  // False when the settings page is read-only.
  bool settings_allowed() const;
  // A field the user cannot change: fixed, or every field while the
  // settings may not be changed.
  bool locked(std::string_view field) const { return fixed(field) || !settings_allowed(); }
  // The settings fields that are fixed, with their values.
  nlohmann::ordered_json fixed_settings() const;
  // The PEM file whose roots the connection check trusts besides its own.
  std::optional<std::filesystem::path> extra_roots() const;
  // Whether the client looks for its own updates (by default it does).
  bool automatic_updates() const;
  // The feed the administrators name in place of the built-in one; its
  // form (an HTTPS address) is the updates' to judge.
  std::optional<std::string> update_address() const;

  bool operator==(const Policies&) const = default;

 private:
  std::map<std::string, PolicyValue, std::less<>> fixed_;
  std::map<std::string, PolicyValue, std::less<>> recommended_;
};

// A policy in force, for the log and the support page: its name, its value
// as text ("false", "\"/alarmes\"", "1.25"), where it comes from in words
// ("máquina (fixa)", "usuário (recomendada)") and the file or key.
struct PolicyInForce {
  std::string name;
  std::string value;
  std::string source;
  std::string origin;

  bool operator==(const PolicyInForce&) const = default;
};
// Fixed ones first, each group by name.
std::vector<PolicyInForce> policies_in_force(const Policies& policies);

// The record in force: for each field, its fixed value; else the user's own
// from the settings file; else the recommended one; else the host default.
Settings settings_in_force(const Policies& policies, SettingsStore& store);

// Stores what the user applied, as save_settings does, but for the fields
// he cannot change (their stored value stays as it was, absent included)
// and for a recommended value he has not made his own (left out, so that it
// keeps following the recommendation). False when the file was not written
// (the record in memory holds the change all the same).
bool save_user_settings(SettingsStore& store, const Policies& policies, const Settings& settings);

// The JSON files of `root`/managed (fixed) and `root`/recommended, each
// folder's "*.json" regular files in name order. A missing folder holds
// nothing; a file that is not a JSON object is a document with its error.
PolicyDocuments read_policy_folders(const std::filesystem::path& root);

}  // namespace orvalis
