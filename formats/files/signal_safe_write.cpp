/*
 * Calls write() repeatedly, advancing past each partial write, until the text is out or a call
 * returns zero or fails.
 */
#include "signal_safe_write.h"

#include <unistd.h>

#include <cstring>

namespace tsl2 {

void WriteToStandardError(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace tsl2
