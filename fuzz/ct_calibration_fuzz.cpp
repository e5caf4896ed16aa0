// The CT calibration reader on arbitrary bytes: every input is a table or a
// FileError naming its line; a table it gives has a density for every HU
// and a material for every bin.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "file_error.h"
#include "fuzz_support.h"
#include "hu_calibration.h"
#include "material_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tsl2::HuCalibration c =
        tsl2::ParseHuCalibration("table.txt", tsl2::fuzz::Text(data, size));
    for (const double hu : {-1e9, -1000.0, -0.5, 0.0, 100.0, 3000.0, 1e9}) {
      const double density = c.Density(hu);
      if (!(std::isfinite(density) && density > 0)) std::abort();
      if (!tsl2::MaterialLabel(c.bins[c.BinOf(hu)].material)) std::abort();
    }
  } catch (const tsl2::FileError&) {
  }
  return 0;
}
