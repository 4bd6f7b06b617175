// Whether a setup program comes from the same publisher as the running
// program: its Authenticode signature valid for Windows, and the leaf
// certificate that signed it the one that signed the running program
// (the same subject and the same public key).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace orvalis::win32 {

// `candidate`'s signature checked by WinVerifyTrust, then its signer
// compared with `reference`'s. A `reference` without a signature takes
// nothing: an unsigned program has no publisher to compare with.
std::expected<void, std::string> same_signer(const std::filesystem::path& candidate,
                                             const std::filesystem::path& reference);

// The running program's file.
std::filesystem::path running_program();

}  // namespace orvalis::win32
