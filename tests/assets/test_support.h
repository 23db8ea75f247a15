#pragma once
// Helpers of the asset tests: files of the source tree, SHA-256 hash sources computed here.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvela::test {

inline std::string readSourceFile(const std::string& relative) {
  std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

// "'sha256-" + base64(SHA-256(bytes)) + "'", computed with OpenSSL's one-shot calls.
inline std::string hashSourceOf(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

}  // namespace orvela::test
