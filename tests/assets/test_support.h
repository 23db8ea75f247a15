/*
 * Reads files of the source tree as raw bytes and computes their CSP hash sources, so that tests
 * can compare the compiled-in table with the files themselves. The Windows and OpenSSL versions of
 * hashSourceOf must give the same string for the same bytes.
 */
#pragma once
// Helpers of the asset tests: files of the source tree, SHA-256 hash sources computed here.

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <bcrypt.h>
#include <wincrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/sha.h>
#endif

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvela::test {

// A file that cannot be opened gives an empty string, not an error.
inline std::string readSourceFile(const std::string& relative) {
  std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

#ifdef _WIN32
// "'sha256-" + base64(SHA-256(bytes)) + "'", computed by the system (CNG and CryptoAPI).
inline std::string hashSourceOf(const std::string& bytes) {
  unsigned char digest[32];
  BCRYPT_ALG_HANDLE sha256 = nullptr;
  // Failures return a text in parentheses, which matches no hash source, so the comparison fails
  // and shows the cause.
  if (BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
    return "(no SHA-256 provider)";
  const NTSTATUS hashed =
      BCryptHash(sha256, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                 static_cast<ULONG>(bytes.size()), digest, sizeof digest);
  // Closed before the status is checked, so both outcomes release the provider.
  BCryptCloseAlgorithmProvider(sha256, 0);
  if (hashed != 0) return "(BCryptHash failed)";
  char b64[64] = {};
  DWORD n = sizeof b64;
  if (!CryptBinaryToStringA(digest, sizeof digest, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, b64,
                            &n))
    return "(CryptBinaryToStringA failed)";
  return "'sha256-" + std::string(b64, n) + "'";
}
#else
// "'sha256-" + base64(SHA-256(bytes)) + "'", computed with OpenSSL's one-shot calls.
inline std::string hashSourceOf(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  // Returns 44 for the 32 digest bytes, not counting the NUL it also writes.
  const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}
#endif

}  // namespace orvela::test
