// The update feed: versions, the manifest and every reason to refuse it,
// the signed feed, the check of a download, and when and where to look.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lib/update/download.hpp"
#include "lib/update/manifest.hpp"
#include "lib/update/release.hpp"
#include "lib/update/schedule.hpp"
#include "lib/update/updater.hpp"
#include "lib/update/version.hpp"
#include "orvalis/build_config.hpp"
#include "support/temp_folder.hpp"

namespace orvalis::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the update code from version text to an installable setup, with no network. The signed feed
// is read from fixture files, a map in memory stands in for the transfer, and a lambda stands in
// for the signer check. Later tests build on earlier layers: UpdateFeed loads the signed manifest,
// and UpdatePrepare serves it with the setup and runs the whole download into a temporary folder.
// Most refusal tests are tables that change one thing in a good input and expect one exact
// Refusal, so the order in which checks are made matters as much as their outcome.
constexpr std::string_view kHost = ORVALIS_SERVICE_HOST;

// A file that cannot be opened fails the test but does not stop it: the caller goes on with an
// empty string. Binary mode matters because signatures, sizes and hashes are taken over the exact
// bytes.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Text that does not parse is reported here, then replaced by a default Version so that the
// calling expression can finish.
Version version(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Version{});
}

TEST(UpdateVersion, ReadsDottedNumbersOnly) {
  // One to four numbers pass, each at most 65535. Zero itself is allowed, but a leading zero is
  // not.
  for (const char* good : {"0", "1.2", "0.1.0", "1.2.3.4", "65535.0.10"}) {
    EXPECT_TRUE(Version::parse(good)) << good;
  }
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "v1.2", "1.2-beta", "01.2",
                          "1.02", "65536", "1.2 ", "+1", "1,2", "99999999999"}) {
    EXPECT_FALSE(Version::parse(bad)) << bad;
  }
}

TEST(UpdateVersion, ComparesNumberByNumber) {
  struct Case {
    const char* newer;
    const char* older;
  };
  // Comparing as text would get several of these wrong: "1.2.10" sorts before "1.2.9" because '1'
  // comes before '9', and "10.0" before "9.9.9" for the same reason.
  for (const auto& [newer, older] :
       {Case{"1.2.10", "1.2.9"}, Case{"2", "1.99.99"}, Case{"0.1.1", "0.1"}, Case{"1.0.0.1", "1"},
        Case{"10.0", "9.9.9"}}) {
    EXPECT_GT(version(newer), version(older)) << newer << " > " << older;
  }
  // Numbers left out count as zero, so a manifest cannot pass off the running version as a newer
  // one by writing it longer or shorter.
  EXPECT_EQ(version("1.2"), version("1.2.0.0"));
  // The text form has at least three numbers, and a fourth that is zero is dropped: "1.2" becomes
  // "1.2.0".
  EXPECT_EQ(version("1.2").text(), "1.2.0");
  EXPECT_EQ(version("1.2.3.4").text(), "1.2.3.4");
  // This holds only while ORVALIS_VERSION is itself written in the form text() gives, so a build
  // version of "1.2" would fail here.
  EXPECT_EQ(this_release().running.text(), ORVALIS_VERSION);
}

// A manifest of format 1 that read_manifest takes, to change one thing in.
nlohmann::json good_manifest() {
  // The version is newer than the 1.4.2 that the manifest tests give as running, so the version
  // check passes unless a case changes it.
  return {
      {"formato", 1},
      {"versao", "1.5.0"},
      {"endereco", "https://" + std::string(kHost) + "/cliente/windows/Orvalis-1.5.0-setup.exe"},
      {"tamanho", 4194304},
      {"sha256", std::string(64, 'a')}};
}

TEST(UpdateManifest, ReadsAGoodOne) {
  const auto manifest = read_manifest(good_manifest().dump(), version("1.4.2"), kHost);
  ASSERT_TRUE(manifest) << describe(manifest.error());
  EXPECT_EQ(manifest->version, version("1.5"));
  EXPECT_EQ(manifest->version_text, "1.5.0");
  EXPECT_EQ(manifest->address,
            "https://" + std::string(kHost) + "/cliente/windows/Orvalis-1.5.0-setup.exe");
  EXPECT_EQ(manifest->size, 4194304u);
  // Each pair of hex digits is one byte, so 64 letters 'a' must come out as 32 bytes of 0xaa.
  Sha256Digest digest;
  digest.fill(0xaa);
  EXPECT_EQ(manifest->sha256, digest);
}

