/*
 * Reads a PE file's Authenticode signature and checks the digest it signs against the file.
 * ReadPeFields finds the checksum field, the security directory entry and the certificate table
 * that entry points to. ReadSignature reads that table, parses the first certificate as PKCS#7
 * with OpenSSL, and takes the signer's names and the signed digest from the indirect data.
 * PeDigest then hashes the file with the same algorithm over the ranges the signature covers. All
 * file access goes through ReadAt, in pieces; the pointer overloads wrap a buffer.
 */
#include "signature.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace satchel {

namespace {

uint16_t Le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

ReadAt MemoryReader(const uint8_t *data, size_t size) {
  return [data, size](uint64_t at, uint8_t *out, size_t n) {
    if (!InRange(at, n, size)) return false;
    std::memcpy(out, data + at, n);
    return true;
  };
}

std::string HexOf(const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Two lowercase digits per byte, high nibble first: 0xA5 gives "a5".
  for (size_t i = 0; i < n; i++) out += digits[p[i] >> 4], out += digits[p[i] & 15];
  return out;
}

// One DER element at p (before end): its tag, its content and where the next
// element starts. Definite lengths of at most four bytes only.
bool DerNext(const uint8_t *&p, const uint8_t *end, uint8_t &tag, const uint8_t *&content, size_t &length) {
  if (end - p < 2) return false;
  tag = p[0];
  size_t n = p[1];
  const uint8_t *q = p + 2;
  // In long form, the low 7 bits count the big-endian length bytes that follow. Example: 82 01 2C
  // gives 300.
  if (n & 0x80) {
    size_t bytes = n & 0x7F;
    if (bytes == 0 || bytes > 4 || (size_t)(end - q) < bytes) return false;
    n = 0;
    for (size_t i = 0; i < bytes; i++) n = n << 8 | *q++;
  }
  // The content must lie before end; p then moves past it to the next sibling.
  if ((size_t)(end - q) < n) return false;
  content = q;
  length = n;
  p = q + n;
  return true;
}

// SpcIndirectDataContent ::= SEQUENCE { data SEQUENCE {...},
//   messageDigest DigestInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET STRING } }
// The algorithm's OID element (tag and length included) and the digest.
bool ReadIndirectData(const uint8_t *der, size_t size, const uint8_t *&oid, size_t &oidSize, const uint8_t *&digest,
                      size_t &digestSize) {
  const uint8_t *p = der, *end = der + size, *content, *next;
  uint8_t tag;
  size_t length;
  if (!DerNext(p, end, tag, content, length) || tag != 0x30) return false;
  p = content, end = content + length;
  // Only the tag of the data element is checked before stepping over it.
  if (!DerNext(p, end, tag, content, length) || tag != 0x30) return false;  // data
  if (!DerNext(p, end, tag, content, length) || tag != 0x30) return false;  // messageDigest
  p = content, end = content + length;
  if (!DerNext(p, end, tag, content, length) || tag != 0x30) return false;  // AlgorithmIdentifier
  // next keeps the position after AlgorithmIdentifier, so the OCTET STRING is read there after
  // looking inside it.
  next = p;
  const uint8_t *a = content, *aEnd = content + length;
  oid = a;
  if (!DerNext(a, aEnd, tag, content, length) || tag != 0x06) return false;
  // oidSize spans tag, length and content, the form d2i_ASN1_OBJECT parses below.
  oidSize = (size_t)(a - oid);
  p = next;
  if (!DerNext(p, end, tag, content, length) || tag != 0x04) return false;
  digest = content;
  digestSize = length;
  return true;
}

std::string NameLine(X509_NAME *name) {
  if (!name) return "";
  char buf[512];
  // Names longer than the 512-byte buffer are cut.
  X509_NAME_oneline(name, buf, sizeof buf);
  return buf;
}

// The PE image digest: the file up to the table, without the checksum and
// the table's entry.
bool PeDigest(const ReadAt &read, const PeFields &f, const EVP_MD *md, std::string &hex) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), md, nullptr)) return false;
  // Skips the 4-byte checksum and the 8-byte security entry and stops at the table; a reversed
  // range hashes nothing. Example: checksum at 0xD8, entry at 0x128 and table at 0x5000 give
  // [0,0xD8), [0xDC,0x128), [0x130,0x5000).
  const uint64_t ranges[3][2] = {{0, f.checksumAt},
                                 {f.checksumAt + 4, f.securityEntryAt},
                                 {f.securityEntryAt + 8, f.tableOffset}};
  Bytes piece(1 << 16);
  for (const auto &r : ranges) {
    for (uint64_t at = r[0]; at < r[1];) {
      size_t n = (size_t)std::min<uint64_t>(piece.size(), r[1] - at);
      if (!read(at, piece.data(), n) || !EVP_DigestUpdate(ctx.get(), piece.data(), n)) return false;
      at += n;
    }
  }
  uint8_t out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!EVP_DigestFinal_ex(ctx.get(), out, &n)) return false;
  hex = HexOf(out, n);
  return true;
}

}  // namespace

