/*
 * Wraps nettle's SHA-256, keeping its context in the fixed, aligned buffer of each Sha256 so that
 * users need no nettle header; Hex finishes the digest and nettle resets the context for a new
 * hash.
 */
#include "sha256.h"

#include <nettle/sha2.h>

namespace tsl2 {

// Guarantees at compile time that the 128-byte buffer can hold nettle's context.
static_assert(sizeof(sha256_ctx) <= 128, "Sha256 keeps nettle's context in place");

namespace {
sha256_ctx* Context(unsigned char* state) { return reinterpret_cast<sha256_ctx*>(state); }
}  // namespace

Sha256::Sha256() { sha256_init(Context(state_)); }

void Sha256::Add(const char* data, std::size_t size) {
  sha256_update(Context(state_), size, reinterpret_cast<const std::uint8_t*>(data));
}

std::string Sha256::Hex() {
  static constexpr char HEX[] = "0123456789abcdef";
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(Context(state_), sizeof digest, digest);  // also starts afresh
  std::string text;
  text.reserve(SHA256_HEX_DIGITS);
  for (const std::uint8_t byte : digest) {
    // High nibble first, so the byte 0x3c gives "3c".
    text += HEX[byte >> 4];
    text += HEX[byte & 0xf];
  }
  return text;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.Add(bytes);
  return hash.Hex();
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != SHA256_HEX_DIGITS) return false;
  for (const char c : text) {
    // Upper-case digits are refused, matching what Hex produces.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace tsl2
