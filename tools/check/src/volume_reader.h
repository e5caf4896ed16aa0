// What the checks need of a dose volume that a phantom job wrote (NAME_*.nrrd):
// its grid and its float values, read back with teem.
#pragma once

#include <filesystem>
#include <vector>

#include "volume_grid.h"

namespace tsl2::check {

struct FloatVolume {
  VolumeGrid Grid;            // cells, cell sizes and low corner as the header gives them
  std::vector<float> Values;  // grid order: X fastest, then Y, then Z
};

// Reads a 3D volume of 32-bit floats placed as the engine places its volumes
// (cell sizes on the diagonal of the space directions, the origin at the
// centre of the first cell). Throws CheckInputError naming the file and
// what is wrong with it.
FloatVolume ReadFloatVolume(const std::filesystem::path& file);

}  // namespace tsl2::check
