// Interaction data read from ICRUSoft.dat, AirMUtr.dat and Mus.dat.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "energy_bins.h"
#include "physics_file_columns.h"

namespace tsl2 {

using physics_files::FORM_ROWS;
using physics_files::MAX_SOFT_ROWS;

struct PhysicsTables {
  std::int32_t SoftRowCount = 0;
  // Rows 1..SoftRowCount (index 0 unused).
  std::array<float, MAX_SOFT_ROWS + 1> SoftEnergy{};  // keV
  std::array<float, MAX_SOFT_ROWS + 1> SoftCoef1{};   // coherent, 1/cm
  std::array<float, MAX_SOFT_ROWS + 1> SoftCoef2{};   // incoherent, 1/cm
  std::array<float, MAX_SOFT_ROWS + 1> SoftCoef3{};   // photoelectric, 1/cm
  // Rows 1..45.
  std::array<float, FORM_ROWS + 1> FormX{};               // sin(theta/2)/lambda, 1/angstrom
  std::array<float, FORM_ROWS + 1> CoherentCumulative{};  // integral of F^2 d(x^2)
  std::array<float, FORM_ROWS + 1> IncoherentS{};         // S(x)
  float IncoherentSMax = 0;                               // IncoherentS(45)
  float CoherentTotal = 0;                                // CoherentCumulative(45)
  // Bins 1..300 (index 0 unused).
  std::array<float, ENERGY_BINS + 1> AirMuTr{};   // cm^2/g, energy-transfer coefficient of air
  std::array<float, ENERGY_BINS + 1> FilterMu{};  // 1/cm, filter material (aluminium)
};

namespace fixed_format {
class RecordReader;
}

// The reader of each file on its own, from a record reader over the file or
// over text in memory (the fuzz targets). ReadSoftTissueTable also sets
// IncoherentSMax and CoherentTotal. Throw EngineError (Read); the tables are
// not checked.
void ReadSoftTissueTable(fixed_format::RecordReader& reader, PhysicsTables& tables);
void ReadAirTransferTable(fixed_format::RecordReader& reader, PhysicsTables& tables);
void ReadFilterTable(fixed_format::RecordReader& reader, PhysicsTables& tables);

// Reads the three files from folder in the fixed order and checks what the
// transport needs of them (physics_checks.h). With hashes, adds each file's
// name and the SHA-256 of the bytes read, as they were read. Throws
// EngineError.
using FileHashes = std::vector<std::pair<std::string, std::string>>;
PhysicsTables ReadPhysicsTables(const std::filesystem::path& folder, FileHashes* hashes = nullptr);

}  // namespace tsl2
