/*
 * Carries an update from the feed to a recorded setup, and checks that record again whenever it is
 * read. prepare_update fetches and checks the manifest, reuses a setup that is already ready, or
 * else clears the folder, downloads to a ".part" file, checks it, renames it and writes the record
 * last. ready_update reads the record back and repeats the checks. The folder is the only state
 * the two share, and forget_update empties it of setups and record.
 */
#include "lib/update/updater.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "base/files.hpp"
#include "lib/update/download.hpp"

namespace orvalis::update {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxPendingBytes = 4096;

// Lower-case digits, because hex_digest refuses others when the record is read back.
std::string hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xf];
  }
  return text;
}

Failure refused(Refusal refusal, std::string detail = {}) { return {refusal, std::move(detail)}; }

void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// The sink accepts every piece, so the limit is left to `fetch`. Text gathered before a failure is
// dropped.
std::expected<std::string, Failure> fetch_text(const Fetch& fetch, const std::string& url,
                                               std::uint64_t max_bytes) {
  std::string text;
  auto fetched = fetch(url, max_bytes, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  if (!fetched) return std::unexpected(refused(Refusal::feed_unreachable, fetched.error()));
  return text;
}

// A plain file name, no folder in it, of the form the download gets.
bool plain_setup_name(std::string_view name) {
  // The record's file name is joined to the folder and may then be deleted, so separators, a drive
  // colon and ".." are refused: "Orvalis-1.4.0-setup.exe" passes, "Orvalis-/../x-setup.exe" does
  // not.
  return name.starts_with("Orvalis-") && name.ends_with("-setup.exe") &&
         name.find_first_of("/\\:") == std::string_view::npos && name.find("..") == name.npos;
}

// parse_pending demands exactly these four names and types; a change here needs the same change
// there, or each new record is refused.
std::string pending_text(const Pending& pending) {
  return nlohmann::json{{"versao", pending.version},
                        {"arquivo", pending.file},
                        {"tamanho", pending.size},
                        {"sha256", hex(pending.sha256)}}
             .dump() +
         "\n";
}

std::optional<Pending> parse_pending(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || json.size() != 4) return std::nullopt;
  const auto field = [&json](const char* name) { return json.find(name); };
  const auto version = field("versao");
  const auto file = field("arquivo");
  const auto size = field("tamanho");
  const auto sha256 = field("sha256");
  // Each iterator is compared with end() before it is dereferenced, and the order of the tests
  // keeps it so.
  if (version == json.end() || !version->is_string() || file == json.end() || !file->is_string() ||
      size == json.end() || !size->is_number_unsigned() || sha256 == json.end() ||
      !sha256->is_string()) {
    return std::nullopt;
  }
  const auto digest = hex_digest(sha256->get_ref<const std::string&>());
  if (!digest) return std::nullopt;
  return Pending{.version = version->get<std::string>(),
                 .file = file->get<std::string>(),
                 .size = size->get<std::uint64_t>(),
                 .sha256 = *digest};
}

// Everything in the record checked again; the file removed when it fails.
std::expected<Pending, Failure> check_pending(const fs::path& folder, const Pending& pending,
                                              const Version& running, const SignerCheck& signer) {
  // The name is checked before any path is made from it. A malformed record therefore deletes
  // nothing here; ready_update clears the folder afterwards.
  const auto version = Version::parse(pending.version);
  if (!version || !plain_setup_name(pending.file) || pending.size == 0 ||
      pending.size > kMaxSetupBytes) {
    return std::unexpected(refused(Refusal::pending_malformed));
  }
  const fs::path setup = folder / pending.file;
  // The usual end of a record after its install: the running version has caught up with it, and
  // the setup is no longer needed.
  if (*version <= running) {
    remove_quietly(setup);
    return std::unexpected(refused(Refusal::version_not_newer, pending.version));
  }
  // verify_download has already removed the file when it refuses, unlike the signer check below,
  // which needs its own removal.
  if (auto checked = verify_download(setup, pending.size, pending.sha256); !checked) {
    return std::unexpected(refused(checked.error(), pending.file));
  }
  if (auto same = signer(setup); !same) {
    remove_quietly(setup);
    return std::unexpected(refused(Refusal::signer_other, same.error()));
  }
  return pending;
}

}  // namespace

// Without a refusal the line starts with "falha"; with detail "x" it reads "falha (x)".
std::string Failure::text() const {
  std::string line = refusal ? describe(*refusal) : std::string("falha");
  if (!detail.empty()) line += " (" + detail + ")";
  return line;
}

