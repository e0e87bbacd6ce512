/*
 * Encodes with OpenSSL's block encoder and decodes strictly with libsodium, using the unpadded
 * variant when the length is not a multiple of four.
 */
#include "common/base64.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace korvaz {

void appendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
  std::size_t at = out.size();
  // Sizes the output for the padded result first: 4 characters per started triple, so 5 bytes give
  // 8.
  out.resize(at + 4 * ((bytes.size() + 2) / 3));
  // The block encoder takes an int length: whole triples at a time.
  constexpr std::size_t kChunk = 3 * (1u << 20);
  for (std::size_t i = 0; i < bytes.size(); i += kChunk) {
    std::size_t n = std::min(kChunk, bytes.size() - i);
    // Each chunk but the last is a multiple of three, so padding can appear only at the very end;
    // the returned count advances at.
    at += std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + at, bytes.data() + i, int(n)));
  }
  out.resize(at);
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  appendBase64(out, bytes);
  return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();
  });
  int variant = text.size() % 4 == 0 ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  // An upper bound on the decoded size; out is shrunk to the real count n.
  std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
  std::size_t n = 0;
  const char* end = nullptr;
  // Fails if decoding stopped before the end of text, as it does on white space or a stray
  // character.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, &end, variant) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(n);
  return out;
}

}  // namespace korvaz
