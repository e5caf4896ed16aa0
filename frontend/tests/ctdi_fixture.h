// A CTDI result as the engine's "ctdi" phantom job leaves it in a folder,
// written by hand for speed: the job NAME.json, the figures NAME.ctdi.json
// and the run record NAME.run.json naming both by their SHA-256. The keys
// and their nesting are those of a real run's files (a 1e4-history run of
// example/ctdi32.json); the volumes are left out, nothing here reads them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "ctdi_calibration.h"
#include "sha256.h"

namespace tessalin::fixture {

struct CtdiFixture {
  std::string Name = "body32_120kV";
  // The beam of FixtureHeader's result.
  ScanBeam Beam{"spectrum_120kV.csv", 60, 40, 10};
  int PhantomCm = 32;
  double CtdiW = 0.125, CtdiWSigma = 0.0025;  // per unit air kerma: 2 % relative
};

inline void WriteCtdiResult(const std::filesystem::path& folder, const CtdiFixture& c) {
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return tsl2::Sha256Hex(text);
  };
  const std::string jobSha = write(c.Name + ".json", CtdiJobText(c.Name, c.Beam, c.PhantomCm, 1e4));
  const auto figure = [](double value, double sigma) {
    return "{\"value\": " + std::to_string(value) + ", \"sigma\": " + std::to_string(sigma) + "}";
  };
  const std::string figures =
      "{\n  \"format\": \"tessalin-ctdi\",\n  \"format_version\": 1,\n"
      "  \"unit\": \"per unit free-in-air air kerma at the rotation centre\",\n"
      "  \"phantom_diameter_cm\": " +
      std::to_string(c.PhantomCm) +
      ",\n  \"beam_width_axial_cm\": " + std::to_string(c.Beam.BeamAxialCm) +
      ",\n  \"ctdi100_centre\": " + figure(0.06, 0.002) +
      ",\n  \"ctdi100_periphery\": " + figure(0.15, 0.003) +
      ",\n  \"ctdi_w\": " + figure(c.CtdiW, c.CtdiWSigma) +
      ",\n  \"ctdi100_air\": " + figure(1.0, 0.001) + ",\n  \"histories\": 10000\n}\n";
  const std::string figuresSha = write(c.Name + ".ctdi.json", figures);
  write(c.Name + ".run.json",
        "{\n  \"format\": \"tessalin-run-record\",\n  \"format_version\": 2,\n"
        "  \"kind\": \"phantom\",\n  \"files\": [\n    {\"file\": \"" +
            c.Name + ".ctdi.json\", \"sha256\": \"" + figuresSha +
            "\"}\n  ],\n  \"histories\": 10000.0,\n  \"histories_simulated\": 10000,\n"
            "  \"mode\": \"phantom\",\n  \"inputs\": [\n    {\"role\": \"job\", \"file\": \"" +
            c.Name + ".json\", \"sha256\": \"" + jobSha +
            "\"},\n    {\"role\": \"spectrum\", \"file\": \"" + c.Beam.Spectrum +
            "\", \"sha256\": \"00\"}\n  ]\n}\n");
}

}  // namespace tessalin::fixture
