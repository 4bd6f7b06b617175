/*
 * Compares the publishers of two signed files and finds the running program's own path. The
 * reference's signer is read first, then Windows judges the candidate's signature, and the
 * candidate's signer is read and compared last. Reading a signer judges nothing by itself, so the
 * comparison counts only after the signature has been accepted. Refusals come back as text for the
 * caller.
 */
#include "win32/signer.hpp"

#include "base/win32/windows.hpp"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace orvalis::win32 {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Equality covers the encoded subject, the key's algorithm identifier and the key bits, compared
// byte for byte. Serial number and validity are left out, so a certificate renewed with the same
// name and key still matches, while a new key does not.
struct Signer {
  std::vector<BYTE> subject;
  std::string key_algorithm;
  std::vector<BYTE> key;
  friend bool operator==(const Signer&, const Signer&) = default;
};

std::vector<BYTE> bytes(const CRYPT_DATA_BLOB& blob) {
  return {blob.pbData, blob.pbData + blob.cbData};
}

// The leaf certificate of the file's first signer, from the signature the
// file carries.
std::expected<Signer, std::string> signer_of(const fs::path& file) {
  DWORD encoding = 0, content = 0, format = 0;
  HCERTSTORE store_handle = nullptr;
  HCRYPTMSG message_handle = nullptr;
  // Takes only a signature embedded in the file; one held in a separate catalog ends here as
  // unsigned.
  if (!::CryptQueryObject(CERT_QUERY_OBJECT_FILE, file.c_str(),
                          CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY,
                          0, &encoding, &content, &format, &store_handle, &message_handle,
                          nullptr)) {
    return std::unexpected("sem assinatura Authenticode");
  }
  const std::unique_ptr<void, decltype(&::CryptMsgClose)> message(message_handle, ::CryptMsgClose);
  const std::unique_ptr<void, void (*)(HCERTSTORE)> store(
      store_handle, [](HCERTSTORE s) { ::CertCloseStore(s, 0); });
  // Two calls: the first, without a buffer, gives the size, the second fills it. Index 0 is the
  // first signer.
  DWORD size = 0;
  if (!::CryptMsgGetParam(message.get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size)) {
    return std::unexpected("assinatura sem signatário");
  }
  std::vector<BYTE> info(size);
  if (!::CryptMsgGetParam(message.get(), CMSG_SIGNER_CERT_INFO_PARAM, 0, info.data(), &size)) {
    return std::unexpected("assinatura sem signatário");
  }
  const CERT_CONTEXT* leaf =
      ::CertFindCertificateInStore(store.get(), kEncoding, 0, CERT_FIND_SUBJECT_CERT,
                                   reinterpret_cast<CERT_INFO*>(info.data()), nullptr);
  if (!leaf) return std::unexpected("o certificado do signatário não está na assinatura");
  const auto& key = leaf->pCertInfo->SubjectPublicKeyInfo;
  // Everything is copied out, because the blobs and key point into the certificate context freed
  // below.
  Signer signer{.subject = bytes(leaf->pCertInfo->Subject),
                .key_algorithm = key.Algorithm.pszObjId ? key.Algorithm.pszObjId : "",
                .key = {key.PublicKey.pbData, key.PublicKey.pbData + key.PublicKey.cbData}};
  ::CertFreeCertificateContext(leaf);
  return signer;
}

// The signature as Windows judges it: the file's hash, the chain to a
// trusted root, code signing. Revocation is not fetched (the check runs
// without waiting on a network the update itself may not have).
std::expected<void, std::string> trusted(const fs::path& file) {
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof(file_info);
  file_info.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // VERIFY leaves state in data that a second call with CLOSE releases, whatever the status was.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  (void)::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (status != ERROR_SUCCESS) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(status));
    return std::unexpected(std::string("assinatura não aceita pelo Windows: ") + text);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> same_signer(const fs::path& candidate, const fs::path& reference) {
  const auto ours = signer_of(reference);
  // An unsigned reference ends the check before the candidate is looked at.
  if (!ours) return std::unexpected("o programa em execução não é assinado");
  if (auto valid = trusted(candidate); !valid) return valid;
  const auto theirs = signer_of(candidate);
  if (!theirs) return std::unexpected(theirs.error());
  if (*theirs != *ours) return std::unexpected("outro signatário");
  return {};
}

fs::path running_program() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A full buffer means a cut path: 260 characters grow to 520, then 1040, until the length
    // returned is below the size.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace orvalis::win32
