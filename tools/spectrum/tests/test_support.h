// Shared helpers of the spectrum tests: the engine's coefficients, a scratch
// folder, and the setup window's reader.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_coefficients.h"
#include "spectrum_format.h"

namespace tessalin::spectrum::testing {

inline const EngineCoefficients& Coefficients() {
  static const EngineCoefficients coefficients = ReadEngineCoefficients(SPECTRUM_ENGINE_DATA_DIR);
  return coefficients;
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("tessalin-spectrum-" + std::string(info->test_suite_name()) + "-" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What the setup window takes from a spectrum file, read by the format
// library's reader (the one the setup window uses).
struct LoadedSpectrum {
  std::string Comment;
  int LastDirection = 0;
  std::vector<double> Position, Filtration;
  std::vector<std::vector<double>> Fluence;  // [direction][bin 0..299]
  std::size_t FieldsLeftOver = 0;
};

// Reads text as the setup window does; fails the test when the reader
// refuses it.
inline LoadedSpectrum LoadLikeSetupWindow(const std::string& text) {
  LoadedSpectrum loaded;
  try {
    const tsl2::SpectrumTable table = tsl2::ParseSpectrumText(text, "spectrum.csv");
    loaded.Comment = table.Comment;
    loaded.LastDirection = table.LastDirection();
    loaded.Position = table.Position;
    loaded.Filtration = table.Filtration;
    for (const auto& bins : table.Fluence) loaded.Fluence.emplace_back(bins.begin(), bins.end());
    loaded.FieldsLeftOver = table.FieldsLeftOver;
  } catch (const tsl2::FileError& error) {
    ADD_FAILURE() << "line " << error.line() << ", " << error.field() << ": " << error.what();
  }
  return loaded;
}

}  // namespace tessalin::spectrum::testing
