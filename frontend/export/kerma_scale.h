// What turns a result's doses, per cent of the free-in-air air kerma at the
// rotation centre of one rotation, into mGy: that kerma, how well it is known
// and where it came from. Both viewers and the export command take one.
#pragma once

#include <string>

namespace tessalin {

struct KermaScale {
  double MilliGray = 0;      // the air kerma of one rotation, mGy (> 0)
  double RelativeSigma = 0;  // its relative standard error; 0 for a kerma typed as measured
  // Where it came from, as the viewers show it, for example
  // "CTDIvol 12.3 mGy (32 cm), from body32_120kV"; empty for a typed kerma.
  std::string Source;
};

// The scan a result was made with: what a CTDI result must share with it to
// calibrate it.
struct ScanBeam {
  std::string Spectrum;  // the spectrum file's name
  double SadCm = 0;
  double BeamRotationCm = 0;  // beam width at the rotation centre, rotation direction
  double BeamAxialCm = 0;     // and along the body axis
  // Where the result's job found it, relative to the job's folder (for
  // example "spectra/W120kV_body.csv"), when the job is known; else empty.
  std::string SpectrumFile{};
};

}  // namespace tessalin
