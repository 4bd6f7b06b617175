// Why an update was not taken: each check that can stop one, and the line
// the log gets for it.
#pragma once

#include <string>

namespace orvalis::update {

enum class Refusal {
  turned_off,           // the administrators' policy turned updates off
  no_release_key,       // the build has no public key to check a feed with
  feed_address,         // the feed's address is not an HTTPS URL
  signature_malformed,  // the signature file is no DER ECDSA signature
  signature_invalid,    // not the release key's signature of this manifest
  manifest_malformed,   // not a JSON object
  manifest_format,      // a format this program does not read
  manifest_fields,      // a field missing, one too many or of the wrong type
  version_malformed,    // not a dotted version
  version_not_newer,    // the running version or an older one
  address_malformed,    // the setup's address is no URL
  address_not_https,    // the setup's address is not HTTPS
  address_other_host,   // the setup is not on the service's host
  size_malformed,       // the size is not a plausible number of bytes
  hash_malformed,       // the SHA-256 is not 64 lower-case hex digits
  download_unreadable,  // the downloaded file could not be read
  download_size,        // the download is shorter or longer than announced
  download_hash,        // the download's SHA-256 is another
  feed_unreachable,     // the manifest or its signature could not be fetched
  download_failed,      // the setup program could not be fetched or written
  signer_other,         // the setup's Authenticode signer is not the program's
  pending_malformed,    // the record of a setup ready to install is unreadable
};

// A sentence in Portuguese for the log.
std::string describe(Refusal refusal);

}  // namespace orvalis::update
