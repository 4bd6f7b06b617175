// SHA-256 and the verification of ECDSA P-256 signatures, from each
// system's own cryptography: OpenSSL on Linux, CNG (bcrypt.dll) on Windows.
// The DER forms are read here, once, for both.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace orvalis {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A SHA-256 over data given in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // The digest of everything given so far; the object takes no more data.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A public key on the P-256 curve: its point, uncompressed (0x04, X, Y).
struct P256PublicKey {
  std::array<std::uint8_t, 65> point{};
};

// The key of a DER SubjectPublicKeyInfo (what `openssl ec -pubout` writes
// between the PEM lines): an EC key on P-256 with an uncompressed point,
// nothing else.
std::optional<P256PublicKey> p256_key_from_spki(std::span<const std::uint8_t> der);
// The other way round: `key` as a DER SubjectPublicKeyInfo.
std::array<std::uint8_t, 91> p256_spki(const P256PublicKey& key);

// r and s, 32 bytes each, of a DER ECDSA-Sig-Value (what `openssl dgst
// -sign` writes): a SEQUENCE of two positive INTEGERs in their shortest
// form, each below 2^256, and nothing after it.
std::optional<std::array<std::uint8_t, 64>> ecdsa_der_to_raw(std::span<const std::uint8_t> der);

// Whether `der_signature` is `key`'s ECDSA signature of SHA-256(`message`).
bool verify_p256_sha256(const P256PublicKey& key, std::string_view message,
                        std::span<const std::uint8_t> der_signature);

}  // namespace orvalis
