// Where the administrators' policies come from: the documents a backend
// reads (the JSON files of a folder on Linux, the values of the policy keys
// on Windows), before any of their values is checked.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvalis {

enum class PolicyScope { kMachine, kUser };
enum class PolicyLevel { kFixed, kRecommended };

// One place that holds policies: one JSON file, or one registry key's values.
struct PolicyDocument {
  PolicyScope scope = PolicyScope::kMachine;
  PolicyLevel level = PolicyLevel::kFixed;
  // The file or the key, as the log and the support page name it.
  std::string origin;
  // Values as the registry holds them: REG_DWORD as a number, REG_SZ as a
  // string, any other type as null. Otherwise JSON values as written.
  bool registry = false;
  nlohmann::json values = nlohmann::json::object();
  // Why the document could not be read (not JSON, not an object); empty when
  // it was.
  std::string error = {};

  bool operator==(const PolicyDocument&) const = default;
};

using PolicyDocuments = std::vector<PolicyDocument>;

}  // namespace orvalis
