/*
 * Checks and creates release signatures for downloaded update artifacts. verifyArtifact is the
 * entry point: it picks the digest with digestAlgoFor and compares the manifest's digest with the
 * one the caller computed through Digester or fileDigest. It then dispatches on the signature
 * algorithm: libsodium Ed25519 over the digest bytes, Ed25519ph streamed over the file at path, or
 * OpenSSL ECDSA P-256 over the digest. PublicKey::parse turns configured key text into either a
 * raw Ed25519 key or a shared OpenSSL P-256 key, and the publisher functions derive keys, export
 * them as PEM or DER, and sign. Each public function that reaches libsodium calls sodiumInit
 * first.
 */
#include "update/crypto.h"
#include "common/text.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace korvaz::update {
namespace {

// std::call_once makes concurrent first callers wait for a single sodium_init; every later call
// returns at once.
void sodiumInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable randomness: nothing safe can follow
  });
}

// Deleter for File, so every early return in the file readers closes the stream; the null pointer
// from a failed fopen is skipped.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ECDSA signatures come as 64 raw bytes (r then s) or as a DER sequence.
Bytes ecdsaDer(const Bytes& sig) {
  // Anything other than 64 bytes is passed through as DER for EVP_PKEY_verify to judge. A 64-byte
  // input is split with r from bytes 0 to 31 and s from bytes 32 to 63, both big-endian.
  if (sig.size() != 64) return sig;
  ECDSA_SIG* es = ECDSA_SIG_new();
  BIGNUM* r = BN_bin2bn(sig.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(sig.data() + 32, 32, nullptr);
  Bytes out;
  // ECDSA_SIG_set0 takes r and s only when it succeeds; otherwise they remain this function's to
  // free below, and out stays empty so the caller rejects.
  if (es && r && s && ECDSA_SIG_set0(es, r, s) == 1) {
    r = s = nullptr;  // owned by es now
    // The first i2d call with a null buffer only measures the DER length; the second writes into
    // out and advances p.
    int n = i2d_ECDSA_SIG(es, nullptr);
    if (n > 0) {
      out.resize(std::size_t(n));
      unsigned char* p = out.data();
      i2d_ECDSA_SIG(es, &p);
    }
  }
  // BN_free and ECDSA_SIG_free accept null, so these three frees cover the success path (r and s
  // already cleared) and every failure path alike.
  BN_free(r);
  BN_free(s);
  ECDSA_SIG_free(es);
  return out;
}

bool ecdsaVerify(EVP_PKEY* key, const Bytes& digest, const Bytes& sig) {
  Bytes der = ecdsaDer(sig);
  // An empty result means the 64-byte form could not be converted, which counts as a failed check.
  if (der.empty()) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  // No message digest is set: the signed value is the artifact's digest itself.
  bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
            EVP_PKEY_verify(ctx, der.data(), der.size(), digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

// Ed25519ph over the file: libsodium's pre-hash state is SHA-512 of the
// message, i.e. exactly the artifact's SHA-512 digest.
Status ed25519phVerify(const std::array<std::uint8_t, 32>& pk, const Bytes& sig, const std::string& path) {
  // crypto_sign_BYTES is 64, the size the message names.
  if (sig.size() != crypto_sign_BYTES) return fail("signature is " + std::to_string(sig.size()) + " bytes, want 64");
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail("cannot read the artifact");
  crypto_sign_ed25519ph_state st;
  crypto_sign_ed25519ph_init(&st);
  // The file is streamed in 64 KiB chunks, so memory use does not grow with the artifact's size.
  std::vector<unsigned char> buf(64 * 1024);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) crypto_sign_ed25519ph_update(&st, buf.data(), n);
  // fread returns 0 both at end of file and on error; ferror separates the two, so a failed read
  // is not verified as if the file had ended there.
  if (std::ferror(f.get())) return fail("cannot read the artifact");
  // final_verify returns 0 only when the signature matches the SHA-512 of every byte fed in above.
  if (crypto_sign_ed25519ph_final_verify(&st, sig.data(), pk.data()) != 0) return fail("invalid signature");
  return {};
}

}  // namespace

// Escapes the quote and the backslash, writes newline, tab and CR as letter escapes, and turns
// other control bytes and DEL into lower-case \xHH; bytes from 0x80 up pass unchanged. Example: a,
// a quote, then byte 0x01 becomes "a\"a\x01" with surrounding quotes.
std::string quotedText(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// An ed25519ph signature overrides digestAlgo because its pre-hash is SHA-512. Case is ignored, so
// "SHA256" gives sha256; a value such as "md5" gives nullopt, which verifyArtifact rejects.
std::optional<DigestAlgo> digestAlgoFor(const Artifact& a) {
  if (lower(a.signatureAlgo) == "ed25519ph") return DigestAlgo::sha512;
  std::string d = lower(a.digestAlgo);
  if (d.empty() || d == "sha256") return DigestAlgo::sha256;
  if (d == "sha512") return DigestAlgo::sha512;
  return std::nullopt;
}

Digester::Digester(DigestAlgo algo) : ctx_(EVP_MD_CTX_new()) {
  // Only sha512 selects SHA-512; any other value uses SHA-256.
  if (!ctx_ || EVP_DigestInit_ex(ctx_, algo == DigestAlgo::sha512 ? EVP_sha512() : EVP_sha256(), nullptr) != 1)
    std::abort();  // OpenSSL without SHA-2 cannot verify anything
}

Digester::~Digester() { EVP_MD_CTX_free(ctx_); }

void Digester::update(const void* data, std::size_t n) { EVP_DigestUpdate(ctx_, data, n); }

Bytes Digester::finish() {
  // The buffer is sized for OpenSSL's largest digest, then cut to the reported length: 32 bytes
  // for SHA-256, 64 for SHA-512.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_, out.data(), &n);
  out.resize(n);
  return out;
}

// Streams the file through a Digester in 64 KiB chunks; an open failure and a read error each fail
// with the path, and an empty file gives the digest of empty input.
Result<Bytes> fileDigest(const std::string& path, DigestAlgo algo) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail("cannot open " + path);
  Digester d(algo);
  std::vector<unsigned char> buf(64 * 1024);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) d.update(buf.data(), n);
  if (std::ferror(f.get())) return fail("cannot read " + path);
  return d.finish();
}

