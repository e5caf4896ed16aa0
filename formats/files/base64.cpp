/*
 * Encoding writes Nettle's raw output into a string sized exactly by BASE64_ENCODE_RAW_LENGTH.
 * Decoding fills a worst-case BASE64_DECODE_LENGTH buffer, trims it to the decoded count, and
 * returns nothing when a character or the final padding is rejected.
 */
#include "base64.h"

#include <nettle/base64.h>

#include <cstdint>

namespace tsl2 {

std::string Base64Encode(std::string_view bytes) {
  std::string text(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
  base64_encode_raw(text.data(), bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  std::string bytes(BASE64_DECODE_LENGTH(text.size()), '\0');
  base64_decode_ctx context;
  base64_decode_init(&context);
  std::size_t length = bytes.size();
  if (!base64_decode_update(&context, &length, reinterpret_cast<std::uint8_t*>(bytes.data()),
                            text.size(), text.data()) ||
      !base64_decode_final(&context)) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace tsl2
