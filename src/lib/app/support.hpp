// The support information: what an operator reads out or copies for the
// service's support, on one page of the client. Nothing on it is secret:
// no cookie, no password, no query string, no page content.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app/services.hpp"

namespace orvalis {

inline constexpr std::string_view kSupportWindow = "support";
inline constexpr std::string_view kSupportPage = "suporte.html";

// A policy in force: its name, its value as text, and where it came from.
struct PolicyLine {
  std::string name;
  std::string value;
  std::string source;
};

struct SupportInfo {
  struct Item {
    std::string label;
    std::string value;
  };
  std::vector<Item> items;  // version, platform, engine, service, checks, sandbox, log folder
  std::vector<PolicyLine> policies;
  std::vector<Item> settings;  // each field of the record in force, by its name
  std::vector<std::string> log_lines;
};

// The policies in force with their value and their source (the words and
// the file or key: "máquina (fixa), /etc/orvalis/policies/managed/a.json").
std::vector<PolicyLine> policies_in_force(Services& services);

// The policies as one line of the log: name=value (source), ...; "nenhuma".
std::string policies_text(const std::vector<PolicyLine>& policies);

// The log's first line of a run: version, platform, engine, sandbox and the
// policies in force.
std::string start_line(const RuntimeInfo& runtime, const std::vector<PolicyLine>& policies);

// Gathers it now, on the UI thread.
SupportInfo gather_support_info(Services& services);
nlohmann::json support_to_json(const SupportInfo& info);
// The whole page as plain text, as "Copiar" puts it on the clipboard.
std::string support_text(const SupportInfo& info);

}  // namespace orvalis
