/*
 * Joins an administrator's PEM file onto the built-in roots, and falls back to the built-in text
 * alone when the file is missing, over the size limit, unreadable or without a certificate marker.
 */
#include "lib/net/extra_roots.hpp"

#include <fstream>
#include <system_error>

namespace orvalis {

namespace {

// A bundle of a few company roots; a file much larger is not one.
constexpr std::uintmax_t kMaxExtraRoots = 1024 * 1024;

std::optional<std::string> read_bundle(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxExtraRoots) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
  return text;
}

}  // namespace

std::string trusted_roots(std::string_view built_in,
                          const std::optional<std::filesystem::path>& extra) {
  std::string roots(built_in);
  if (!extra) return roots;
  const auto text = read_bundle(*extra);
  if (!text || text->find("-----BEGIN CERTIFICATE-----") == std::string::npos) return roots;
  // A PEM marker has to start its own line; without this break, a built-in text lacking a final
  // newline would run its END line into the file's BEGIN line.
  if (!roots.empty() && roots.back() != '\n') roots += '\n';
  return roots + *text;
}

}  // namespace orvalis
