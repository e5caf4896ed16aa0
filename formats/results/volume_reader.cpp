/*
 * Loads a NRRD volume with teem and copies it into a VolumeFileData: its type and dimension are
 * checked, each axis's cell count, cell size and first-cell centre are taken from the space
 * directions and origin, the cells are copied as floats or bytes, and the key/values are kept in
 * file order. ReadFloatVolume then narrows this to a float volume on the engine's own axes. Grid()
 * and Key() only read what ReadVolumeFile filled in.
 */
#include "classic_numbers.h"
#include "volume_reader.h"

#include <locale.h>
#include <teem/nrrd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "printable_text.h"

namespace tsl2 {

VolumeGrid VolumeFileData::Grid() const {
  VolumeGrid grid;
  for (std::size_t a = 0; a < 3; ++a) {
    grid.cells[a] = Cells[a];
    grid.cellMm[a] = CellMm[a];
    // The header places each value at its cell's centre.
    grid.originMm[a] = CentreMm[a] - 0.5 * CellMm[a];
  }
  return grid;
}

std::string VolumeFileData::Key(const std::string& key) const {
  // The first matching key wins, and a missing key cannot be told from an empty value.
  for (const auto& [k, v] : Keys) {
    if (k == key) return v;
  }
  return {};
}

VolumeFileData ReadVolumeFile(const std::filesystem::path& file) {
  const std::string name = PrintableText(file.string());
  auto refuse = [&](const std::string& why) { return VolumeReadError(name + ": " + why); };
  // teem follows a file name it is handed wherever it leads; a folder or a
  // missing file gets a plainer word first.
  std::error_code error;
  // The error_code overload keeps a failed status query from throwing; such a failure counts as
  // not a regular file.
  if (!std::filesystem::is_regular_file(file, error)) {
    throw refuse("no such volume file (the job's run writes it beside the job)");
  }
  const std::unique_ptr<Nrrd, Nrrd* (*)(Nrrd*)> nrrd(nrrdNew(), nrrdNuke);
  if (!nrrd) throw refuse("not enough memory to read it");
  int loaded;
  {
    const ClassicNumbers classic;
    loaded = nrrdLoad(nrrd.get(), file.c_str(), nullptr);
  }
  if (loaded != 0) {
    // biffGetDone hands back the NRRD messages gathered so far as allocated text and clears them,
    // so the text is freed here.
    char* why = biffGetDone(NRRD);
    std::string reason = why != nullptr ? why : "unknown";
    std::free(why);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    throw refuse("teem cannot read it as a volume: " + PrintableMessage(reason));
  }
  if ((nrrd->type != nrrdTypeFloat && nrrd->type != nrrdTypeUChar) || nrrd->dim != 3 ||
      nrrd->spaceDim != 3) {
    throw refuse("not a 3D volume of 32-bit floats or bytes in a 3D space");
  }
  VolumeFileData volume;
  volume.OnOwnAxes = true;
  if (nrrd->space != nrrdSpaceUnknown) volume.Space = airEnumStr(nrrdSpace, nrrd->space);
  for (int axis = 0; axis < 3; ++axis) {
    const NrrdAxisInfo& info = nrrd->axis[axis];
    const auto a = static_cast<std::size_t>(axis);
    // The cell size is the length of the direction vector, so (0.6, 0.8, 0) gives 1 mm even though
    // the volume is then not on its own axes.
    double length2 = 0;
    for (int c = 0; c < 3; ++c) {
      const double d = info.spaceDirection[c];
      length2 += d * d;
      // Any component off the axis's own, or a diagonal component that is not positive, leaves the
      // grid unusable as the engine's; the volume is still returned.
      if (c != axis && d != 0.0) volume.OnOwnAxes = false;
    }
    if (!(info.spaceDirection[axis] > 0)) volume.OnOwnAxes = false;
    const double size = std::sqrt(length2);
    if (!(size > 0) || !std::isfinite(size) || !std::isfinite(nrrd->spaceOrigin[axis]) ||
        info.size < 1 || info.size > 100000) {
      throw refuse("its cells along axis " + std::to_string(axis) + " are not a grid");
    }
    volume.Cells[a] = static_cast<int>(info.size);
    volume.CellMm[a] = size;
    volume.CentreMm[a] = nrrd->spaceOrigin[axis];
  }
  const std::size_t cells = static_cast<std::size_t>(volume.Cells[0]) *
                            static_cast<std::size_t>(volume.Cells[1]) *
                            static_cast<std::size_t>(volume.Cells[2]);
  // The copy takes exactly the product of the three sizes; only one of Values and Labels is
  // filled.
  if (nrrd->type == nrrdTypeFloat) {
    const auto* values = static_cast<const float*>(nrrd->data);
    volume.Values.assign(values, values + cells);
  } else {
    const auto* labels = static_cast<const std::uint8_t*>(nrrd->data);
    volume.Labels.assign(labels, labels + cells);
  }
  const unsigned keys = nrrdKeyValueSize(nrrd.get());
  for (unsigned i = 0; i < keys; ++i) {
    char* key = nullptr;
    char* value = nullptr;
    nrrdKeyValueIndex(nrrd.get(), &key, &value, i);
    // A key with no value is kept with "", and a null key is skipped.
    if (key != nullptr) volume.Keys.emplace_back(key, value != nullptr ? value : "");
    std::free(key);
    std::free(value);
  }
  return volume;
}

FloatVolume ReadFloatVolume(const std::filesystem::path& file) {
  VolumeFileData data = ReadVolumeFile(file);
  const std::string name = PrintableText(file.string());
  // Every axis has at least one cell, so empty Values here means a byte volume.
  if (data.Values.empty()) {
    throw VolumeReadError(name + ": not a 3D volume of 32-bit floats in a 3D space");
  }
  if (!data.OnOwnAxes) {
    throw VolumeReadError(name + ": its axes are not the engine's X, Y and Z");
  }
  return FloatVolume{data.Grid(), std::move(data.Values)};
}

}  // namespace tsl2
