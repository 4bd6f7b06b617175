// SHA-256 and ECDSA verification on Linux, through OpenSSL's EVP interface.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "base/crypto.hpp"

namespace orvalis {

namespace {

struct FreeDigest {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeDigest>;

}  // namespace

struct Sha256::State {
  DigestContext context{EVP_MD_CTX_new()};
  bool ok = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ok = state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
  if (state_->ok) state_->ok = EVP_DigestUpdate(state_->context.get(), data.data(), data.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  // A failed digest is a broken library, not a mismatch to report.
  if (!state_->ok || !EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) ||
      length != digest.size()) {
    std::abort();
  }
  state_->ok = false;
  return digest;
}

bool verify_p256_sha256(const P256PublicKey& key, std::string_view message,
                        std::span<const std::uint8_t> der_signature) {
  // The same signatures pass here as on Windows, whose CNG takes r and s.
  if (!ecdsa_der_to_raw(der_signature)) return false;
  const auto spki = p256_spki(key);
  const unsigned char* cursor = spki.data();
  std::unique_ptr<EVP_PKEY, FreeKey> public_key(
      d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size())));
  if (!public_key) return false;
  DigestContext context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, public_key.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), der_signature.data(), der_signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace orvalis