TEST(UpdateManifest, RefusesEachWayOfBeingWrong) {
  const std::string host(kHost);
  struct Case {
    const char* what;
    std::string field;  // "" for a whole text given in `text`
    // Ignored when `field` is empty, since such a case supplies its whole text.
    nlohmann::json value;
    Refusal refusal;
    std::string text = {};
  };
  // Marks a field to be taken out of the manifest. A JSON null would not do, as it would leave the
  // field present with a null value.
  const nlohmann::json erase = nlohmann::json::value_t::discarded;
  // A field that is missing, unknown or of the wrong JSON type gives manifest_fields; a right type
  // with a bad value gives that field's own refusal. So the size "4194304" as text is a field
  // error, while 0, -1 and 1.5 are numbers and reach the size check.
  const Case cases[] = {
      {"not JSON", "", {}, Refusal::manifest_malformed, "{\"formato\": 1,"},
      {"an array", "", {}, Refusal::manifest_malformed, "[1]"},
      {"an extra field", "argumentos", "/S", Refusal::manifest_fields},
      {"a misspelt field", "sha265", "x", Refusal::manifest_fields},
      {"no format", "formato", erase, Refusal::manifest_fields},
      {"no version", "versao", erase, Refusal::manifest_fields},
      {"no address", "endereco", erase, Refusal::manifest_fields},
      {"no size", "tamanho", erase, Refusal::manifest_fields},
      {"no hash", "sha256", erase, Refusal::manifest_fields},
      {"a later format", "formato", 2, Refusal::manifest_format},
      {"the format as text", "formato", "1", Refusal::manifest_fields},
      {"the version as a number", "versao", 1.5, Refusal::manifest_fields},
      {"a version that is no version", "versao", "1.5-beta", Refusal::version_malformed},
      {"the running version", "versao", "1.4.2", Refusal::version_not_newer},
      {"the running version, written shorter", "versao", "1.4.2.0", Refusal::version_not_newer},
      {"an older version", "versao", "1.4.1", Refusal::version_not_newer},
      {"a much older version", "versao", "0.9", Refusal::version_not_newer},
      {"plain http", "endereco", "http://" + host + "/cliente/windows/a.exe",
       Refusal::address_not_https},
      {"another host", "endereco", "https://downloads.example.com/a.exe",
       Refusal::address_other_host},
      {"a host that ends like it", "endereco", "https://x" + host + "/a.exe",
       Refusal::address_other_host},
      {"a host that starts like it", "endereco", "https://" + host + ".example.com/a.exe",
       Refusal::address_other_host},
      {"another port", "endereco", "https://" + host + ":8443/a.exe", Refusal::address_other_host},
      {"a relative address", "endereco", "/cliente/windows/a.exe", Refusal::address_malformed},
      {"no size at all", "tamanho", 0, Refusal::size_malformed},
      {"a negative size", "tamanho", -1, Refusal::size_malformed},
      {"a fractional size", "tamanho", 1.5, Refusal::size_malformed},
      {"a size past the limit", "tamanho", kMaxSetupBytes + 1, Refusal::size_malformed},
      {"the size as text", "tamanho", "4194304", Refusal::manifest_fields},
      {"an upper-case hash", "sha256", std::string(64, 'A'), Refusal::hash_malformed},
      {"a short hash", "sha256", std::string(63, 'a'), Refusal::hash_malformed},
      {"a hash that is not hex", "sha256", std::string(63, 'a') + "g", Refusal::hash_malformed},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so exactly one thing is wrong and the refusal can come from
    // nothing else.
    auto json = good_manifest();
    std::string text = c.text;
    if (!c.field.empty()) {
      if (c.value.is_discarded()) {
        json.erase(c.field);
      } else {
        json[c.field] = c.value;
      }
      text = json.dump();
    }
    const auto manifest = read_manifest(text, version("1.4.2"), kHost);
    // Fatal on purpose: error() may only be read when there is no value.
    ASSERT_FALSE(manifest) << c.what;
    EXPECT_EQ(manifest.error(), c.refusal) << c.what << ": " << describe(manifest.error());
  }
  // The explicit default port is the default port.
  auto json = good_manifest();
  // With the port written out the address must still count as the service's own host, unlike the
  // :8443 case above.
  json["endereco"] = "https://" + host + ":443/a.exe";
  EXPECT_TRUE(read_manifest(json.dump(), version("1.4.2"), kHost));
}

