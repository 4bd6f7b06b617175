// Where a download the service starts is saved.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvalis {

// A file name in `folder` for the name the server suggests that no existing
// file has: "relatorio.pdf", then "relatorio (1).pdf", "relatorio (2).pdf"...
// Only the suggestion's last path component counts, so it cannot leave the
// folder.
std::filesystem::path free_download_path(const std::filesystem::path& folder,
                                         std::string_view suggested);

// Whether a response that a window's navigation receives is saved as a
// download instead of shown: what the view cannot show, or what the server
// sends as an attachment (a Content-Disposition of "attachment", any case).
bool is_download_response(bool view_can_show, std::string_view content_disposition);

}  // namespace orvalis
