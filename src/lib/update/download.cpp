/*
 * Reads the file in pieces, counting and hashing as it goes, then compares both results with the
 * announced ones. Any refusal, a failed read included, makes verify_download delete the file.
 */
#include "lib/update/download.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

namespace orvalis::update {

namespace {

std::expected<void, Refusal> check(const std::filesystem::path& file, std::uint64_t size,
                                   const Sha256Digest& sha256) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(Refusal::download_unreadable);
  Sha256 hash;
  std::vector<char> buffer(64 * 1024);
  std::uint64_t seen = 0;
  // One byte past the size tells a longer file from an exact one.
  while (seen <= size) {
    // With size 10 the first read asks for 11 bytes: an exact file gives 10, and the next read,
    // for 1, gives none.
    const auto want =
        static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), size + 1 - seen));
    in.read(buffer.data(), want);
    const auto got = in.gcount();
    if (got <= 0) break;
    seen += static_cast<std::uint64_t>(got);
    hash.update({buffer.data(), static_cast<std::size_t>(got)});
  }
  // Reaching the end sets eof and fail but not bad, so only a real read error stops here.
  if (in.bad()) return std::unexpected(Refusal::download_unreadable);
  if (seen != size) return std::unexpected(Refusal::download_size);
  if (hash.finish() != sha256) return std::unexpected(Refusal::download_hash);
  return {};
}

}  // namespace

std::expected<void, Refusal> verify_download(const std::filesystem::path& file, std::uint64_t size,
                                             const Sha256Digest& sha256) {
  auto result = check(file, size, sha256);
  if (!result) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  return result;
}

}  // namespace orvalis::update
