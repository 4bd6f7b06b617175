// Roots an administrator adds for the connection check (the policy
// raizes_adicionais): for networks whose proxy inspects TLS with a
// company's own root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

// `built_in` alone when no file is named or it cannot be read; otherwise
// `built_in` followed by the file's certificates (PEM).
std::string trusted_roots(std::string_view built_in,
                          const std::optional<std::filesystem::path>& extra);

}  // namespace orvalis