// The fixture: a stand-in setup of version 9.9.9, its feed as the release
// script writes and signs it, and the manifest's signature by another key.
class UpdateFeed : public ::testing::Test {
 protected:
  // Cuts the PEM armour away: what is passed on starts after the first line break and stops before
  // "-----END". The line breaks inside the body stay, so release_key_from_base64 has to accept
  // them.
  static std::optional<P256PublicKey> key(const char* name) {
    const auto pem = read_bytes(dir() / (std::string(name) + ".pub.pem"));
    const auto begin = pem.find('\n');
    const auto end = pem.find("-----END");
    return release_key_from_base64(pem.substr(begin + 1, end - begin - 1));
  }
  static fs::path dir() { return ORVALIS_TEST_UPDATE_DIR; }

  // Kept as raw bytes, never parsed and written again, because the signature covers the text
  // exactly as it stands. Each test gets its own fixture object and so its own copy.
  std::string manifest = read_bytes(dir() / "atualizacao.json");
  std::string signature = read_bytes(dir() / "atualizacao.json.sig");
};

TEST_F(UpdateFeed, TakesTheReleaseKeysSignedManifest) {
  const auto release = key("release");
  ASSERT_TRUE(release);
  // Running 1.0 makes the fixture's 9.9.9 an update; the signature and the manifest are both
  // checked in this one call.
  const auto taken = check_feed(manifest, signature, *release, version("1.0"), kHost);
  ASSERT_TRUE(taken) << describe(taken.error());
  EXPECT_EQ(taken->version_text, "9.9.9");
  EXPECT_EQ(taken->address,
            "https://" + std::string(kHost) + "/cliente/windows/Orvalis-9.9.9-setup.exe");
  // The setup it announces is the one the script was given.
  testing::TempFolder folder;
  const auto setup = folder.path() / "Orvalis-9.9.9-setup.exe";
  // Works on a copy because verify_download deletes a file that fails its check, which would
  // otherwise cost the fixture its setup.
  fs::copy_file(dir() / "Orvalis-9.9.9-setup.exe", setup);
  EXPECT_TRUE(verify_download(setup, taken->size, taken->sha256));
  EXPECT_TRUE(fs::exists(setup));
}

TEST_F(UpdateFeed, RefusesWhatTheReleaseKeyDidNotSign) {
  const auto release = *key("release");
  const auto other = *key("other");
  const auto other_signature = read_bytes(dir() / "atualizacao.other.sig");
  struct Case {
    const char* what;
    std::string manifest;
    std::string signature;
    // A reference, so the two keys above must outlive the table.
    const P256PublicKey& key;
    Refusal refusal;
  };
  // Two refusals are told apart: signature_malformed for bytes that do not have the form of a
  // signature, and signature_invalid for a well-formed one that does not match this manifest and
  // key. Even one added space after the JSON, which changes nothing in its meaning, breaks the
  // match.
  const Case cases[] = {
      {"signed by another key", manifest, other_signature, release, Refusal::signature_invalid},
      {"checked against another key", manifest, signature, other, Refusal::signature_invalid},
      {"a space added to the manifest", manifest + " ", signature, release,
       Refusal::signature_invalid},
      {"another manifest under the signature", good_manifest().dump(), signature, release,
       Refusal::signature_invalid},
      {"no signature", manifest, "", release, Refusal::signature_malformed},
      {"the signature cut short", manifest, signature.substr(0, signature.size() - 1), release,
       Refusal::signature_malformed},
      {"the signature in base64", manifest, "MEUCIQD7", release, Refusal::signature_malformed},
  };
  for (const auto& c : cases) {
    const auto taken = check_feed(c.manifest, c.signature, c.key, version("1.0"), kHost);
    ASSERT_FALSE(taken) << c.what;
    EXPECT_EQ(taken.error(), c.refusal) << c.what << ": " << describe(taken.error());
  }
  // A good signature is no more than that: the manifest is still read.
  const auto same = check_feed(manifest, signature, release, version("9.9.9"), kHost);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), Refusal::version_not_newer);
}

