// The DER forms of keys and signatures, the same on every system.
#include "base/crypto.hpp"

#include <algorithm>
#include <cstddef>

namespace orvalis {

namespace {

// The SubjectPublicKeyInfo of a P-256 key up to its point: SEQUENCE {
// SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING (no unused bits) }.
constexpr std::array<std::uint8_t, 26> kP256SpkiPrefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
    0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

// Reads one INTEGER of at most 32 significant bytes at `at` into `out`,
// right-aligned; advances `at` past it.
bool read_integer(std::span<const std::uint8_t> der, std::size_t& at,
                  std::span<std::uint8_t, 32> out) {
  if (der.size() - at < 2 || der[at] != 0x02) return false;
  const std::size_t length = der[at + 1];
  at += 2;
  // Short-form lengths only: an integer of 33 bytes at most needs no more.
  if (length == 0 || length > 33 || der.size() - at < length) return false;
  auto value = der.subspan(at, length);
  at += length;
  if (value[0] & 0x80) return false;                                          // negative
  if (value.size() > 1 && value[0] == 0 && !(value[1] & 0x80)) return false;  // not shortest
  if (value[0] == 0) value = value.subspan(1);
  if (value.size() > 32) return false;
  if (value.empty()) return false;  // zero is never a valid r or s
  std::ranges::fill(out, 0);
  std::ranges::copy(value, out.begin() + static_cast<std::ptrdiff_t>(32 - value.size()));
  return true;
}

}  // namespace

std::optional<P256PublicKey> p256_key_from_spki(std::span<const std::uint8_t> der) {
  P256PublicKey key;
  if (der.size() != kP256SpkiPrefix.size() + key.point.size()) return std::nullopt;
  if (!std::ranges::equal(der.first(kP256SpkiPrefix.size()), kP256SpkiPrefix)) return std::nullopt;
  const auto point = der.subspan(kP256SpkiPrefix.size());
  if (point[0] != 0x04) return std::nullopt;
  std::ranges::copy(point, key.point.begin());
  return key;
}

std::array<std::uint8_t, 91> p256_spki(const P256PublicKey& key) {
  std::array<std::uint8_t, 91> der{};
  std::ranges::copy(kP256SpkiPrefix, der.begin());
  std::ranges::copy(key.point, der.begin() + kP256SpkiPrefix.size());
  return der;
}

std::optional<std::array<std::uint8_t, 64>> ecdsa_der_to_raw(std::span<const std::uint8_t> der) {
  // SEQUENCE, short-form length: two integers of 35 bytes at most.
  if (der.size() < 2 || der[0] != 0x30 || der[1] > 0x7f || der.size() != 2u + der[1]) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 64> raw{};
  std::size_t at = 2;
  if (!read_integer(der, at, std::span(raw).first<32>())) return std::nullopt;
  if (!read_integer(der, at, std::span(raw).last<32>())) return std::nullopt;
  if (at != der.size()) return std::nullopt;
  return raw;
}

}  // namespace orvalis
