/*
 * Reads a teem volume back as a grid plus float values. It goes through these steps in order: a
 * regular-file test, a load under a ClassicNumbers scope, then checks on type, dimensions and axis
 * alignment. Last, the origin is moved from the first cell's centre to the grid's low corner
 * before the values are copied.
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

#include "check_error.h"
#include "printable_text.h"

namespace tsl2::check {
namespace {}  // namespace

FloatVolume ReadFloatVolume(const std::filesystem::path& file) {
  const std::string name = PrintableText(file.string());
  auto refuse = [&](const std::string& why) { return CheckInputError(name + ": " + why); };
  // teem follows a file name it is handed wherever it leads; a folder or a
  // missing file gets a plainer word first.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    throw refuse("no such volume file (the job's run writes it beside the job)");
  }
  const std::unique_ptr<Nrrd, Nrrd* (*)(Nrrd*)> nrrd(nrrdNew(), nrrdNuke);
  if (!nrrd) throw refuse("not enough memory to read it");
  int loaded;
  {
    // The ClassicNumbers object is scoped to the nrrdLoad call alone.
    const ClassicNumbers classic;
    loaded = nrrdLoad(nrrd.get(), file.c_str(), nullptr);
  }
  if (loaded != 0) {
    // biffGetDone hands back teem's accumulated NRRD error text as a malloc'd string and clears
    // it, so it is freed here with std::free.
    char* why = biffGetDone(NRRD);
    std::string reason = why != nullptr ? why : "unknown";
    std::free(why);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    throw refuse("teem cannot read it as a volume: " + PrintableMessage(reason));
  }
  // These checks make it valid to read nrrd->data as floats laid out in three axes.
  if (nrrd->type != nrrdTypeFloat || nrrd->dim != 3 || nrrd->spaceDim != 3) {
    throw refuse("not a 3D volume of 32-bit floats in a 3D space");
  }
  FloatVolume volume;
  for (int axis = 0; axis < 3; ++axis) {
    const NrrdAxisInfo& info = nrrd->axis[axis];
    const auto a = static_cast<std::size_t>(axis);
    // An axis's own component of its space direction is its cell size; every other component must
    // be zero.
    const double size = info.spaceDirection[axis];
    for (int other = 0; other < 3; ++other) {
      if (other != axis && info.spaceDirection[other] != 0.0) {
        throw refuse("its axes are not the engine's X, Y and Z");
      }
    }
    // The !(size > 0) form also refuses a NaN size, and 100000 caps the cells allowed per axis.
    if (!(size > 0) || !std::isfinite(nrrd->spaceOrigin[axis]) || info.size < 1 ||
        info.size > 100000) {
      throw refuse("its cells along axis " + std::to_string(axis) + " are not a grid");
    }
    volume.Grid.cells[a] = static_cast<int>(info.size);
    volume.Grid.cellMm[a] = size;
    // The header places each value at its cell's centre.
    volume.Grid.originMm[a] = nrrd->spaceOrigin[axis] - 0.5 * size;
  }
  const auto* values = static_cast<const float*>(nrrd->data);
  volume.Values.assign(values, values + volume.Grid.CellCount());
  return volume;
}

}  // namespace tsl2::check