TEST_F(UpdateFeed, ReadsOnlyAP256PublicKey) {
  const auto pem = read_bytes(dir() / "release.pub.pem");
  // A P-256 public key in this form is 91 bytes, which base64 writes as 124 characters: a line of
  // 64 and one of 60. The extra 1 is the break between them, and the final line break is left out.
  const auto body = pem.substr(pem.find('\n') + 1, 124 + 1);  // the two lines, a break between
  ASSERT_TRUE(release_key_from_base64(body));
  EXPECT_EQ(release_key_from_base64(body)->point, key("release")->point);
  const auto private_pem = read_bytes(dir() / "release.pem");
  const auto private_body = private_pem.substr(private_pem.find('\n') + 1);
  // In turn: the last group of four characters missing, a group added after the end, a character
  // outside the base64 alphabet, and a private key's body, which is sound base64 but holds another
  // structure.
  for (const std::string& bad : {body.substr(0, body.size() - 4), body + "AAAA", "*" + body,
                                 private_body.substr(0, private_body.find("-----"))}) {
    EXPECT_FALSE(release_key_from_base64(bad)) << bad;
  }
}

// A feed served from memory, as the client's fetch treats it: a body past
// the limit is refused, an address it does not hold fails.
struct FakeFeed {
  std::map<std::string, std::string> bodies;
  // Every address requested, in order, including those that fail, so a test can prove what was not
  // fetched.
  std::vector<std::string> asked;
  // The returned function holds a pointer to this object, so the FakeFeed must outlive it and must
  // not be moved meanwhile.
  Fetch fetch() {
    return
        [this](
            const std::string& url, std::uint64_t max_bytes,
            const std::function<bool(std::string_view)>& sink) -> std::expected<void, std::string> {
          asked.push_back(url);
          const auto found = bodies.find(url);
          if (found == bodies.end()) return std::unexpected("resposta HTTP 404");
          // Checked before the sink sees anything, so a body over the limit delivers no bytes at
          // all.
          if (found->second.size() > max_bytes) return std::unexpected("longa demais");
          // In two pieces, as a transfer gives them.
          const std::string_view body = found->second;
          // For a body of 5 bytes the pieces are 2 and 3. If the sink refuses the first piece, the
          // second is not offered and the transfer fails.
          if (!sink(body.substr(0, body.size() / 2)) || !sink(body.substr(body.size() / 2))) {
            return std::unexpected("escrita");
          }
          return {};
        };
  }
};

class UpdatePrepare : public UpdateFeed {
 protected:
  // Members are initialised in the order they are declared: `served` and `release` read the
  // addresses and the setup, so those must stay above them.
  std::string feed_url = "https://" + std::string(kHost) + "/cliente/windows/atualizacao.json";
  std::string setup_url =
      "https://" + std::string(kHost) + "/cliente/windows/Orvalis-9.9.9-setup.exe";
  std::string setup = read_bytes(dir() / "Orvalis-9.9.9-setup.exe");
  FakeFeed served{{{feed_url, manifest}, {feed_url + ".sig", signature}, {setup_url, setup}}, {}};
  Release release{version("1.0"), std::string(kHost), feed_url, key("release")};
  testing::TempFolder folder;
  std::vector<fs::path> signer_asked;
  // Read each time the signer is called, not when the lambda is made, so a test can change the
  // signer's answer between calls.
  std::optional<std::string> signer_refusal;
  SignerCheck signer = [this](const fs::path& file) -> std::expected<void, std::string> {
    signer_asked.push_back(file);
    if (signer_refusal) return std::unexpected(*signer_refusal);
    return {};
  };

