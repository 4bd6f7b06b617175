// The update feed: a small JSON manifest that names the newest release's
// setup program, and its detached signature by the release key.
//
//   {"formato": 1, "versao": "1.4.0",
//    "endereco": "https://<service host>/cliente/windows/Orvalis-1.4.0-setup.exe",
//    "tamanho": 4194304, "sha256": "<64 lower-case hex digits>"}
//
// The signature (atualizacao.json.sig beside it) is what `openssl dgst
// -sha256 -sign` writes: DER ECDSA P-256 over the file's exact bytes.
//
// Format 1 has exactly these fields: a field this program does not know is
// refused, not skipped, because a signed manifest that says more than the
// reader understands (an argument for the setup, another file) must not be
// half-obeyed. A feed that needs more says so with another "formato"; this
// program refuses those, so such a feed is published at an address of its
// own while the format 1 manifest stays where older programs read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/crypto.hpp"
#include "lib/update/refusal.hpp"
#include "lib/update/version.hpp"

namespace orvalis::update {

inline constexpr int kManifestFormat = 1;
// The most a manifest or its signature may take (a P-256 DER signature is
// 72 bytes at most); the fetch stops reading there.
inline constexpr std::size_t kMaxManifestBytes = 16 * 1024;
inline constexpr std::size_t kMaxSignatureBytes = 72;
// A setup program larger than this is no setup of ours.
inline constexpr std::uint64_t kMaxSetupBytes = 256ull * 1024 * 1024;

struct Manifest {
  Version version;
  std::string version_text;  // as the manifest writes it
  std::string address;       // the setup program's, serialised
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

// The manifest in `text`, when it is format 1 with its five fields, each of
// its type; its version newer than `running`; its setup on `service_host`
// over HTTPS on the default port; a size from 1 byte to kMaxSetupBytes.
std::expected<Manifest, Refusal> read_manifest(std::string_view text, const Version& running,
                                               std::string_view service_host);

// The whole feed: `signature` must be `key`'s over the exact bytes of
// `manifest` before anything in it is read; then read_manifest.
std::expected<Manifest, Refusal> check_feed(std::string_view manifest, std::string_view signature,
                                            const P256PublicKey& key, const Version& running,
                                            std::string_view service_host);

// The digest written as 64 lower-case hex digits, or nothing.
std::optional<Sha256Digest> hex_digest(std::string_view text);

// The release key of a PEM body (the base64 between the PUBLIC KEY lines,
// white space allowed): a P-256 key, or nothing.
std::optional<P256PublicKey> release_key_from_base64(std::string_view text);

}  // namespace orvalis::update
