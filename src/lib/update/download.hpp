// The check of a downloaded setup program against its manifest.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "base/crypto.hpp"
#include "lib/update/refusal.hpp"

namespace orvalis::update {

// Whether `file` is `size` bytes whose SHA-256 is `sha256`, read once from
// start to end. A file that is not is removed: a partial or tampered setup
// never stays where it could be run.
std::expected<void, Refusal> verify_download(const std::filesystem::path& file, std::uint64_t size,
                                             const Sha256Digest& sha256);

}  // namespace orvalis::update