  // Sorted because a directory is listed in no particular order; the tests compare the whole list,
  // so a leftover file shows up as well as a missing one.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(UpdatePrepare, DownloadsChecksAndRecordsTheSetup) {
  const auto prepared = prepare_update(feed_url, release, folder.path(), served.fetch(), signer);
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->version, "9.9.9");
  EXPECT_EQ(prepared->file, "Orvalis-9.9.9-setup.exe");
  // The list is complete, so it also proves that the .part file is gone.
  EXPECT_EQ(files(), (std::vector<std::string>{"Orvalis-9.9.9-setup.exe", "pendente.json"}));
  EXPECT_EQ(read_bytes(folder.path() / "Orvalis-9.9.9-setup.exe"), setup);
  // The signer is asked about the whole download, before it takes its name.
  ASSERT_EQ(signer_asked.size(), 1u);
  EXPECT_EQ(signer_asked[0].filename(), "Orvalis-9.9.9-setup.exe.part");

  // The record is checked again, signer included, before it is used.
  const auto ready = ready_update(folder.path(), release.running, signer);
  // The result has two layers: the outer one is empty when there is no record, and the inner one
  // holds either the checked update or the reason it was refused.
  ASSERT_TRUE(ready && *ready);
  EXPECT_EQ((*ready)->sha256, prepared->sha256);
  EXPECT_EQ(signer_asked.size(), 2u);

  // The next cycle finds it ready: the manifest is read, the setup is not.
  served.asked.clear();
  // Only the two feed files may be requested this time, which shows that the setup already in the
  // folder was accepted instead of being downloaded again.
  ASSERT_TRUE(prepare_update(feed_url, release, folder.path(), served.fetch(), signer));
  EXPECT_EQ(served.asked, (std::vector<std::string>{feed_url, feed_url + ".sig"}));

  // Once that version runs, the record is no reason to install anything.
  const auto installed = ready_update(folder.path(), version("9.9.9"), signer);
  ASSERT_TRUE(installed && !*installed);
  EXPECT_EQ(installed->error().refusal, Refusal::version_not_newer);
  // The refusal deletes both the setup and its record, so the next call finds no record at all and
  // its outer layer is empty.
  EXPECT_TRUE(files().empty());
  EXPECT_FALSE(ready_update(folder.path(), release.running, signer));
}

TEST_F(UpdatePrepare, LeavesNothingBehindWhenACheckFails) {
  auto tampered = setup;
  // Flipping one bit keeps the length the same, so only the hash can reveal the change.
  tampered[1000] ^= 1;
  struct Case {
    const char* what;
    std::string url;  // the body changed, or removed when `body` is nothing
    std::optional<std::string> body;
    Refusal refusal;
    std::optional<std::string> signer = std::nullopt;
    std::string running = "1.0";
  };
  // One byte too many still gets through the transfer and fails on size, while twice the size is
  // stopped by the fetch limit and counts as a failed download. An overlong signature likewise
  // stops at its own limit, before any signature check. The two version cases serve the feed
  // unchanged and differ only in what is running.
  const Case cases[] = {
      {"a tampered setup", setup_url, tampered, Refusal::download_hash},
      {"a truncated setup", setup_url, setup.substr(0, setup.size() - 10), Refusal::download_size},
      {"a setup a byte longer", setup_url, setup + "x", Refusal::download_size},
      {"a setup much longer", setup_url, setup + setup, Refusal::download_failed},
      {"no setup there", setup_url, std::nullopt, Refusal::download_failed},
      {"a manifest signed by another key", feed_url + ".sig",
       read_bytes(dir() / "atualizacao.other.sig"), Refusal::signature_invalid},
      {"a signature too long to be one", feed_url + ".sig", signature + std::string(80, 'x'),
       Refusal::feed_unreachable},
      {"no manifest", feed_url, std::nullopt, Refusal::feed_unreachable},
      {"the same version", setup_url, setup, Refusal::version_not_newer, std::nullopt, "9.9.9"},
      {"a downgrade", setup_url, setup, Refusal::version_not_newer, std::nullopt, "10.0"},
      {"a setup of another signer", setup_url, setup, Refusal::signer_other, "outro signatário"},
  };
  for (const auto& c : cases) {
    // Changes go into a copy, so one case's altered or missing body does not carry over to the
    // next.
    FakeFeed feed = served;
    if (c.body) {
      feed.bodies[c.url] = *c.body;
    } else {
      feed.bodies.erase(c.url);
    }
    // Assigned for every case, which also clears a refusal left by an earlier one.
    signer_refusal = c.signer;
    Release running = release;
    running.running = version(c.running);
    const auto prepared = prepare_update(feed_url, running, folder.path(), feed.fetch(), signer);
    ASSERT_FALSE(prepared) << c.what;
    EXPECT_EQ(prepared.error().refusal, c.refusal) << c.what << ": " << prepared.error().text();
    // All cases share one folder, so this also guarantees that the next case starts with it empty.
    EXPECT_TRUE(files().empty()) << c.what;
  }
}

