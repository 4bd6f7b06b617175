// SHA-256, the DER forms of keys and signatures, and ECDSA P-256
// verification against signatures that `openssl dgst -sign` made.
#include "base/crypto.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace orvalis {
namespace {

namespace fs = std::filesystem;

// A missing file fails the test but does not stop it; the caller then gets an empty string.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each char becomes its unsigned value, so a byte of 0xff is 255 even where char is signed.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Two lower-case digits a byte, leading zero kept: 0x0a gives "0a". The expected strings must be
// lower case too.
std::string hex(std::span<const std::uint8_t> data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto byte : data) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Takes two digits at a time, so "021f" gives 0x02 and 0x1f. An odd last digit is dropped, and a
// pair that does not start with a hex digit makes std::stoi throw.
std::vector<std::uint8_t> unhex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The key of a PEM public key file of the fixture: its base64 decoded here,
// apart from the update feed's own decoder, which its tests cover.
P256PublicKey key_of(const std::string& name) {
  const auto pem = read_bytes(fs::path(ORVALIS_TEST_UPDATE_DIR) / (name + ".pub.pem"));
  std::string body;
  std::istringstream lines(pem);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-----")) body += line;
  }
  std::vector<std::uint8_t> der;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : body) {
    const auto at =
        std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
            .find(c);
    // Skips the "=" padding and stray characters such as a carriage return.
    if (at == std::string_view::npos) continue;
    // Each character adds six bits, and a byte leaves from the top once eight are waiting. Over
    // four characters count goes 6, 12 to 4, 10 to 2, 8 to 0, which makes three bytes. Older bits
    // shifted out of the top have already been written.
    bits = bits << 6 | static_cast<std::uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      der.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  auto key = p256_key_from_spki(der);
  EXPECT_TRUE(key) << name;
  return key.value_or(P256PublicKey{});
}

TEST(Sha256, KnownDigestsInAnyPieces) {
  const std::string million(1'000'000, 'a');
  struct Case {
    std::string data;
    std::size_t piece;
    const char* digest;
  };
  // The 56-byte text leaves no room for the length in its own 64-byte block, so padding runs into
  // a second one. Pieces of 65,537 bytes are one more than a multiple of 64, so each of the 15
  // full pieces ends at a different place in a block, before a last one of 16,945.
  const Case cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, 65'537, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {million, million.size(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 hash;
    // Empty data never enters the loop, so that case checks finish() with no update before it.
    for (std::size_t at = 0; at < c.data.size(); at += c.piece) {
      hash.update(std::string_view(c.data).substr(at, c.piece));
    }
    EXPECT_EQ(hex(hash.finish()), c.digest) << c.data.size() << " bytes in pieces of " << c.piece;
  }
}

TEST(EcdsaDer, RAndSComeOutRightAlignedInThirtyTwoBytes) {
  // r: 32 bytes of 0xff after the zero that keeps it positive; s: 31 bytes.
  const std::string r31 = std::string(62, '1');
  // The sequence length 0x44 is 68: two header bytes and 33 for r, two and 31 for s. In the raw
  // form r loses its zero and s gains one in front, so each fills 32 bytes.
  const auto der = unhex("3044022100" + std::string(64, 'f') + "021f" + r31);
  const auto raw = ecdsa_der_to_raw(der);
  ASSERT_TRUE(raw);
  EXPECT_EQ(hex(*raw), std::string(64, 'f') + "00" + r31);
}

