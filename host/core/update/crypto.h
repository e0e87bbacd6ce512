#pragma once
// Digests, Base64, the release-signing key and signature checks. The crypto
// itself is libsodium (Ed25519, Ed25519ph) and OpenSSL (SHA-2, key parsing,
// ECDSA); this file only decides which primitive applies.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "common/result.h"
#include "update/release.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace korvaz::update {

using Bytes = std::vector<std::uint8_t>;

using korvaz::base64Decode;
using korvaz::base64Encode;

// A value quoted with escapes, as error texts show it.
std::string quotedText(std::string_view s);

enum class DigestAlgo { sha256, sha512 };

// The digest an artifact is checked with: "sha256" (also when empty) or
// "sha512", case-insensitive; "ed25519ph" forces SHA-512. Unknown: nullopt.
std::optional<DigestAlgo> digestAlgoFor(const Artifact& a);

class Digester {
 public:
  explicit Digester(DigestAlgo algo);
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;
  void update(const void* data, std::size_t n);
  Bytes finish();

 private:
  EVP_MD_CTX* ctx_;
};

Result<Bytes> fileDigest(const std::string& path, DigestAlgo algo);

// The release-signing public key: Ed25519 (the configured kind) or, detected
// from PEM/DER, an EC P-256 key.
class PublicKey {
 public:
  // Accepts a PEM block (real or "\n"-escaped line breaks), DER, 32 raw
  // bytes, or Base64 of DER or of the raw 32 bytes.
  static Result<PublicKey> parse(std::string_view text);
  static PublicKey ed25519(const std::array<std::uint8_t, 32>& raw);
  bool isEd25519() const { return ec_ == nullptr; }
  const std::array<std::uint8_t, 32>& ed25519Raw() const { return raw_; }
  EVP_PKEY* ecKey() const { return ec_.get(); }

 private:
  static Result<PublicKey> fromPkey(EVP_PKEY* owned);
  std::array<std::uint8_t, 32> raw_{};
  std::shared_ptr<EVP_PKEY> ec_;
};

// Verification of a downloaded artifact at `path` whose digest (computed with
// digestAlgoFor) is `computed`. Texts are the updater's.
Status verifyArtifact(const Artifact& a, const Bytes& computed, const std::string& path, const PublicKey& key);

// Publisher side (the release tool and tests).
struct SigningKey {
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 32> publicKey{};
  std::array<std::uint8_t, 64> secret{};  // libsodium's seed||public form
};
SigningKey generateSigningKey();
SigningKey signingKeyFromSeed(const std::array<std::uint8_t, 32>& seed);
std::string publicKeyPem(const std::array<std::uint8_t, 32>& raw);
Bytes publicKeyDer(const std::array<std::uint8_t, 32>& raw);
Bytes signEd25519(const SigningKey& k, const Bytes& message);
Result<Bytes> signEd25519ph(const SigningKey& k, const std::string& path);

}  // namespace korvaz::update
