// What a reader of the front end asks of a file before it opens it: that it
// is a regular file (a folder, a device such as /dev/zero or a named pipe
// would fail late, spin or block the window) and small enough to be what it
// claims to be.
#pragma once

#include <cstdint>
#include <string>

namespace tessalin {

enum class InputFileProblem { None, Missing, Folder, NotRegular, TooLarge };

struct InputFileCheck {
  InputFileProblem problem = InputFileProblem::None;
  std::uintmax_t size = 0;  // bytes, when the file is a regular file
};

// Looks at path (following links) without opening it.
InputFileCheck CheckInputFile(const std::string& path, std::uintmax_t maxBytes);

}  // namespace tessalin