PeFields ReadPeFields(const ReadAt &read, uint64_t size) {
  PeFields f;
  uint8_t dos[64];
  if (size < sizeof dos || !read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    f.error = "no MZ header";
    return f;
  }
  // e_lfanew, the PE header's file offset.
  uint64_t pe = Le32(dos + 0x3C);
  // Signature and COFF header (24 bytes), plus the optional header's 2-byte magic.
  uint8_t head[24 + 2];
  if (!InRange(pe, sizeof head, size) || !read(pe, head, sizeof head) || std::memcmp(head, "PE\0\0", 4) != 0) {
    f.error = "no PE header";
    return f;
  }
  uint64_t opt = pe + 24, optSize = Le16(head + 20);
  uint16_t magic = Le16(head + 24);
  if (magic != 0x10B && magic != 0x20B) {
    f.error = "unknown optional header magic " + Hex(magic);
    return f;
  }
  bool plus = magic == 0x20B;
  // In PE32+ the directory count and array sit 16 bytes further on.
  uint64_t countAt = opt + (plus ? 108 : 92), dirs = opt + (plus ? 112 : 96);
  uint8_t word[8];
  if (optSize < 68 || !InRange(opt, optSize, size)) {
    f.error = "the optional header runs past the file";
    return f;
  }
  // pe is true from here even when the security entry is absent; hasSecurityEntry tells the two
  // cases apart.
  f.pe = true;
  f.checksumAt = opt + 64;
  // Directory entry 4, at 8 bytes per entry.
  f.securityEntryAt = dirs + 4 * 8;
  // With 4 or fewer directories, or an optional header too short for entry 4, there is no entry,
  // which is not an error.
  if (countAt + 4 > opt + optSize || !read(countAt, word, 4) || Le32(word) <= 4 ||
      f.securityEntryAt + 8 > opt + optSize || !read(f.securityEntryAt, word, 8))
    return f;
  f.hasSecurityEntry = true;
  // This entry holds a file offset, not an RVA, then the size.
  f.tableOffset = Le32(word);
  f.tableSize = Le32(word + 4);
  return f;
}

PeFields ReadPeFields(const uint8_t *data, size_t size) { return ReadPeFields(MemoryReader(data, size), size); }

