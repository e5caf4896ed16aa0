// Reading back the NRRD volumes a phantom job writes (NAME_*.nrrd): their
// grid, their values (32-bit floats or 8-bit labels) and their key/values,
// with teem. The self-check and the front end's viewer and export share it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "volume_grid.h"

namespace tsl2 {

// A volume that cannot be read as one: the message is "FILE: reason", the
// file's name escaped for a terminal.
class VolumeReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A volume file as its header places it. The engine's own axes (an unnamed
// 3D space) have each axis's direction along that axis; a CT job's volumes
// lie in the patient's space, their directions turned onto its axes.
struct VolumeFileData {
  std::array<int, 3> Cells{1, 1, 1};        // along the file's axes, fastest first
  std::array<double, 3> CellMm{1, 1, 1};    // mm, the length of each axis's direction
  std::array<double, 3> CentreMm{0, 0, 0};  // mm, the first cell's centre (the space origin)
  bool OnOwnAxes = false;  // every direction along its own axis, positive: Grid() places it
  std::string Space;       // "" for the unnamed space, else teem's name ("left-posterior-superior")
  std::vector<float> Values;                              // a float volume's values, X fastest
  std::vector<std::uint8_t> Labels;                       // a label volume's values, X fastest
  std::vector<std::pair<std::string, std::string>> Keys;  // key/values, in file order

  // The grid in the file's space: cells, sizes and the low corner of the
  // first cell (meaningful as the engine's only when OnOwnAxes).
  VolumeGrid Grid() const;
  // The value of a key, or "" when the header has none.
  std::string Key(const std::string& key) const;
};

// Reads a 3D volume of 32-bit floats or unsigned bytes in a 3D space. Throws
// VolumeReadError naming the file for a missing file, one teem cannot read,
// another type or dimension, or a grid of no cells.
VolumeFileData ReadVolumeFile(const std::filesystem::path& file);

// What the checks need of a dose volume: its grid and its float values.
struct FloatVolume {
  VolumeGrid Grid;            // cells, cell sizes and low corner as the header gives them
  std::vector<float> Values;  // grid order: X fastest, then Y, then Z
};

// Reads a 3D volume of 32-bit floats placed as the engine places its volumes
// (cell sizes on the diagonal of the space directions, the origin at the
// centre of the first cell). Throws VolumeReadError naming the file and what
// is wrong with it.
FloatVolume ReadFloatVolume(const std::filesystem::path& file);

}  // namespace tsl2
