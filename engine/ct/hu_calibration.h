// Hounsfield units to matter: which material of the catalogue a voxel is
// and at what density, from a small text table a user can replace with
// their own scanner's. The default follows the published calibration that
// voxel Monte Carlo codes commonly start from (data/README.md names it).
//
// The table's lines, '#' starting a comment:
//   air_below HU          below it, air at its nominal density
//   density HU G_CM3      a point of the piecewise-linear HU -> density ramp
//                         (HU rising; two points at one HU make a step;
//                         constant beyond the first and the last point)
//   material HU NAME      from this HU (rising) up to the next line's, a
//                         material of the catalogue
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tsl2 {

struct HuCalibration {
  double airBelow = -950;
  struct RampPoint {
    double hu = 0;
    double density = 0;  // g/cm^3
  };
  std::vector<RampPoint> ramp;
  struct Bin {
    double from = 0;       // HU, inclusive
    std::string material;  // a catalogue name
  };
  std::vector<Bin> bins;

  // The density (g/cm^3) the ramp gives at hu.
  double Density(double hu) const;
  // The material's position in bins for hu at or above airBelow (below the
  // first bin's start: the first bin).
  std::size_t BinOf(double hu) const;
};

// The default table, as data/ct_calibration.txt holds it.
std::string_view DefaultHuCalibrationText();

// Parses and checks a table. Throws FileError naming the file (name), the
// line and the reason: an unknown keyword or material, a number that is
// not one, HU not rising, a density not positive, no density point or no
// material line.
HuCalibration ParseHuCalibration(const std::string& name, std::string_view text);

}  // namespace tsl2
