/*
 * Picks an unused file name for a download and decides which responses are downloads.
 */
#include "lib/app/downloads.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace orvalis {

std::filesystem::path free_download_path(const std::filesystem::path& folder,
                                         std::string_view suggested) {
  std::string name(suggested);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  // Checked after the control characters are removed, since removing them can leave an empty name
  // or "..".
  if (name.empty() || name == "." || name == "..") name = "download";

  const auto dot = name.rfind('.');
  // A leading dot is not an extension: ".env" becomes ".env (1)", while "a.tar.gz" becomes "a.tar
  // (1).gz".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  std::error_code error;
  auto candidate = folder / name;
  // symlink_status does not follow links, so a link to a missing target still counts as a taken
  // name.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate, error)); ++n) {
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
  }
  return candidate;
}

bool is_download_response(bool view_can_show, std::string_view content_disposition) {
  constexpr std::string_view kAttachment = "attachment";
  const auto start = content_disposition.find_first_not_of(" \t");
  if (start != std::string_view::npos) content_disposition.remove_prefix(start);
  // A prefix match, so parameters may follow the word. The size check keeps std::equal from
  // reading past the end.
  const bool attachment =
      content_disposition.size() >= kAttachment.size() &&
      std::equal(kAttachment.begin(), kAttachment.end(), content_disposition.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  return !view_can_show || attachment;
}

}  // namespace orvalis
