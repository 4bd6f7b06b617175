/*
 * Collects what the support page shows into one record and renders that record twice, as JSON for
 * the page and as plain text for the clipboard. gather_support_info does the reading, from the
 * desktop, the shared state, the settings store and the log; the two renderers take their rows
 * from the record as it stands. The same kind of policy line also feeds start_line, so the log and
 * the page name a policy's source in the same words.
 */
#include "lib/app/support.hpp"

#include "base/log.hpp"
#include "lib/app/apply_settings.hpp"
#include "lib/core/config.hpp"
#include "lib/store/policies.hpp"
#include "lib/store/settings.hpp"

namespace orvalis {

namespace {

// Feminine forms, since both callers speak of the "área isolada".
std::string on_off(bool on) { return on ? "ligada" : "desligada"; }

}  // namespace

std::string policies_text(const std::vector<PolicyLine>& policies) {
  if (policies.empty()) return "nenhuma";
  std::string text;
  for (const auto& policy : policies) {
    if (!text.empty()) text += ", ";
    text += policy.name + "=" + policy.value + " (" + policy.source + ")";
  }
  return text;
}

// The call inside takes the policies themselves, not the services, and so picks another overload;
// this one joins the source's words and its origin into a single text.
std::vector<PolicyLine> policies_in_force(Services& services) {
  std::vector<PolicyLine> lines;
  for (const auto& policy : policies_in_force(*services.state.policies())) {
    lines.push_back({policy.name, policy.value, policy.source + ", " + policy.origin});
  }
  return lines;
}

std::string start_line(const RuntimeInfo& runtime, const std::vector<PolicyLine>& policies) {
  return "início: " + std::string(config::kProductName) + " " + std::string(config::kVersion) +
         "; plataforma " + runtime.platform + "; motor " + runtime.engine +
         "; área isolada do conteúdo web " + on_off(runtime.sandboxed) +
         "; políticas em vigor: " + policies_text(policies);
}

SupportInfo gather_support_info(Services& services) {
  const auto runtime = services.desktop.runtime_info();
  // One copy serves both check rows, so the time of the last failure and its reason come from the
  // same reading.
  const auto checks = services.state.connection().snapshot();
  const auto folder = log::folder();
  SupportInfo info;
  info.items = {
      {"Versão", std::string(config::kVersion)},
      {"Plataforma", runtime.platform},
      {"Motor web", runtime.engine},
      {"Serviço", std::string(config::kServiceHost)},
      {"Última verificação com sucesso",
       checks.last_success ? local_time_text(*checks.last_success) : "nenhuma nesta execução"},
      {"Última falha", checks.last_failure
                           ? local_time_text(*checks.last_failure) + " (" + checks.last_reason + ")"
                           : "nenhuma nesta execução"},
      {"Área isolada do conteúdo web", on_off(runtime.sandboxed)},
      {"Pasta de registros", folder ? folder->string() : "indisponível"},
  };
  // Only where the client has its own updates or says why not (Windows).
  if (auto updates = services.state.update_status(); !updates.empty()) {
    info.items.push_back({"Atualizações", std::move(updates)});
  }
  info.policies = policies_in_force(services);
  auto settings = current_settings(services.settings, services.state);
  // The start page as the client opens it.
  settings.pagina_inicial = sanitize_path(settings.pagina_inicial);
  // items() refers to the object it walks, so the JSON needs a name that outlives the loop.
  const auto fields = settings_to_json(settings);
  for (const auto& [name, value] : fields.items()) {
    // dump() would put a string in quotes, so strings are taken as they are; a true comes out as
    // "true" and an empty string as "(vazio)".
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    info.settings.push_back({name, text.empty() ? "(vazio)" : std::move(text)});
  }
  info.log_lines = log::recent();
  return info;
}

nlohmann::json support_to_json(const SupportInfo& info) {
  const auto items = [](const std::vector<SupportInfo::Item>& list) {
    // Starting from array() makes an empty list come out as [] and not as null.
    auto array = nlohmann::json::array();
    for (const auto& item : list) array.push_back({{"rotulo", item.label}, {"valor", item.value}});
    return array;
  };
  auto policies = nlohmann::json::array();
  for (const auto& policy : info.policies) {
    policies.push_back({{"nome", policy.name}, {"valor", policy.value}, {"origem", policy.source}});
  }
  return {{"itens", items(info.items)},
          {"politicas", std::move(policies)},
          {"configuracoes", items(info.settings)},
          {"registro", info.log_lines}};
}

std::string support_text(const SupportInfo& info) {
  std::string text = "Informações de suporte — " + std::string(config::kProductName) + "\n";
  for (const auto& item : info.items) text += item.label + ": " + item.value + "\n";
  text += "\nPolíticas em vigor:\n";
  if (info.policies.empty()) text += "  nenhuma\n";
  for (const auto& policy : info.policies) {
    text += "  " + policy.name + ": " + policy.value + " (" + policy.source + ")\n";
  }
  text += "\nConfigurações em vigor:\n";
  for (const auto& item : info.settings) text += "  " + item.label + ": " + item.value + "\n";
  // The heading names the constant, not the size of log_lines, so fewer lines may follow it.
  text += "\nRegistro (últimas " + std::to_string(log::kRecentLines) + " linhas):\n";
  for (const auto& line : info.log_lines) text += "  " + line + "\n";
  return text;
}

}  // namespace orvalis
