// Reading a whole file that is known to be at most so large. A device or a
// named pipe is refused rather than read (it could block or never end), and
// a file above the limit is refused rather than held in memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tsl2 {

// The file's bytes. Throws FileError: Open (the system's reason) when it
// cannot be opened ("the file does not exist", "a loop of symbolic links,
// not a file"); Read with tooLargeReason above maxBytes (ReadProblem
// TooLarge), "a folder, not a file" for a folder (Folder), "not a regular
// file (a device or a named pipe is not read)" for anything else but a
// regular file (NotRegular), and with "the file cannot be read" when reading
// fails (Other).
std::string ReadBoundedFile(const std::filesystem::path& file, std::size_t maxBytes,
                            const std::string& tooLargeReason);

}  // namespace tsl2
