// Authenticode signatures of a PE file: where its headers keep the checksum
// and the certificate table's entry, what the PKCS#7 SignedData in that
// table says (signer, digest algorithm, the digest it signs), and the PE
// image digest computed here to compare with it. Nothing of the file is
// trusted: every offset and length is checked before use, the table is read
// only up to MAX_CERTIFICATE_TABLE bytes, and the DER is parsed by libcrypto
// within the bytes the table holds.
#ifndef SATCHEL_TOOLS_SIGNATURE_H
#define SATCHEL_TOOLS_SIGNATURE_H

#include <string>

#include "bytes.h"
#include "codec.h"

namespace satchel {

enum : uint32_t {
  // Larger certificate tables are reported, not read (a signature with its
  // chain takes a few KB).
  MAX_CERTIFICATE_TABLE = 1u << 20,
  WIN_CERT_HEAD = 8,  // dwLength, wRevision, wCertificateType
  WIN_CERT_REVISION_2 = 0x0200,
  WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002,
};

// The header fields a signature changes.
struct PeFields {
  bool pe = false;               // an MZ header leading to "PE\0\0" and an optional header
  std::string error;             // why not
  uint64_t checksumAt = 0;       // the optional header's CheckSum (4 bytes)
  uint64_t securityEntryAt = 0;  // the certificate table's data directory entry (8 bytes)
  bool hasSecurityEntry = false; // the optional header has room for it (NumberOfRvaAndSizes > 4)
  uint32_t tableOffset = 0, tableSize = 0;  // the entry's file offset and size; size 0: unsigned
};

PeFields ReadPeFields(const ReadAt &read, uint64_t size);
PeFields ReadPeFields(const uint8_t *data, size_t size);

struct SignatureInfo {
  PeFields fields;
  bool present = false;       // the entry names a certificate table
  std::string error;          // set when the table or its signature cannot be read
  uint32_t offset = 0, size = 0;  // the table
  uint64_t trailing = 0;      // file bytes after the table (not covered by the digest)
  std::string subject;        // the signer's certificate subject ("/CN=.../O=...")
  std::string issuer;
  std::string digestAlgorithm;  // "sha256", ...
  std::string signedDigest;     // hex, as the signature states it
  std::string fileDigest;       // hex, the PE image digest of this file
  bool digestMatches = false;
};

// The signature of the file read through `read` (`size` bytes); the digest
// is computed in pieces.
SignatureInfo ReadSignature(const ReadAt &read, uint64_t size);
SignatureInfo ReadSignature(const uint8_t *data, size_t size);

}  // namespace satchel

#endif
