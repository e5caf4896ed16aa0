// Reading a whole input file with a bound: opened without waiting (a named
// pipe or a device never blocks the open), checked after opening to be a
// regular file, refused when larger than its format allows, and read up to
// that size at most, so that no input can hang a program or fill its memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tsl2 {

// The file's bytes. Throws FileError (Open) naming the file when it cannot be
// opened, is not a regular file (a folder, a device, a pipe, a socket) or is
// larger than maxBytes, and (Read) when reading fails.
std::string ReadBoundedFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

}  // namespace tsl2