// ec_ stays null, which is exactly what isEd25519 tests.
PublicKey PublicKey::ed25519(const std::array<std::uint8_t, 32>& raw) {
  PublicKey k;
  k.raw_ = raw;
  return k;
}

// The shared_ptr owns the key from the first line, so every return frees it except the P-256
// branch, which moves it into the result. Ed25519 keys are copied out as 32 raw bytes; EC keys are
// accepted only when the group name is prime256v1, OpenSSL's name for P-256.
Result<PublicKey> PublicKey::fromPkey(EVP_PKEY* owned) {
  std::shared_ptr<EVP_PKEY> pkey(owned, EVP_PKEY_free);
  if (EVP_PKEY_get_base_id(owned) == EVP_PKEY_ED25519) {
    std::array<std::uint8_t, 32> raw{};
    std::size_t n = raw.size();
    if (EVP_PKEY_get_raw_public_key(owned, raw.data(), &n) != 1 || n != raw.size())
      return fail("public key: cannot read the Ed25519 key");
    return ed25519(raw);
  }
  if (EVP_PKEY_get_base_id(owned) == EVP_PKEY_EC) {
    // A group name that does not fit the zeroed 64-byte buffer makes the lookup fail, which ends
    // as an unsupported key.
    char group[64] = {};
    std::size_t n = 0;
    if (EVP_PKEY_get_utf8_string_param(owned, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &n) == 1 &&
        std::string_view(group) == "prime256v1") {
      PublicKey k;
      k.ec_ = std::move(pkey);
      return k;
    }
  }
  return fail("public key: only Ed25519 and P-256 keys are supported");
}

// Forms are tried in order: 32 untrimmed bytes without a PEM marker as a raw key, then trimmed
// PEM, then binary DER on the untrimmed text, then Base64 of 32 raw bytes or of DER.
Result<PublicKey> PublicKey::parse(std::string_view text) {
  // Checked before trimming so a binary key whose first or last bytes look like white space is not
  // cut short.
  if (text.size() == 32 && text.find("-----BEGIN") == std::string_view::npos) {
    std::array<std::uint8_t, 32> raw{};
    std::copy(text.begin(), text.end(), raw.begin());
    return ed25519(raw);
  }
  std::string t = trim(text);
  if (t.empty()) return fail("public key: empty");
  if (t.find("-----BEGIN") != std::string::npos) {
    // Build settings often carry the PEM block on one line with "\n" escapes.
    std::string pem;
    // Each two-character backslash-n becomes a real line break; any other backslash is kept as it
    // is.
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == 'n') {
        pem += '\n';
        ++i;
      } else {
        pem += t[i];
      }
    }
    // The added break ends the END line even when the setting carried none.
    pem += '\n';
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY* k = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!k) return fail("public key: not a valid PEM public key");
    return fromPkey(k);
  }
  // d2i_PUBKEY advances p past what it consumed; stopping short of the end means trailing bytes,
  // and such input is rejected.
  auto fromDer = [](std::string_view bytes) -> EVP_PKEY* {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* start = p;
    EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, long(bytes.size()));
    if (k && p != start + bytes.size()) {
      EVP_PKEY_free(k);
      return nullptr;
    }
    return k;
  };
  // Binary DER starts with a SEQUENCE tag; it is tried untrimmed because its
  // last byte may look like white space.
  if (static_cast<unsigned char>(text[0]) == 0x30) {
    if (EVP_PKEY* k = fromDer(text)) return fromPkey(k);
  }
  // Decoded from the trimmed text; input that looked like DER but failed to parse also arrives
  // here.
  auto decoded = base64Decode(t);
  if (!decoded) return fail("public key: not PEM, DER, raw or Base64");
  // Exactly 32 decoded bytes are taken as a raw Ed25519 key; any other length must be a DER public
  // key.
  if (decoded->size() == 32) {
    std::array<std::uint8_t, 32> raw{};
    std::copy(decoded->begin(), decoded->end(), raw.begin());
    return ed25519(raw);
  }
  EVP_PKEY* k = fromDer(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
  if (!k) return fail("public key: not a valid DER public key");
  return fromPkey(k);
}

