// Base64 (RFC 4648, with padding) of bytes that must pass through a text
// format unchanged: a job file of code page 932 with its CR LF line ends
// inside the JSON run record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsl2 {

std::string Base64Encode(std::string_view bytes);

// The bytes, or nothing for text that is not Base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace tsl2
