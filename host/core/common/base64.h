#pragma once
// Base64, standard alphabet with padding: signatures and digests in release
// manifests, keys, and file contents handed to the page.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvaz {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// Appends the encoding of bytes to out. A long input may come in pieces
// whose sizes are multiples of three (all but the last).
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);
// Strict: padded or unpadded, no white space or other characters.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace korvaz