std::expected<Pending, Failure> prepare_update(const std::string& feed, const Release& release,
                                               const fs::path& folder, const Fetch& fetch,
                                               const SignerCheck& signer) {
  // Tested before any network use, and needed for the *release.key below.
  if (!release.key) return std::unexpected(refused(Refusal::no_release_key));
  auto manifest_text = fetch_text(fetch, feed, kMaxManifestBytes);
  if (!manifest_text) return std::unexpected(manifest_text.error());
  auto signature = fetch_text(fetch, feed + ".sig", kMaxSignatureBytes);
  if (!signature) return std::unexpected(signature.error());
  // The text goes in exactly as fetched, since the signature covers its bytes; trimming or
  // re-encoding it would make the check fail.
  auto manifest =
      check_feed(*manifest_text, *signature, *release.key, release.running, release.service_host);
  if (!manifest) return std::unexpected(refused(manifest.error()));

  // version_text has passed Version::parse, which accepts only digits and dots, so the name built
  // here satisfies plain_setup_name.
  Pending wanted{.version = manifest->version_text,
                 .file = "Orvalis-" + manifest->version_text + "-setup.exe",
                 .size = manifest->size,
                 .sha256 = manifest->sha256};
  // Ready from an earlier cycle: nothing to download again.
  if (auto ready = ready_update(folder, release.running, signer);
      ready && *ready && (*ready)->version == wanted.version && (*ready)->sha256 == wanted.sha256) {
    // ready_update has just checked the file's hash and signer again. Comparing the digest as well
    // as the version means a setup published anew under the same version is downloaded.
    return **ready;
  }

  // Whatever an earlier cycle left (another version, a cut download) goes.
  forget_update(folder);
  std::error_code error;
  // A failure here is not examined, because it shows when the file below cannot be opened.
  fs::create_directories(folder, error);
  const fs::path part = folder / (wanted.file + ".part");
  const fs::path setup = folder / wanted.file;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(refused(Refusal::download_failed, "sem pasta de download"));
    // One byte past the announced size tells a longer file from an exact one.
    auto fetched = fetch(manifest->address, manifest->size + 1, [&out](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      return static_cast<bool>(out);
    });
    // Closed by hand before the test: closing flushes the last bytes, and an error there shows
    // only in the stream's state. The file must also be complete before it is read back and
    // renamed.
    out.close();
    // Both are tested because the fetch may succeed while the last flush fails. fetched.error() is
    // read only when there is an error.
    if (!fetched || !out) {
      remove_quietly(part);
      return std::unexpected(
          refused(Refusal::download_failed, fetched ? "erro de escrita" : fetched.error()));
    }
  }
  // All checks run on the ".part" file, so the final name only appears on a setup that passed
  // them.
  if (auto checked = verify_download(part, wanted.size, wanted.sha256); !checked) {
    return std::unexpected(refused(checked.error()));
  }
  if (auto same = signer(part); !same) {
    remove_quietly(part);
    return std::unexpected(refused(Refusal::signer_other, same.error()));
  }
  fs::rename(part, setup, error);
  if (error) {
    remove_quietly(part);
    return std::unexpected(refused(Refusal::download_failed, error.message()));
  }
  // Written last, so that a record does not name a setup still being fetched. If the program stops
  // between the rename and this line, the setup has no record, and the next prepare_update sweeps
  // it away.
  if (!replace_file_atomically(folder / kPendingFile, pending_text(wanted))) {
    remove_quietly(setup);
    return std::unexpected(refused(Refusal::download_failed, "registro não gravado"));
  }
  return wanted;
}

// Three outcomes: nothing when there is no record, a Failure when it does not check, and the
// Pending when it does. Callers must test the optional before the expected inside it.
std::optional<std::expected<Pending, Failure>> ready_update(const fs::path& folder,
                                                            const Version& running,
                                                            const SignerCheck& signer) {
  const fs::path record = folder / kPendingFile;
  std::error_code error;
  if (!fs::exists(record, error)) return std::nullopt;
  const auto text = read_file_bounded(record, kMaxPendingBytes);
  // A record that cannot be read and one that cannot be parsed both leave this empty and end as
  // pending_malformed.
  const auto pending = text ? parse_pending(*text) : std::nullopt;
  std::expected<Pending, Failure> checked =
      pending ? check_pending(folder, *pending, running, signer)
              : std::unexpected(refused(Refusal::pending_malformed));
  // Sweeps the whole folder, so a setup the record failed to name properly goes as well.
  if (!checked) forget_update(folder);
  return checked;
}

void forget_update(const fs::path& folder) {
  // The folder is the updates' own: every setup in it goes, whatever the
  // record says (it may be the part that cannot be read).
  std::error_code error;
  // The error_code forms keep a missing folder from throwing: the loop is then skipped or cut
  // short, and the record is still removed below.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    auto name = entry->path().filename().string();
    // Drops the 5 characters of ".part" for the name test only, so "Orvalis-1.4.0-setup.exe.part"
    // matches too; the removal uses the entry's real path.
    if (name.ends_with(".part")) name.resize(name.size() - 5);
    if (plain_setup_name(name)) remove_quietly(entry->path());
  }
  remove_quietly(folder / kPendingFile);
}

}  // namespace orvalis::update
