// Reference for the large-answer benchmark: reads the given files and
// Base64-encodes them in this process, as the host must at the least.
// Prints "base64 <ms> <bytes>".
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t total = 0, encoded = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary | std::ios::ate);
    std::string bytes(std::size_t(f.tellg()), '\0');
    f.seekg(0);
    f.read(bytes.data(), std::streamsize(bytes.size()));
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    constexpr std::size_t chunk = 3 * (1u << 20);
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      std::size_t n = std::min(chunk, bytes.size() - at);
      written += std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + written,
                                             reinterpret_cast<const unsigned char*>(bytes.data()) + at, int(n)));
    }
    total += bytes.size();
    encoded += written;
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("base64 %.1f %zu %zu\n", ms, total, encoded);
  return 0;
}
