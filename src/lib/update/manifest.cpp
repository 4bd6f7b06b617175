/*
 * Turns the feed's bytes into a Manifest or the first Refusal met. check_feed verifies the
 * signature over the raw text and only then passes that same text to read_manifest, so on that
 * path the JSON parser sees signed bytes only. read_manifest goes from format to field set, types
 * and then values, each step relying on the ones before it. The two decoders, for the digest and
 * the release key, answer with nothing instead of a partial value.
 */
#include "lib/update/manifest.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <span>
#include <vector>

#include "lib/core/url.hpp"

namespace orvalis::update {

namespace {

// The length of this list is also the exact number of fields read_manifest demands, so a name
// added here makes manifests without it refused.
constexpr std::array<std::string_view, 5> kFields = {"formato", "versao", "endereco", "tamanho",
                                                     "sha256"};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<Sha256Digest> hex_digest(std::string_view text) {
  Sha256Digest digest{};
  // Checked before the loop, which reads two characters for each digest byte and would otherwise
  // run past a short text.
  if (text.size() != digest.size() * 2) return std::nullopt;
  // Upper-case digits give -1 like any other character: a digest has one accepted spelling.
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "3f" gives high 3 and low 15, so 3 << 4 | 15 = 63.
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

std::expected<Manifest, Refusal> read_manifest(std::string_view text, const Version& running,
                                               std::string_view service_host) {
  // With exceptions off, a syntax error yields a discarded value, which is not an object, so
  // broken JSON and a bare array end in the same refusal.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::unexpected(Refusal::manifest_malformed);
  // The format first: another format has other fields.
  const auto format = json.find("formato");
  // A missing "formato", or one such as -1 or "1", passes here and is refused below as
  // manifest_fields.
  if (format != json.end() && format->is_number_unsigned() &&
      format->get<std::uint64_t>() != kManifestFormat) {
    return std::unexpected(Refusal::manifest_format);
  }
  // The object holds one entry per name, so five entries with all five names present leave no room
  // for an unknown one.
  if (json.size() != kFields.size()) return std::unexpected(Refusal::manifest_fields);
  for (auto field : kFields) {
    if (!json.contains(field)) return std::unexpected(Refusal::manifest_fields);
  }
  // On a const object, operator[] must not be given an absent name; the loop above makes these
  // lookups valid.
  const auto& version = json["versao"];
  const auto& address = json["endereco"];
  const auto& size = json["tamanho"];
  const auto& sha256 = json["sha256"];
  // For the size any number will do here: -1 or 1.5 goes on to be refused as size_malformed, which
  // says more than a wrong type.
  if (!format->is_number_unsigned() || !version.is_string() || !address.is_string() ||
      !size.is_number() || !sha256.is_string()) {
    return std::unexpected(Refusal::manifest_fields);
  }

  Manifest manifest;
  const auto parsed_version = Version::parse(version.get_ref<const std::string&>());
  if (!parsed_version) return std::unexpected(Refusal::version_malformed);
  // An equal version is refused too, so the running release is not taken again.
  if (*parsed_version <= running) return std::unexpected(Refusal::version_not_newer);
  manifest.version = *parsed_version;
  manifest.version_text = version.get<std::string>();

  const auto url = Url::parse(address.get_ref<const std::string&>());
  if (!url) return std::unexpected(Refusal::address_malformed);
  if (url->scheme() != "https") return std::unexpected(Refusal::address_not_https);
  if (url->hostname() != service_host || url->port_number()) {
    return std::unexpected(Refusal::address_other_host);
  }
  // The serialised form of the URL just checked is kept, not the manifest's own spelling, so what
  // is fetched is what was checked.
  manifest.address = url->href();

  // The type test comes first because get would convert a negative number to a huge unsigned one.
  // The upper bound also keeps the size + 1 of later reads from wrapping.
  if (!size.is_number_unsigned() || size.get<std::uint64_t>() == 0 ||
      size.get<std::uint64_t>() > kMaxSetupBytes) {
    return std::unexpected(Refusal::size_malformed);
  }
  manifest.size = size.get<std::uint64_t>();

  const auto digest = hex_digest(sha256.get_ref<const std::string&>());
  if (!digest) return std::unexpected(Refusal::hash_malformed);
  manifest.sha256 = *digest;
  return manifest;
}

std::expected<Manifest, Refusal> check_feed(std::string_view manifest, std::string_view signature,
                                            const P256PublicKey& key, const Version& running,
                                            std::string_view service_host) {
  // The converted signature is not used: this call only tells a malformed signature from a
  // well-formed one that does not match.
  if (!ecdsa_der_to_raw(bytes_of(signature))) {
    return std::unexpected(Refusal::signature_malformed);
  }
  if (!verify_p256_sha256(key, manifest, bytes_of(signature))) {
    return std::unexpected(Refusal::signature_invalid);
  }
  return read_manifest(manifest, running, service_host);
}

std::optional<P256PublicKey> release_key_from_base64(std::string_view text) {
  std::vector<std::uint8_t> der;
  std::uint32_t bits = 0;
  int count = 0;
  bool padding = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '=') {
      padding = true;
      continue;
    } else {
      return std::nullopt;
    }
    if (padding) return std::nullopt;  // data after the padding
    // Each digit adds 6 bits and four make three bytes: "TWFu" is 19, 22, 5, 46, which gives
    // 0x4d616e and the bytes 4d 61 6e.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    if (++count % 4 == 0) {
      der.push_back(static_cast<std::uint8_t>(bits >> 16));
      der.push_back(static_cast<std::uint8_t>(bits >> 8));
      der.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
    }
  }
  // A P-256 SubjectPublicKeyInfo is 91 bytes: 122 digits, then "==".
  if (count % 4 == 2) {
    // Two digits left over hold 12 bits, one byte and 4 spare bits: "TQ" is 19, 16, so bits is
    // 1232 and 1232 >> 4 = 77. Three digits hold 18 bits, two bytes and 2 spare.
    der.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else if (count % 4 == 3) {
    der.push_back(static_cast<std::uint8_t>(bits >> 10));
    der.push_back(static_cast<std::uint8_t>(bits >> 2));
  } else if (count % 4 == 1) {
    // A single digit left over has 6 bits, too few for a byte.
    return std::nullopt;
  }
  return p256_key_from_spki(der);
}

}  // namespace orvalis::update