TEST_F(UpdatePrepare, ARecordThatNoLongerChecksIsRemoved) {
  ASSERT_TRUE(prepare_update(feed_url, release, folder.path(), served.fetch(), signer));
  const auto record = folder.path() / kPendingFile;
  const auto good_record = read_bytes(record);
  const auto file = folder.path() / "Orvalis-9.9.9-setup.exe";
  struct Case {
    const char* what;
    std::function<void()> change;
    Refusal refusal;
  };
  const Case cases[] = {
      {"the setup changed", [&] { std::ofstream(file, std::ios::binary | std::ios::app) << "x"; },
       Refusal::download_size},
      {"the record unreadable", [&] { std::ofstream(record) << "{\"versao\": "; },
       Refusal::pending_malformed},
      {"a record naming a file elsewhere",
       [&] {
         // The rest of the record stays valid, so the refusal can only come from the file name,
         // which must not lead out of the folder.
         auto json = nlohmann::json::parse(good_record);
         json["arquivo"] = "../Orvalis-9.9.9-setup.exe";
         std::ofstream(record) << json.dump();
       },
       Refusal::pending_malformed},
      {"another signer by now", [&] { signer_refusal = "outro signatário"; },
       Refusal::signer_other},
  };
  for (const auto& c : cases) {
    // Both files are written again for each case because the refusal before it removed them. The
    // streams are temporaries, closed at the end of each statement, so the bytes are on disk
    // before the check reads them.
    std::ofstream(file, std::ios::binary) << setup;
    std::ofstream(record) << good_record;
    signer_refusal.reset();
    c.change();
    const auto ready = ready_update(folder.path(), release.running, signer);
    ASSERT_TRUE(ready && !*ready) << c.what;
    EXPECT_EQ(ready->error().refusal, c.refusal) << c.what;
    EXPECT_TRUE(files().empty()) << c.what;
  }
}

