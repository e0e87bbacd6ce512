/*
 * Checks the update crypto code. PublicKey::parse must accept many encodings of an Ed25519 key and
 * a P-256 key, and refuse other input. verifyArtifact is run over a table of digest and signature
 * combinations, and the Base64 decoder's padding rules are tested. OpenSSL is called directly to
 * make the P-256 key, DER ECDSA signatures and an RSA key, so the code under test sees keys and
 * signatures it did not produce itself.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <optional>

#include "update/crypto.h"
#include "update_testkit.h"

using namespace korvaz::update;
using korvaz::Status;
using korvaz::testkit::TempDir;
using korvaz::testkit::writeFile;

namespace {

// Reinterprets bytes as characters, so DER or raw key bytes can be passed to parse as a string.
std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Holds a P-256 key pair newly generated by EVP_EC_gen for each EcKey and frees it on destruction.
struct EcKey {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ~EcKey() { EVP_PKEY_free(key); }
  // Writes the public half as a PEM SubjectPublicKeyInfo block into a memory BIO. The BIO owns the
  // data pointer, so the string copies the bytes before BIO_free.
  std::string pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, std::size_t(n));
    BIO_free(bio);
    return out;
  }
  // Signs the digest bytes as given, without hashing them again. The first EVP_PKEY_sign call has
  // a null buffer and only reports the maximum length; resize then trims to the DER length
  // actually produced, which varies between signatures.
  Bytes signDer(const Bytes& digest) const {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    std::size_t n = 0;
    EVP_PKEY_sign(ctx, nullptr, &n, digest.data(), digest.size());
    Bytes sig(n);
    EVP_PKEY_sign(ctx, sig.data(), &n, digest.data(), digest.size());
    sig.resize(n);
    EVP_PKEY_CTX_free(ctx);
    return sig;
  }
};

// Turns a DER ECDSA signature into the fixed 64-byte r||s form. Each number is left-padded with
// zeros to 32 bytes, so r always starts at offset 0 and s at offset 32.
Bytes rawEcdsa(const Bytes& der) {
  const unsigned char* p = der.data();
  ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
  Bytes out(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(s), out.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(s), out.data() + 32, 32);
  ECDSA_SIG_free(s);
  return out;
}

}  // namespace

TEST(UpdateCrypto, PublicKeyForms) {
  // A fixed seed gives the same Ed25519 key on every run.
  SigningKey k = signingKeyFromSeed({1, 2, 3});
  std::string pem = publicKeyPem(k.publicKey);
  ASSERT_EQ(pem.size(), 113u);  // the PEM SubjectPublicKeyInfo block
  std::string escaped;
  // escaped turns each newline into a backslash followed by n, so parse must accept the PEM
  // written on a single line.
  for (char c : pem) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  Bytes der = publicKeyDer(k.publicKey);
  std::string raw(k.publicKey.begin(), k.publicKey.end());

  // Seven encodings of one key: PEM, one-line PEM, DER bytes, the raw bytes, Base64 of raw, Base64
  // of DER, and Base64 with surrounding whitespace. Each must yield the same raw Ed25519 key.
  for (const std::string& form : {pem, escaped, asText(der), raw, base64Encode(Bytes(raw.begin(), raw.end())),
                                  base64Encode(der), "  " + base64Encode(der) + "\n"}) {
    auto key = PublicKey::parse(form);
    ASSERT_TRUE(key.ok()) << form << ": " << key.error();
    ASSERT_TRUE(key->isEd25519());
    EXPECT_EQ(key->ed25519Raw(), k.publicKey);
  }

  EcKey ec;
  // A P-256 key also parses, but reports that it is not Ed25519.
  auto p256 = PublicKey::parse(ec.pem());
  ASSERT_TRUE(p256.ok()) << p256.error();
  EXPECT_FALSE(p256->isEd25519());

  EVP_PKEY* rsa = EVP_RSA_gen(1024);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, rsa);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string rsaPem(data, std::size_t(n));
  BIO_free(bio);
  EVP_PKEY_free(rsa);

  // Refused: empty or blank text, non-key text, a valid RSA PEM, Base64 of 31 bytes (one short of
  // a raw Ed25519 key), and PEM armour around a body too short to be a key.
  for (const std::string& bad :
       {std::string(), std::string("   "), std::string("not a key!"), rsaPem, base64Encode(Bytes(31, 1)),
        std::string("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----")})
    EXPECT_FALSE(PublicKey::parse(bad).ok()) << bad;
}

// Each row is an artifact as a manifest would describe it, checked by verifyArtifact against
// digests computed here from the real file.
TEST(UpdateCrypto, SignatureVerificationTable) {
  TempDir dir;
  const std::string file = dir / "artifact.bin";
  writeFile(file, std::string(200000, 'k') + "payload");
  const Bytes sha256 = *fileDigest(file, DigestAlgo::sha256);
  const Bytes sha512 = *fileDigest(file, DigestAlgo::sha512);
  SigningKey signer = signingKeyFromSeed({9});
  SigningKey other = signingKeyFromSeed({10});
  const PublicKey key = PublicKey::ed25519(signer.publicKey);
  EcKey ec;
  const PublicKey ecKey = *PublicKey::parse(ec.pem());
  // ECDSA signs the SHA-256 digest. The P-256 rows leave digestAlgo empty, so they pass only if an
  // empty name selects sha256.
  const Bytes ecDer = ec.signDer(sha256);

  Bytes tampered = sha256;
  // Flipping the lowest bit of the first byte gives a digest that matches no file here.
  tampered[0] ^= 1;

  // Rows without .digest carry no expected digest, so only the signature decides. The tampered row
  // shows that a given digest is compared before any signature check.
  struct Case {
    const char* what;
    Artifact a;
    const PublicKey* key;
    std::string error;  // empty: verifies
  } cases[] = {
      {"ed25519 over sha256",
       {.digest = sha256, .signatureAlgo = "ed25519", .signature = signEd25519(signer, sha256)},
       &key,
       ""},
      {"ed25519 over sha512, algorithm names in any case",
       {.digestAlgo = "SHA512", .signatureAlgo = "ED25519", .signature = signEd25519(signer, sha512)},
       &key,
       ""},
      {"ed25519ph",
       {.digest = sha512, .signatureAlgo = "ed25519ph", .signature = *signEd25519ph(signer, file)},
       &key,
       ""},
      {"ed25519ph forces sha512 whatever digestAlgo says",
       {.digestAlgo = "sha256", .signatureAlgo = "ed25519ph", .signature = *signEd25519ph(signer, file)},
       &key,
       ""},
      {"ecdsa-p256 DER with a P-256 key", {.signatureAlgo = "ecdsa-p256", .signature = ecDer}, &ecKey, ""},
      {"ecdsa-p256 raw r||s with a P-256 key",
       {.signatureAlgo = "ecdsa-p256", .signature = rawEcdsa(ecDer)},
       &ecKey,
       ""},
      {"tampered digest",
       {.digest = tampered, .signatureAlgo = "ed25519", .signature = signEd25519(signer, sha256)},
       &key,
       "updater: digest mismatch"},
      {"signature over another file",
       {.signatureAlgo = "ed25519", .signature = signEd25519(signer, tampered)},
       &key,
       "updater: ed25519 signature did not verify"},
      {"wrong key",
       {.digest = sha256, .signatureAlgo = "ed25519", .signature = signEd25519(other, sha256)},
       &key,
       "updater: ed25519 signature did not verify"},
      {"ed25519ph wrong key",
       {.signatureAlgo = "ed25519ph", .signature = *signEd25519ph(other, file)},
       &key,
       "updater: ed25519ph signature did not verify: invalid signature"},
      {"ed25519ph short signature",
       {.signatureAlgo = "ed25519ph", .signature = Bytes(10)},
       &key,
       "updater: ed25519ph signature did not verify: signature is 10 bytes, want 64"},
      {"ecdsa refused by the Ed25519 key",
       {.signatureAlgo = "ecdsa-p256", .signature = ecDer},
       &key,
       "updater: ecdsa-p256 signature did not verify"},
      {"ed25519 refused by a P-256 key",
       {.signatureAlgo = "ed25519", .signature = signEd25519(signer, sha256)},
       &ecKey,
       "updater: ed25519 signature did not verify"},
      {"unknown algorithm",
       {.digest = sha256, .signatureAlgo = "rsa-pss", .signature = Bytes(64)},
       &key,
       "updater: unsupported signature algorithm \"rsa-pss\""},
      {"unknown digest",
       {.digestAlgo = "md5", .signatureAlgo = "ed25519", .signature = Bytes(64)},
       &key,
       "updater: unsupported digest algorithm \"md5\""},
      {"missing signature though the digest matches",
       {.digest = sha256},
       &key,
       "updater: a public key is configured, so the release must carry a signature"},
  };
  for (const auto& c : cases) {
    // digestAlgoFor picks which precomputed digest plays the caller's hash of the file. For the
    // ed25519ph row that names sha256, it must still pick sha512 for that row to pass.
    const Bytes& computed = digestAlgoFor(c.a) == DigestAlgo::sha512 ? sha512 : sha256;
    // The path is passed as well, because signEd25519ph signs from the file itself rather than
    // from a digest.
    Status st = verifyArtifact(c.a, computed, file, *c.key);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << c.what << ": " << st.error();
    } else {
      EXPECT_EQ(st.error(), c.error) << c.what;
    }
  }
}

// Padding is optional, but an = before the last character, a character from the URL alphabet, or a
// lone character is refused. "AAE" is 18 bits and decodes to two bytes {0, 1}, while "A" carries
// only 6 bits, less than one byte.
TEST(UpdateCrypto, Base64WithOrWithoutPadding) {
  EXPECT_EQ(base64Decode("AAE="), (Bytes{0, 1}));
  EXPECT_EQ(base64Decode("AAE"), (Bytes{0, 1}));
  EXPECT_EQ(base64Decode(""), Bytes{});
  EXPECT_FALSE(base64Decode("AA=E").has_value());
  EXPECT_FALSE(base64Decode("AAE-").has_value());  // URL alphabet is not accepted
  EXPECT_FALSE(base64Decode("A").has_value());
}
