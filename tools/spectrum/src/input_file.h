// The files the tool reads at run time (the engine's coefficient files, a
// bow-tie table), read whole and bounded.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tessalin::spectrum {

// The file's bytes. A folder, a device, a named pipe or a file above
// maxBytes is refused without being read; throws SpectrumError naming the
// file and why.
std::string ReadInputFile(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace tessalin::spectrum
