/*
 * Reads the three interaction-data files, each through a fixed-column record reader, into one
 * PhysicsTables. ReadPhysicsTables opens the files in a fixed order, can record each file's hash,
 * and runs the physics checks only once all three files are read. The single-file readers only
 * parse: a malformed number or a bad row count throws EngineError (Read), while the values
 * themselves are left for the checks.
 */
#include "physics_tables.h"

#include <string>

#include "engine_error.h"
#include "fixed_format.h"
#include "physics_checks.h"
#include "physics_file_columns.h"

namespace tsl2 {

namespace {

namespace pf = physics_files;

constexpr int MIN_SOFT_ROWS = 2;  // the energy lookup starts its search at row 2

// Fields passed no name are the ones read only to test that they parse as numbers.
float Field(const fixed_format::RecordReader& reader, std::string_view record,
            const pf::Column& column, const char* name = "") {
  return reader.FixedReal(record, column.First, column.Width, column.ReadDecimals, name);
}

}  // namespace

void ReadSoftTissueTable(fixed_format::RecordReader& reader, PhysicsTables& t) {
  t.SoftRowCount = reader.ReadFreeInteger();
  // The lower limit keeps the energy lookup, which starts at row 2, inside the rows that were
  // read.
  if (t.SoftRowCount < MIN_SOFT_ROWS || t.SoftRowCount > MAX_SOFT_ROWS) {
    // A larger count would write past the fixed table.
    reader.Fail("the energy row count " + std::to_string(t.SoftRowCount) + " is outside " +
                std::to_string(MIN_SOFT_ROWS) + " to " + std::to_string(MAX_SOFT_ROWS));
  }
  reader.ReadFreeReal();  // carried by the file, not used
  for (int r = 1; r <= t.SoftRowCount; ++r) {
    const std::string_view record = reader.NextRecord();
    // For example, 0.005 MeV in the file is stored as 5 keV.
    t.SoftEnergy[r] = Field(reader, record, pf::SOFT_ENERGY, "SoftEnergy") * 1000.0f;  // MeV to keV
    t.SoftCoef1[r] = Field(reader, record, pf::SOFT_COHERENT, "SoftCoef1");
    t.SoftCoef2[r] = Field(reader, record, pf::SOFT_INCOHERENT, "SoftCoef2");
    t.SoftCoef3[r] = Field(reader, record, pf::SOFT_PHOTOELECTRIC, "SoftCoef3");
  }
  for (int r = 1; r <= FORM_ROWS; ++r) {
    const std::string_view record = reader.NextRecord();
    t.FormX[r] = Field(reader, record, pf::FORM_X, "FormX");
    t.CoherentCumulative[r] =
        Field(reader, record, pf::FORM_COHERENT_CUMULATIVE, "CoherentCumulative");
    t.IncoherentS[r] = Field(reader, record, pf::FORM_INCOHERENT_S, "IncoherentS");
  }
  // These come from the last row as read; the checks later refuse a table whose largest S or
  // positive cumulative total is not there.
  t.IncoherentSMax = t.IncoherentS[FORM_ROWS];
  t.CoherentTotal = t.CoherentCumulative[FORM_ROWS];
}

void ReadAirTransferTable(fixed_format::RecordReader& reader, PhysicsTables& t) {
  for (int i = 1; i <= pf::BIN_LINES; ++i) {
    const std::string_view record = reader.NextRecord();
    Field(reader, record, pf::AIR_ENERGY);  // the line's place, not the energy, decides the bin
    t.AirMuTr[i] = Field(reader, record, pf::AIR_MU_TR, "AirMuTr");
  }
}

void ReadFilterTable(fixed_format::RecordReader& reader, PhysicsTables& t) {
  for (int i = 1; i <= pf::BIN_LINES; ++i) {
    const std::string_view record = reader.NextRecord();
    // The other fields are read only to check they are numbers.
    Field(reader, record, pf::MUS_ENERGY);
    // Every material column is parsed, so a malformed number in any of them fails the read, but
    // only the aluminium value is stored.
    for (int m = 0; m < pf::MUS_MATERIALS; ++m) {
      const float value = Field(reader, record, pf::MUS_MATERIAL[m], "FilterMu");
      if (m == pf::MUS_ALUMINIUM) t.FilterMu[i] = value;
    }
  }
}

PhysicsTables ReadPhysicsTables(const std::filesystem::path& folder, FileHashes* hashes) {
  PhysicsTables t;
  // The hash is taken once a file's reader has finished, so it covers the bytes that reader
  // consumed.
  const auto hash = [hashes](const char* name, const fixed_format::RecordReader& reader) {
    if (hashes != nullptr) hashes->emplace_back(name, reader.Sha256());
  };
  {
    fixed_format::RecordReader reader(folder / pf::ICRU_SOFT_FILE);
    ReadSoftTissueTable(reader, t);
    hash(pf::ICRU_SOFT_FILE, reader);
  }
  {
    fixed_format::RecordReader reader(folder / pf::AIR_MU_TR_FILE);
    ReadAirTransferTable(reader, t);
    hash(pf::AIR_MU_TR_FILE, reader);
  }
  {
    fixed_format::RecordReader reader(folder / pf::MUS_FILE);
    ReadFilterTable(reader, t);
    hash(pf::MUS_FILE, reader);
  }
  // The checks run only after all three files are read, so a parse error in a later file is
  // reported before a bad value in an earlier one.
  CheckPhysicsTables(t);
  return t;
}

}  // namespace tsl2