TEST(UpdateDownload, KeepsOnlyTheAnnouncedBytes) {
  testing::TempFolder folder;
  std::string setup(200'000, '\0');
  // Fills the data with a pattern that repeats only every 251 bytes: positions 0, 1 and 2 hold 0,
  // 7 and 14, and position 36 holds 252 % 251 = 1.
  for (std::size_t i = 0; i < setup.size(); ++i) setup[i] = static_cast<char>(i * 7 % 251);
  Sha256 hash;
  hash.update(setup);
  const auto digest = hash.finish();
  auto altered = setup;
  altered[150'000] ^= 1;
  struct Case {
    const char* what;
    std::optional<std::string> contents;  // nothing: no file
    std::expected<void, Refusal> outcome;
  };
  const Case cases[] = {
      {"the setup", setup, {}},
      {"cut short", setup.substr(0, setup.size() - 1), std::unexpected(Refusal::download_size)},
      {"half of it", setup.substr(0, setup.size() / 2), std::unexpected(Refusal::download_size)},
      {"empty", std::string(), std::unexpected(Refusal::download_size)},
      {"a byte more", setup + "x", std::unexpected(Refusal::download_size)},
      {"one byte changed", altered, std::unexpected(Refusal::download_hash)},
      {"not there", std::nullopt, std::unexpected(Refusal::download_unreadable)},
  };
  for (const auto& c : cases) {
    const auto file = folder.path() / "Orvalis-setup.exe";
    if (c.contents) std::ofstream(file, std::ios::binary) << *c.contents;
    EXPECT_EQ(verify_download(file, setup.size(), digest), c.outcome) << c.what;
    // The file survives only when the check passes; for the case without a file both sides are
    // false.
    EXPECT_EQ(fs::exists(file), c.outcome.has_value()) << c.what;
    // Needed for the last case, which writes nothing and would otherwise find a file left by a
    // passing one. Removing a file that is not there is no error.
    fs::remove(file);
  }
}

TEST(UpdateFeedChoice, FollowsThePolicies) {
  const std::string built_in =
      "https://" + std::string(kHost) + "/cliente/windows/atualizacao.json";
  struct Case {
    const char* what;
    UpdatePolicy policy;
    bool has_key;
    std::expected<std::string, Refusal> feed;
  };
  // Being turned off wins over a mirror. A mirror may be on any host but must use https, and a bad
  // or empty mirror address is refused instead of falling back to the built-in feed.
  const Case cases[] = {
      {"the defaults", {}, true, built_in},
      {"turned off", {false, std::nullopt}, true, std::unexpected(Refusal::turned_off)},
      {"turned off, with a mirror",
       {false, "https://espelho.example.com/a.json"},
       true,
       std::unexpected(Refusal::turned_off)},
      {"a build without a key", {}, false, std::unexpected(Refusal::no_release_key)},
      {"a company's mirror",
       {true, "https://espelho.example.com/orvalis/atualizacao.json"},
       true,
       "https://espelho.example.com/orvalis/atualizacao.json"},
      {"a mirror over plain http",
       {true, "http://espelho.example.com/a.json"},
       true,
       std::unexpected(Refusal::feed_address)},
      {"a mirror that is no address",
       {true, "espelho/a.json"},
       true,
       std::unexpected(Refusal::feed_address)},
      {"an empty mirror address", {true, ""}, true, std::unexpected(Refusal::feed_address)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_feed(c.policy, built_in, c.has_key), c.feed) << c.what;
  }
  EXPECT_EQ(choose_feed({}, this_release().feed, true), built_in) << "the build's own feed";
}

TEST(UpdateSchedule, FirstAfterTheServiceAnswersThenEverySixHours) {
  // The schedule is handed every time as an argument, so the test moves through hours without
  // waiting or reading a clock.
  const UpdateSchedule::Clock::time_point start{};
  const std::string feed = "https://" + std::string(kHost) + "/cliente/windows/atualizacao.json";
  UpdateSchedule schedule(feed);
  // Starting up: however long it takes, no check until the service answers.
  EXPECT_FALSE(schedule.take_due(start));
  EXPECT_FALSE(schedule.take_due(start + 7h));
  EXPECT_FALSE(schedule.next_check());

  const auto answered = start + 7h + 3s;
  schedule.service_answered(answered);
  EXPECT_EQ(schedule.next_check(), answered);
  // Taking a due check returns the feed's address and at the same moment sets the next one six
  // hours on, which is why asking again at once gives nothing.
  EXPECT_EQ(schedule.take_due(answered), feed);
  EXPECT_FALSE(schedule.take_due(answered)) << "one check per cycle";
  schedule.service_answered(answered + 1h);  // later answers change nothing
  EXPECT_FALSE(schedule.take_due(answered + 6h - 1s));
  EXPECT_EQ(schedule.take_due(answered + 6h), feed);
  // A late timer (a suspended PC): the next cycle counts from the check.
  EXPECT_EQ(schedule.take_due(answered + 20h), feed);
  // The check was due at 12 h but taken at 20 h, so the next is at 20 + 6 = 26 h; the missed time
  // is not made up with extra checks.
  EXPECT_EQ(schedule.next_check(), answered + 26h);
}

TEST(UpdateSchedule, NeverDueWithoutAFeed) {
  // These are the reasons choose_feed can give in the table above. Its result goes straight into
  // the schedule, which must then stay idle even after the service has answered and a whole day
  // has passed.
  for (auto refusal : {Refusal::turned_off, Refusal::no_release_key, Refusal::feed_address}) {
    UpdateSchedule schedule{std::unexpected(refusal)};
    schedule.service_answered({});
    EXPECT_FALSE(schedule.take_due(UpdateSchedule::Clock::time_point{} + 24h)) << describe(refusal);
    EXPECT_FALSE(schedule.next_check());
  }
}

}  // namespace
}  // namespace orvalis::update
