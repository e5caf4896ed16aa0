// The phantom job reader on arbitrary bytes: every input is a job or a
// FileError naming what is wrong; nothing else may be thrown, nothing may
// crash or hang, and a job it gives holds only sizes the engine can use.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "file_error.h"
#include "fuzz_support.h"
#include "phantom_job.h"

namespace {

void RequirePositive(double value) {
  if (!(std::isfinite(value) && value > 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tsl2::PhantomJob job =
        tsl2::ParsePhantomJobText("job.json", tsl2::fuzz::Text(data, size));
    RequirePositive(job.SadCm);
    RequirePositive(job.BeamRotationCm);
    RequirePositive(job.BeamAxialCm);
    RequirePositive(job.Histories);
    for (const double cell : job.CellMm) RequirePositive(cell);
    for (const tsl2::PhantomInsert& insert : job.Phantom.Inserts) {
      RequirePositive(insert.DiameterCm);
      RequirePositive(insert.LengthCm);
      if (!(insert.LengthCm <= job.Phantom.LengthCm)) std::abort();
    }
    if (job.Result.empty() || job.Result.find('/') != std::string::npos) std::abort();
    if (job.IsocentreMm) {
      for (const double at : *job.IsocentreMm) {
        if (!std::isfinite(at)) std::abort();
      }
    }
    if (job.Phantom.Shape == tsl2::PhantomShape::Ct && job.Phantom.Series.empty()) std::abort();
  } catch (const tsl2::FileError&) {
  }
  return 0;
}
