// A CT series read from a folder of DICOM files: the images of one Series
// Instance UID, sorted along their slice normal, in Hounsfield units, with
// the geometry the series states (spacing, orientation, position) kept as it
// is. Only what the dose calculation needs is taken from the files: no name,
// ID or birth date of the patient ever leaves the reader.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tsl2 {

struct CtSeries {
  // Voxels along the rows (columns of the image), the columns (rows of the
  // image) and the slices.
  std::array<int, 3> size{0, 0, 0};
  std::array<double, 3> spacingMm{0, 0, 0};
  // Unit vectors in the patient's coordinates (LPS, mm): along a row, along
  // a column, and the slice normal (their cross product), which is the
  // direction the slices are sorted in.
  std::array<std::array<double, 3>, 3> direction{};
  // The centre of the first voxel of the first slice (LPS, mm).
  std::array<double, 3> originMm{0, 0, 0};
  // Hounsfield units, the row direction fastest, then the column, then the
  // slices.
  std::vector<float> hu;

  std::string seriesUid;
  std::string frameOfReferenceUid;
  // SHA-256 of the images' bytes, file after file in slice order: the
  // series' name in a run record.
  std::string sha256;
  std::vector<std::filesystem::path> files;  // in slice order

  std::size_t VoxelCount() const {
    return static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]) *
           static_cast<std::size_t>(size[2]);
  }
  float At(int i, int j, int k) const {
    return hu[static_cast<std::size_t>(i) +
              static_cast<std::size_t>(size[0]) *
                  (static_cast<std::size_t>(j) +
                   static_cast<std::size_t>(size[1]) * static_cast<std::size_t>(k))];
  }
  // The patient coordinates (mm) of voxel (i, j, k)'s centre.
  std::array<double, 3> PositionMm(double i, double j, double k) const {
    std::array<double, 3> p = originMm;
    for (int a = 0; a < 3; ++a) {
      const auto u = static_cast<std::size_t>(a);
      p[u] += direction[0][u] * spacingMm[0] * i + direction[1][u] * spacingMm[1] * j +
              direction[2][u] * spacingMm[2] * k;
    }
    return p;
  }
};

// Bytes the series' Hounsfield units take in memory.
inline std::uint64_t CtSeriesMemoryNeed(int columns, int rows, int slices) {
  return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows) *
         static_cast<std::uint64_t>(slices) * sizeof(float);
}

// Reads the CT series in folder; seriesUid chooses one where the folder
// holds several (empty: the folder must hold one). memoryLimit (bytes, 0 for
// none) bounds the voxels kept. Files that are not DICOM are passed over.
// Throws FileError naming the file (or the folder) and the reason for: no
// CT image, several series and none chosen (listing them), a chosen series
// not there, another modality, images of different sizes, spacings or
// orientations, a tilted gantry, unequal slice spacing or a missing slice
// (where), two images at one position, pixel data the library cannot
// decode, an unreadable or truncated file, a series larger than the limit
// (both figures).
CtSeries ReadCtSeries(const std::filesystem::path& folder, const std::string& seriesUid,
                      std::uint64_t memoryLimit);

}  // namespace tsl2
