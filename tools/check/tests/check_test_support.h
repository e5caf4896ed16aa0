// Shared pieces of the self-check's tests: the example job from the
// repository, a temporary working folder, a uniform source for the engine's
// samplers, and a result file written by the engine's own writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "conditions.h"
#include "engine_test_files.h"
#include "physics_tables.h"

namespace tsl2::check::testing {

inline std::filesystem::path DataDir() { return CHECK_DATA_DIR; }
inline std::filesystem::path ExampleJob() { return CHECK_EXAMPLE_JOB; }

using tsl2::testing::TempFolder;

inline std::string ReadText(const std::filesystem::path& file) {
  return tsl2::testing::ReadFile(file);
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  tsl2::testing::WriteFile(file, text);
}

// A job folder: the physics data of the repository and the example job with
// its line 8 (the history count) replaced.
inline void MakeJobFolder(const std::filesystem::path& folder, const std::string& historyLine) {
  for (const char* name : {"ICRUSoft.dat", "AirMUtr.dat", "Mus.dat"}) {
    std::filesystem::copy_file(DataDir() / name, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string job = ReadText(ExampleJob());
  std::size_t start = 0;
  for (int line = 1; line < 8; ++line) start = job.find('\n', start) + 1;
  const std::size_t end = job.find('\r', start);
  job.replace(start, end - start, historyLine);
  WriteText(folder / "joken.dat", job);
}

// Uniform numbers in [0, 1) on 24 bits, for driving the engine's samplers.
class TestUniforms {
 public:
  explicit TestUniforms(std::uint32_t seed) : engine_(seed) {}
  float NextUniform() { return static_cast<float>(engine_() >> 8) * (1.0f / 16777216.0f); }

 private:
  std::mt19937 engine_;
};

}  // namespace tsl2::check::testing