TEST(EcdsaDer, RefusesAnythingButTwoShortestPositiveIntegers) {
  const std::string r =
      "02"
      "20"
      "7" +
      std::string(63, 'a');  // 32 bytes, high bit clear
  const std::string s =
      "02"
      "01"
      "05";
  struct Case {
    const char* what;
    std::string hex;
  };
  // r takes 34 bytes and s 3, hence 0x25 for the good sequence. The other rows adjust the outer
  // length to their contents, except where that length is itself the fault, so each is refused for
  // the reason it names.
  const Case cases[] = {
      {"empty", ""},
      {"not a sequence", "3125" + r + s},
      {"sequence longer than its contents", "3026" + r + s},
      {"a byte after the sequence", "3025" + r + s + "00"},
      {"one integer", "3022" + r},
      {"three integers", "3028" + r + s + s},
      {"s cut short", "3025" + r + "020205"},
      {"negative s", "3025" + r + "020185"},
      {"zero s", "3025" + r + "020100"},
      {"s with a needless leading zero", "3026" + r + "02020005"},
      {"empty s", "3024" + r + "0200"},
      {"r of 33 bytes",
       "3026"
       "0221"
       "01" +
           std::string(64, 'a') + s},
      {"r not an integer",
       "3025"
       "0420"
       "7" +
           std::string(63, 'a') + s},
  };
  for (const auto& c : cases) EXPECT_FALSE(ecdsa_der_to_raw(unhex(c.hex))) << c.what;
  // The control: r and s pass unchanged, so the refusals above come from the alterations.
  EXPECT_TRUE(ecdsa_der_to_raw(unhex("3025" + r + s))) << "the well-formed one";
}

TEST(P256Key, ReadsTheSpkiOfAP256KeyOnly) {
  const auto key = key_of("release");
  const auto der = p256_spki(key);
  EXPECT_EQ(p256_key_from_spki(der)->point, key.point);

  auto other_curve = std::vector<std::uint8_t>(der.begin(), der.end());
  // The OID keeps its length, so only the curve it names is different.
  other_curve[21] ^= 1;  // the curve's OID
  auto compressed = std::vector<std::uint8_t>(der.begin(), der.end());
  // Byte 26 heads the point: 0x04 marks an uncompressed one, 0x02 a compressed one. The lengths
  // still describe the uncompressed form.
  compressed[26] = 0x02;
  auto longer = std::vector<std::uint8_t>(der.begin(), der.end());
  // The outer length is left alone, so the added byte lies after the structure.
  longer.push_back(0);
  for (const auto& bad : {other_curve, compressed, longer}) EXPECT_FALSE(p256_key_from_spki(bad));
}

TEST(P256Verify, TakesTheReleaseKeysSignaturesOfTheExactBytesOnly) {
  const fs::path dir = ORVALIS_TEST_UPDATE_DIR;
  const auto manifest = read_bytes(dir / "atualizacao.json");
  auto tampered = manifest;
  // The size stays the same; only the content differs.
  tampered[tampered.size() / 2] ^= 1;
  const auto release = key_of("release");
  const auto other = key_of("other");
  // The key and message are references, so the objects they name must outlive the table.
  struct Case {
    const char* what;
    const P256PublicKey& key;
    const std::string& message;
    const char* signature;
    bool valid;
  };
  // The last row shows that the other key's signature is sound in itself, so its refusal under the
  // release key is down to the key.
  const Case cases[] = {
      {"its signature", release, manifest, "atualizacao.json.sig", true},
      {"r and s with a leading zero", release, manifest, "padded.sig", true},
      {"r and s of 32 bytes or fewer", release, manifest, "short.sig", true},
      {"the other key's signature", release, manifest, "atualizacao.other.sig", false},
      {"checked with the other key", other, manifest, "atualizacao.json.sig", false},
      {"one bit of the manifest changed", release, tampered, "atualizacao.json.sig", false},
      {"the other key's, with its key", other, manifest, "atualizacao.other.sig", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_p256_sha256(c.key, c.message, bytes(read_bytes(dir / c.signature))), c.valid)
        << c.what;
  }
  auto flipped = bytes(read_bytes(dir / "atualizacao.json.sig"));
  // The last byte is the low end of s, so the DER lengths still hold and the refusal comes from
  // the signature check itself.
  flipped.back() ^= 1;
  EXPECT_FALSE(verify_p256_sha256(release, manifest, flipped)) << "one bit of s changed";
}

}  // namespace
}  // namespace orvalis
