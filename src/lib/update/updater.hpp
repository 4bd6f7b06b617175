// Taking an update: the feed read and checked, the setup program downloaded
// and checked, and the record of a setup that is ready to install, checked
// again before it runs.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lib/update/manifest.hpp"
#include "lib/update/refusal.hpp"
#include "lib/update/release.hpp"

namespace orvalis::update {

// The network as an update sees it: a GET of `url` whose body goes to
// `sink`, refused past `max_bytes`; the reason when it fails.
using Fetch = std::function<std::expected<void, std::string>(
    const std::string& url, std::uint64_t max_bytes,
    const std::function<bool(std::string_view)>& sink)>;

// Whether the setup program at the path has the running program's signer;
// the reason when not. The platform's (Authenticode on Windows).
using SignerCheck =
    std::function<std::expected<void, std::string>(const std::filesystem::path& setup)>;

// A setup downloaded, checked and waiting to be installed.
struct Pending {
  std::string version;  // as its manifest writes it
  std::string file;     // its name, in the update folder
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

inline constexpr const char* kPendingFile = "pendente.json";

// Why an update stopped: a check's refusal, or the network's reason.
struct Failure {
  std::optional<Refusal> refusal;
  std::string detail;
  std::string text() const;  // one line for the log
};

// The manifest at `feed` and its signature at `feed` + ".sig", each read up
// to its limit and checked against `release`; then the setup, downloaded to
// `folder`/Orvalis-<version>-setup.exe.part up to one byte past its size,
// checked for its size, its SHA-256 and its signer, and renamed without the
// ".part"; then its record written. A setup that fails a check is removed.
// A record already there for the same version, whose file still checks,
// is kept without a download.
std::expected<Pending, Failure> prepare_update(const std::string& feed, const Release& release,
                                               const std::filesystem::path& folder,
                                               const Fetch& fetch, const SignerCheck& signer);

// The record in `folder`, when there is one and everything in it checks
// again: a version newer than `running`, its file in `folder` with its size,
// SHA-256 and signer. A record that does not check is removed with its file
// (and the failure returned); none at all gives nothing.
std::optional<std::expected<Pending, Failure>> ready_update(const std::filesystem::path& folder,
                                                            const Version& running,
                                                            const SignerCheck& signer);

// The record and its file removed (after an install, or a failed one).
void forget_update(const std::filesystem::path& folder);

}  // namespace orvalis::update
