// Writing from a signal handler, where stdio and allocation are off limits.
#pragma once

namespace tsl2 {

// Writes the NUL-terminated text to standard error with write() alone, as
// far as the descriptor takes it; a failed write ends it quietly, since a
// handler has nowhere left to report one. Async-signal-safe.
void WriteToStandardError(const char* text);

}  // namespace tsl2
