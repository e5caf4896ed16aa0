// SHA-256 of a file's bytes, in lower-case hex: what ties a result to its
// sidecar and its run record, so that a file from another run is told apart
// even when its header is the same.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tsl2 {

inline constexpr std::size_t SHA256_HEX_DIGITS = 64;

// Incremental form, for a writer that hashes what it writes.
class Sha256 {
 public:
  Sha256();
  void Add(const char* data, std::size_t size);
  void Add(std::string_view text) { Add(text.data(), text.size()); }
  // The 64 hex digits; the hash is finished and starts afresh afterwards.
  std::string Hex();

 private:
  alignas(16) unsigned char state_[128];  // nettle's sha256_ctx, kept opaque
};

std::string Sha256Hex(std::string_view bytes);

// True for exactly 64 lower-case hex digits.
bool IsSha256Hex(std::string_view text);

}  // namespace tsl2