// The checks run in order: a signature must exist, the digest algorithm must be known, a digest
// named in the manifest must equal computed, and only then is the signature checked. An empty
// a.digest skips the comparison and leaves the signature over computed to decide.
Status verifyArtifact(const Artifact& a, const Bytes& computed, const std::string& path, const PublicKey& key) {
  sodiumInit();
  if (a.signature.empty()) return fail("updater: a public key is configured, so the release must carry a signature");
  if (!digestAlgoFor(a)) return fail("updater: unsupported digest algorithm " + quotedText(a.digestAlgo));
  if (!a.digest.empty() && a.digest != computed) return fail("updater: digest mismatch");
  const std::string algo = lower(a.signatureAlgo);
  if (algo == "ed25519") {
    // The Ed25519 signature covers the computed digest bytes, not the file; the key-kind and
    // length checks short-circuit before libsodium is called.
    bool ok =
        key.isEd25519() && a.signature.size() == crypto_sign_BYTES &&
        crypto_sign_verify_detached(a.signature.data(), computed.data(), computed.size(), key.ed25519Raw().data()) == 0;
    if (!ok) return fail("updater: ed25519 signature did not verify");
    return {};
  }
  if (algo == "ed25519ph") {
    // This branch ignores computed and reads the file at path again.
    Status st = key.isEd25519() ? ed25519phVerify(key.ed25519Raw(), a.signature, path)
                                : Status(fail("public key is not an Ed25519 key"));
    if (!st) return fail("updater: ed25519ph signature did not verify: " + st.error());
    return {};
  }
  if (algo == "ecdsa-p256") {
    // The configured Ed25519 key cannot check an ECDSA signature.
    if (key.isEd25519() || !ecdsaVerify(key.ecKey(), computed, a.signature))
      return fail("updater: ecdsa-p256 signature did not verify");
    return {};
  }
  return fail("updater: unsupported signature algorithm " + quotedText(a.signatureAlgo));
}

// Deterministic: the same seed always yields the same publicKey and secret, and secret holds the
// seed followed by the public key.
SigningKey signingKeyFromSeed(const std::array<std::uint8_t, 32>& seed) {
  sodiumInit();
  SigningKey k;
  k.seed = seed;
  crypto_sign_seed_keypair(k.publicKey.data(), k.secret.data(), seed.data());
  return k;
}

SigningKey generateSigningKey() {
  sodiumInit();
  std::array<std::uint8_t, 32> seed{};
  // The seed comes from libsodium's generator; only this local copy is zeroed, while the returned
  // key keeps its own copy of the seed.
  randombytes_buf(seed.data(), seed.size());
  SigningKey k = signingKeyFromSeed(seed);
  sodium_memzero(seed.data(), seed.size());
  return k;
}

// Wraps the raw key as DER, a form parse accepts directly or in Base64. The length is measured
// first and written second; any failure returns empty bytes.
Bytes publicKeyDer(const std::array<std::uint8_t, 32>& raw) {
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
  Bytes out;
  if (k) {
    int n = i2d_PUBKEY(k, nullptr);
    if (n > 0) {
      out.resize(std::size_t(n));
      unsigned char* p = out.data();
      i2d_PUBKEY(k, &p);
    }
  }
  EVP_PKEY_free(k);
  return out;
}

std::string publicKeyPem(const std::array<std::uint8_t, 32>& raw) {
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
  BIO* bio = BIO_new(BIO_s_mem());
  std::string out;
  if (k && bio && PEM_write_bio_PUBKEY(bio, k) == 1) {
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the text is copied out before
    // BIO_free; any failure returns an empty string.
    long n = BIO_get_mem_data(bio, &data);
    out.assign(data, std::size_t(n));
  }
  BIO_free(bio);
  EVP_PKEY_free(k);
  return out;
}

// For verifyArtifact's ed25519 branch to accept the result, message must be the artifact digest
// that branch compares against.
Bytes signEd25519(const SigningKey& k, const Bytes& message) {
  sodiumInit();
  Bytes sig(crypto_sign_BYTES);
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), k.secret.data());
  return sig;
}

// Mirrors ed25519phVerify: the same 64 KiB streaming into a pre-hash state, so the signature
// covers the SHA-512 of the whole file.
Result<Bytes> signEd25519ph(const SigningKey& k, const std::string& path) {
  sodiumInit();
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail("cannot open " + path);
  crypto_sign_ed25519ph_state st;
  crypto_sign_ed25519ph_init(&st);
  std::vector<unsigned char> buf(64 * 1024);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) crypto_sign_ed25519ph_update(&st, buf.data(), n);
  if (std::ferror(f.get())) return fail("cannot read " + path);
  Bytes sig(crypto_sign_BYTES);
  crypto_sign_ed25519ph_final_create(&st, sig.data(), nullptr, k.secret.data());
  return sig;
}

}  // namespace korvaz::update
