// What the fuzz targets share: a scratch folder for readers that take a
// file, and the delivered physics data for targets that vary only one file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tsl2::fuzz {

// The delivered ICRUSoft.dat, AirMUtr.dat and Mus.dat.
inline std::filesystem::path DataFolder() { return TESSALIN_DATA_DIR; }

// One folder per process, removed when the process ends normally. The
// delivered physics files are copied into it once, so that a target can
// replace one of them and read all three.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("tessalin-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    for (const char* name : {"ICRUSoft.dat", "AirMUtr.dat", "Mus.dat"}) {
      std::filesystem::copy_file(DataFolder() / name, path / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    static const std::filesystem::path removeAtExit = path;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return path;
  }();
  return folder;
}

inline void WriteBytes(const std::filesystem::path& file, const std::uint8_t* data,
                       std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Puts back the delivered copy of a physics file after a target replaced it.
inline void RestoreDelivered(const char* name) {
  std::filesystem::copy_file(DataFolder() / name, ScratchFolder() / name,
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace tsl2::fuzz
