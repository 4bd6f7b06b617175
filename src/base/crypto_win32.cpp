// SHA-256 and ECDSA verification on Windows, through CNG (bcrypt.dll), which
// every supported Windows has: no library of our own to ship or update.
#include "base/win32/windows.hpp"
// After <windows.h>, which defines the types it uses.
#include <bcrypt.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crypto.hpp"

namespace orvalis {

namespace {

struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  explicit Algorithm(const wchar_t* name) {
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) handle = nullptr;
  }
  ~Algorithm() {
    if (handle) ::BCryptCloseAlgorithmProvider(handle, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
};

struct Key {
  BCRYPT_KEY_HANDLE handle = nullptr;
  ~Key() {
    if (handle) ::BCryptDestroyKey(handle);
  }
};

}  // namespace

struct Sha256::State {
  Algorithm algorithm{BCRYPT_SHA256_ALGORITHM};
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  ~State() {
    if (hash) ::BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ok = state_->algorithm.handle &&
               BCRYPT_SUCCESS(::BCryptCreateHash(state_->algorithm.handle, &state_->hash, nullptr,
                                                 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
  while (state_->ok && !data.empty()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    state_->ok = BCRYPT_SUCCESS(::BCryptHashData(
        state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), chunk, 0));
    data.remove_prefix(chunk);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  // A failed digest is a broken system library, not a mismatch to report.
  if (!state_->ok ||
      !BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest.data(), digest.size(), 0))) {
    std::abort();
  }
  state_->ok = false;
  return digest;
}

bool verify_p256_sha256(const P256PublicKey& key, std::string_view message,
                        std::span<const std::uint8_t> der_signature) {
  // CNG takes r and s side by side, 32 bytes each, where OpenSSL writes DER.
  const auto raw = ecdsa_der_to_raw(der_signature);
  if (!raw) return false;
  Algorithm algorithm(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!algorithm.handle) return false;
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::vector<UCHAR> blob(sizeof header + 64);
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key.point.data() + 1, 64);
  Key imported;
  if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(algorithm.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB,
                                            &imported.handle, blob.data(),
                                            static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  Sha256 hash;
  hash.update(message);
  auto digest = hash.finish();
  auto signature = *raw;
  return BCRYPT_SUCCESS(::BCryptVerifySignature(imported.handle, nullptr, digest.data(),
                                                digest.size(), signature.data(), signature.size(),
                                                0));
}

}  // namespace orvalis
