// The Authenticode reader on a file signed here (openssl makes the test
// certificate, osslsigncode signs the runtime) and on hostile variants of
// it: a seeded mutation loop in one process over the headers' entry, the
// certificate table and its PKCS#7, and the file's length. Every outcome is
// a report: no crash, no read outside the file, and a digest said to match
// only when it was computed and equals the signed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "format/bytes.h"
#include "format/signature.h"

using namespace satchel;

namespace {

const char *kSubject = "/CN=Satchel Test Signer/O=Satchel Example Co.";

// The runtime signed once per process.
const Bytes &SignedRuntime() {
  static Bytes file;
  if (!file.empty()) return file;
  char dir[] = "/tmp/satchel-signature-XXXXXX";
  if (!mkdtemp(dir)) return file;
  std::string d = dir;
  std::string commands =
      "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 -subj '" +
      kSubject + "' >/dev/null 2>&1 && osslsigncode sign -certs cert.pem -key key.pem -n Satchel -in '" +
      SATCHEL_RUNTIME_EXE + "' -out signed.exe >/dev/null 2>&1";
  if (std::system(commands.c_str()) == 0) {
    std::string error;
    ReadFile(d + "/signed.exe", file, error);
  }
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  return file;
}

void CheckReport(const SignatureInfo &s, size_t size, size_t iteration) {
  if (s.digestMatches) {
    ASSERT_FALSE(s.fileDigest.empty()) << iteration;
    ASSERT_EQ(s.fileDigest, s.signedDigest) << iteration;
    ASSERT_FALSE(s.digestAlgorithm.empty()) << iteration;
  }
  if (s.present && s.error.empty()) {
    ASSERT_TRUE(InRange(s.offset, s.size, size)) << iteration;
    ASSERT_LE(s.size, (uint32_t)MAX_CERTIFICATE_TABLE) << iteration;
  }
  if (!s.present) ASSERT_TRUE(s.subject.empty() && s.fileDigest.empty()) << iteration;
}

}  // namespace

TEST(signature, SignedFileReportsSignerAlgorithmAndDigest) {
  const Bytes &file = SignedRuntime();
  ASSERT_FALSE(file.empty()) << "openssl and osslsigncode must sign the runtime (scripts/setup.sh installs them)";
  SignatureInfo s = ReadSignature(file.data(), file.size());
  ASSERT_TRUE(s.present) << s.error;
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.subject, kSubject);
  EXPECT_EQ(s.issuer, kSubject);
  EXPECT_EQ(s.digestAlgorithm, "sha256");
  EXPECT_TRUE(s.digestMatches);
  EXPECT_EQ(s.trailing, 0u);
  EXPECT_EQ((uint64_t)s.offset + s.size, file.size());

  Bytes unsigned_;
  std::string error;
  ASSERT_TRUE(ReadFile(SATCHEL_RUNTIME_EXE, unsigned_, error)) << error;
  SignatureInfo none = ReadSignature(unsigned_.data(), unsigned_.size());
  EXPECT_TRUE(none.fields.pe);
  EXPECT_FALSE(none.present);

  // The digest covers the image but neither the checksum nor the table's
  // entry nor the table.
  struct Case {
    const char *what;
    uint64_t at;
    bool matches;
  } cases[] = {
      {"a byte of the image", 1000, false},
      {"a byte of the headers", 2, false},
      {"the checksum", s.fields.checksumAt, true},
      {"the last byte before the table", s.offset - 1, false},
  };
  for (const Case &c : cases) {
    Bytes changed = file;
    changed[c.at] ^= 0x40;
    SignatureInfo t = ReadSignature(changed.data(), changed.size());
    EXPECT_EQ(t.digestMatches, c.matches) << c.what;
    EXPECT_EQ(t.subject, kSubject) << c.what;
  }
  // Bytes after the table are not covered, and reported.
  Bytes longer = file;
  longer.resize(file.size() + 3, 0);
  SignatureInfo t = ReadSignature(longer.data(), longer.size());
  EXPECT_TRUE(t.digestMatches);
  EXPECT_EQ(t.trailing, 3u);
}

TEST(signature, MutatedSignaturesGiveBoundedReports) {
  const Bytes &file = SignedRuntime();
  ASSERT_FALSE(file.empty());
  SignatureInfo clean = ReadSignature(file.data(), file.size());
  ASSERT_TRUE(clean.digestMatches);
  const uint64_t entry = clean.fields.securityEntryAt, table = clean.offset;
  std::mt19937 rng(25);
  for (size_t i = 0; i < 4000; i++) {
    Bytes m = file;
    switch (rng() % 5) {
      case 0:  // the table's entry: offset and size
        for (int k = 0, n = 1 + (int)(rng() % 4); k < n; k++) m[entry + rng() % 8] = (uint8_t)rng();
        break;
      case 1:  // the WIN_CERTIFICATE head and the first DER bytes
        for (int k = 0, n = 1 + (int)(rng() % 4); k < n; k++) m[table + rng() % 64] = (uint8_t)rng();
        break;
      case 2:  // anywhere in the PKCS#7
        for (int k = 0, n = 1 + (int)(rng() % 8); k < n; k++) m[table + rng() % clean.size] = (uint8_t)rng();
        break;
      case 3:  // cut inside the table
        m.resize(table + rng() % clean.size);
        break;
      default:  // the PE headers
        for (int k = 0, n = 1 + (int)(rng() % 3); k < n; k++) m[rng() % 512] = (uint8_t)rng();
        break;
    }
    SignatureInfo s = ReadSignature(m.data(), m.size());
    CheckReport(s, m.size(), i);
  }
}