SignatureInfo ReadSignature(const ReadAt &read, uint64_t size) {
  SignatureInfo s;
  s.fields = ReadPeFields(read, size);
  const PeFields &f = s.fields;
  // With no table, present stays false and error stays empty.
  if (!f.pe || !f.hasSecurityEntry || f.tableSize == 0) return s;
  s.present = true;
  s.offset = f.tableOffset;
  s.size = f.tableSize;
  // The table must also start after the security entry, which keeps PeDigest's third range in
  // order.
  if (!InRange(f.tableOffset, f.tableSize, size) || f.tableOffset < f.securityEntryAt + 8) {
    s.error = "the certificate table (" + std::to_string(f.tableSize) + " bytes at " + std::to_string(f.tableOffset) +
              ") lies outside the file";
    return s;
  }
  s.trailing = size - f.tableOffset - f.tableSize;
  if (f.tableSize > MAX_CERTIFICATE_TABLE) {
    s.error = "the certificate table has " + std::to_string(f.tableSize) + " bytes, more than the " +
              std::to_string((uint32_t)MAX_CERTIFICATE_TABLE) + " read";
    return s;
  }
  Bytes table(f.tableSize);
  if (!read(f.tableOffset, table.data(), table.size())) {
    s.error = "the certificate table cannot be read";
    return s;
  }
  // WIN_CERTIFICATE: a 4-byte length, the revision at 4, the type at 6, then the data. Only the
  // first certificate is read.
  uint32_t length = table.size() >= WIN_CERT_HEAD ? Le32(table.data()) : 0;
  if (length < WIN_CERT_HEAD || length > table.size()) {
    s.error = "the first certificate's length " + std::to_string(length) + " does not fit the table";
    return s;
  }
  uint16_t revision = Le16(&table[4]), type = Le16(&table[6]);
  if (revision != WIN_CERT_REVISION_2 || type != WIN_CERT_TYPE_PKCS_SIGNED_DATA) {
    s.error = "the first certificate is not PKCS#7 signed data (revision " + Hex(revision) + ", type " + Hex(type) + ")";
    return s;
  }
  const unsigned char *der = &table[WIN_CERT_HEAD];
  // d2i parses only the first certificate's content: its length less the header.
  std::unique_ptr<PKCS7, void (*)(PKCS7 *)> p7(d2i_PKCS7(nullptr, &der, (long)(length - WIN_CERT_HEAD)), PKCS7_free);
  if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents) {
    s.error = "the certificate holds no PKCS#7 signed data";
    return s;
  }
  PKCS7 *inner = p7->d.sign->contents;
  char oidText[80];
  // The content type must be the indirect data, and its value an ASN.1 SEQUENCE that
  // ReadIndirectData parses.
  if (!inner->type || OBJ_obj2txt(oidText, sizeof oidText, inner->type, 1) <= 0 ||
      std::strcmp(oidText, "1.3.6.1.4.1.311.2.1.4") != 0 || !inner->d.other ||
      inner->d.other->type != V_ASN1_SEQUENCE || !inner->d.other->value.sequence) {
    s.error = "the signed data is no Authenticode indirect data";
    return s;
  }
  // Names come from the first signer only; the subject also needs that signer's certificate among
  // the embedded ones, found by issuer and serial.
  STACK_OF(PKCS7_SIGNER_INFO) *infos = PKCS7_get_signer_info(p7.get());
  if (infos && sk_PKCS7_SIGNER_INFO_num(infos) > 0) {
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    if (si && si->issuer_and_serial) {
      s.issuer = NameLine(si->issuer_and_serial->issuer);
      X509 *cert = p7->d.sign->cert ? X509_find_by_issuer_and_serial(p7->d.sign->cert, si->issuer_and_serial->issuer,
                                                                     si->issuer_and_serial->serial)
                                    : nullptr;
      if (cert) s.subject = NameLine(X509_get_subject_name(cert));
    }
  }
  // Parsing goes on after this; a later error replaces it, and otherwise it stays alongside the
  // digest result.
  if (s.subject.empty()) s.error = "the signer's certificate is not in the signature";
  const ASN1_STRING *seq = inner->d.other->value.sequence;
  const uint8_t *oid, *digest;
  size_t oidSize, digestSize;
  if (!ReadIndirectData(ASN1_STRING_get0_data(seq), (size_t)ASN1_STRING_length(seq), oid, oidSize, digest,
                        digestSize)) {
    s.error = "the indirect data holds no digest";
    return s;
  }
  s.signedDigest = HexOf(digest, digestSize);
  const unsigned char *o = oid;
  std::unique_ptr<ASN1_OBJECT, void (*)(ASN1_OBJECT *)> object(d2i_ASN1_OBJECT(nullptr, &o, (long)oidSize),
                                                                ASN1_OBJECT_free);
  // The algorithm comes from the OID in the indirect data, not from the signer info.
  const EVP_MD *md = object ? EVP_get_digestbyobj(object.get()) : nullptr;
  if (!md) {
    if (object) OBJ_obj2txt(oidText, sizeof oidText, object.get(), 1);
    s.error = std::string("unknown digest algorithm ") + (object ? oidText : "(unreadable)");
    return s;
  }
  // The short name, lowercased: SHA256 becomes sha256.
  s.digestAlgorithm = OBJ_nid2sn(EVP_MD_get_type(md));
  std::transform(s.digestAlgorithm.begin(), s.digestAlgorithm.end(), s.digestAlgorithm.begin(),
                 [](char c) { return (char)std::tolower((unsigned char)c); });
  if (!PeDigest(read, f, md, s.fileDigest)) {
    s.error = "the file cannot be read for its digest";
    return s;
  }
  // Both digests are lowercase hex from HexOf, so a string compare decides.
  s.digestMatches = s.fileDigest == s.signedDigest;
  return s;
}

SignatureInfo ReadSignature(const uint8_t *data, size_t size) { return ReadSignature(MemoryReader(data, size), size); }

}  // namespace satchel
