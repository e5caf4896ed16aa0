// A grid's values as a NRRD volume file (header and attached data), made in
// memory so that a job can write its several volumes with SafeFileWriter,
// finish them all and only then put them in place together.
//
// The volume sits in an unnamed 3D space whose axes are the engine's (X
// across, Y the body axis, Z through the thickness), in mm, as the front
// end's exported volumes do, so that a dose volume and a label volume of the
// same grid land on each other in a viewer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "volume_grid.h"

namespace tsl2 {

// One "key:=value" line of the header. A key is printable ASCII without
// ":=" and not repeated; a value may hold anything: a line break is written
// as NRRD's "\n" escape (a backslash as "\\"), and any other byte outside
// printable ASCII (UTF-8 of a Japanese name, a tab) as %XX, because some NRRD
// readers decode the header as ASCII and fail on anything else.
struct VolumeKeyValue {
  std::string key;
  std::string value;
};

// Where a grid on the engine's axes lies in a patient's coordinates (DICOM's
// left-posterior-superior, mm): the unit direction of each of the grid's
// axes in that space, and where the engine's origin (the rotation centre)
// is. A volume placed so says "space: left-posterior-superior" and lands on
// the patient's CT in a viewer.
struct PatientPlacement {
  std::array<std::array<double, 3>, 3> axis{};
  std::array<double, 3> originMm{0, 0, 0};
};

// Raw: every reader takes it and it costs nothing to write. Gzip: smaller
// for volumes of many equal cells (labels, a dose that is zero outside the
// phantom), at the price of the deflate time.
enum class VolumeEncoding { Raw, Gzip };

// The file of a dose-like volume: 32-bit floats, little-endian, one per cell
// of grid in its order (X fastest, then Y, then Z). content is the header's
// one-line description (e.g. "total dose (mGy)"; bytes outside printable
// ASCII written as %XX). The bytes are the same whatever the locale. Throws
// std::invalid_argument for a grid without cells or with a size or origin
// that is not finite (sizes also not positive), and for a bad or repeated
// key; std::runtime_error if teem cannot make the header or zlib cannot
// compress.
std::string FloatVolumeBytes(const VolumeGrid& grid, const float* values, std::string_view content,
                             const std::vector<VolumeKeyValue>& keys, VolumeEncoding encoding,
                             const PatientPlacement* patient = nullptr);

// The file of a label volume: one unsigned byte per cell, as above.
// labelNames[n] names label n; each becomes a key/value "label.<n>:=<name>"
// (from label.0, usually what lies outside the phantom), written before
// keys, which must not repeat them. Every label in labels must have a name.
std::string LabelVolumeBytes(const VolumeGrid& grid, const std::uint8_t* labels,
                             std::string_view content, const std::vector<std::string>& labelNames,
                             const std::vector<VolumeKeyValue>& keys, VolumeEncoding encoding,
                             const PatientPlacement* patient = nullptr);

}  // namespace tsl2
