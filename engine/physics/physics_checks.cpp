/*
 * Checks the freshly read physics tables against what the photon transport's lookups assume, one
 * rule at a time. Each broken rule ends in Refuse, which throws at once, so only the first fault
 * found is reported. Each report names the file, its line, the field and the field's column span.
 * The soft-tissue file is checked row by row: first its energy rows, then its momentum-transfer
 * rows, then the whole-table rules on first, last and largest values. The air and filter tables
 * need only positive, finite coefficients, one line per energy bin.
 */
#include "physics_checks.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine_error.h"
#include "physics_file_columns.h"

namespace tsl2 {
namespace {

constexpr float LOWEST_LOOKUP_ENERGY = 5.0f;     // keV: the transport's cut-off
constexpr float HIGHEST_LOOKUP_ENERGY = 150.0f;  // keV: bin 300
constexpr float INCOHERENT_TEST_LIMIT = 10.0f;   // 1/angstrom: S(x) is looked up below it

namespace pf = physics_files;

// The air and filter files both hold one line per energy bin, with no header line.
constexpr int BIN_ROWS = pf::BIN_LINES;

// Where a value sits in its file, for the report.
struct Place {
  const char* file;
  long line;
  const char* field;  // the table's name
  pf::Column column;
};

// The column span is reported inclusively: a field with First 11 and Width 10 reads "columns 11 to
// 20". snprintf cuts the reason at 299 characters instead of overrunning the buffer.
[[noreturn]] void Refuse(const Place& place, float value, const char* rule) {
  char reason[300];
  std::snprintf(reason, sizeof reason, "%s (columns %d to %d) is %g: %s", place.field,
                place.column.First, place.column.First + place.column.Width - 1,
                static_cast<double>(value), rule);
  throw EngineError(FailedOperation::Read, place.file, reason, place.line, place.field);
}

// Line of energy row r and of scattering row r in ICRUSoft.dat.
long EnergyLine(int r) { return 2 + r; }
long FormLine(const PhysicsTables& t, int r) { return 2 + t.SoftRowCount + r; }

}  // namespace

void CheckSoftTissueTable(const PhysicsTables& t) {
  const char* file = pf::ICRU_SOFT_FILE;
  for (int r = 1; r <= t.SoftRowCount; ++r) {
    const Place energy{file, EnergyLine(r), "SoftEnergy", pf::SOFT_ENERGY};
    // Written as !(value > 0) so that a NaN, which fails every comparison, is refused too;
    // isfinite adds infinity.
    if (!(t.SoftEnergy[r] > 0.0f) || !std::isfinite(t.SoftEnergy[r])) {
      Refuse(energy, t.SoftEnergy[r],
             "energies must be positive, since their logarithms are taken");
    }
    // Strictly increasing: a repeated energy would give a zero log difference, and the log-log
    // interpolation divides by that.
    if (r >= 2 && !(t.SoftEnergy[r] > t.SoftEnergy[r - 1])) {
      Refuse(energy, t.SoftEnergy[r], "energies must increase from row to row");
    }
    const std::array<const std::array<float, MAX_SOFT_ROWS + 1>*, 3> columns = {
        &t.SoftCoef1, &t.SoftCoef2, &t.SoftCoef3};
    const char* names[] = {"SoftCoef1", "SoftCoef2", "SoftCoef3"};
    const pf::Column spans[] = {pf::SOFT_COHERENT, pf::SOFT_INCOHERENT, pf::SOFT_PHOTOELECTRIC};
    for (int c = 0; c < 3; ++c) {
      const float value = (*columns[c])[r];
      if (!(value > 0.0f) || !std::isfinite(value)) {
        Refuse({file, EnergyLine(r), names[c], spans[c]}, value,
               "coefficients must be positive, since their logarithms are taken");
      }
    }
  }
  // This whole-table rule comes after the loop, so a bad value in any row is reported before the
  // range is.
  if (!(t.SoftEnergy[1] <= LOWEST_LOOKUP_ENERGY)) {
    Refuse({file, EnergyLine(1), "SoftEnergy", pf::SOFT_ENERGY}, t.SoftEnergy[1],
           "the first row must lie at or below 5 keV, the lowest energy looked up");
  }
  if (!(t.SoftEnergy[t.SoftRowCount] > HIGHEST_LOOKUP_ENERGY)) {
    Refuse({file, EnergyLine(t.SoftRowCount), "SoftEnergy", pf::SOFT_ENERGY},
           t.SoftEnergy[t.SoftRowCount],
           "the last row must lie above 150 keV, the highest energy looked up");
  }

  for (int r = 1; r <= FORM_ROWS; ++r) {
    const long line = FormLine(t, r);
    const Place x{file, line, "FormX", pf::FORM_X};
    // Only the first x needs this test: the strict increase that follows keeps every later x above
    // it.
    if (r == 1 && !(t.FormX[1] >= 0.0f)) {
      Refuse(x, t.FormX[1], "the momentum transfer x cannot be negative");
    }
    if (r >= 2 && !(t.FormX[r] > t.FormX[r - 1])) {
      Refuse(x, t.FormX[r], "x must increase from row to row");
    }
    const Place cumulative{file, line, "CoherentCumulative", pf::FORM_COHERENT_CUMULATIVE};
    // Every row is tested, because a flat stretch lets the cumulative column stay at a negative
    // start.
    if (!(t.CoherentCumulative[r] >= 0.0f)) {
      Refuse(cumulative, t.CoherentCumulative[r], "a cumulative distribution cannot be negative");
    }
    if (r >= 2 && !(t.CoherentCumulative[r] >= t.CoherentCumulative[r - 1])) {
      Refuse(cumulative, t.CoherentCumulative[r],
             "a cumulative distribution cannot decrease from row to row");
    }
    const Place s{file, line, "IncoherentS", pf::FORM_INCOHERENT_S};
    if (!(t.IncoherentS[r] >= 0.0f)) {
      Refuse(s, t.IncoherentS[r], "the incoherent scattering function cannot be negative");
    }
  }
  const long last = FormLine(t, FORM_ROWS);
  // The comparison is >=, so a last x of exactly 10 passes.
  if (!(t.FormX[FORM_ROWS] >= INCOHERENT_TEST_LIMIT)) {
    Refuse({file, last, "FormX", pf::FORM_X}, t.FormX[FORM_ROWS],
           "the last row must reach x = 10, the end of the incoherent lookup");
  }
  if (!(t.CoherentCumulative[FORM_ROWS] > 0.0f)) {
    Refuse({file, last, "CoherentCumulative", pf::FORM_COHERENT_CUMULATIVE},
           t.CoherentCumulative[FORM_ROWS],
           "the total of the cumulative distribution must be positive");
  }
  if (!(t.IncoherentS[FORM_ROWS] > 0.0f)) {
    Refuse({file, last, "IncoherentS", pf::FORM_INCOHERENT_S}, t.IncoherentS[FORM_ROWS],
           "the largest S must be positive: the rejection test divides by it");
  }
  // Equal values pass, so a column that reaches its maximum before the last row is accepted.
  for (int r = 1; r < FORM_ROWS; ++r) {
    if (!(t.IncoherentS[r] <= t.IncoherentS[FORM_ROWS])) {
      Refuse({file, FormLine(t, r), "IncoherentS", pf::FORM_INCOHERENT_S}, t.IncoherentS[r],
             "the last row must hold the largest S, the maximum of the rejection test");
    }
  }
}

void CheckAirTransferTable(const PhysicsTables& t) {
  for (int i = 1; i <= BIN_ROWS; ++i) {
    if (!(t.AirMuTr[i] > 0.0f) || !std::isfinite(t.AirMuTr[i])) {
      Refuse({pf::AIR_MU_TR_FILE, i, "AirMuTr", pf::AIR_MU_TR}, t.AirMuTr[i],
             "the energy-transfer coefficient must be positive");
    }
  }
}

void CheckFilterTable(const PhysicsTables& t) {
  for (int i = 1; i <= BIN_ROWS; ++i) {
    if (!(t.FilterMu[i] > 0.0f) || !std::isfinite(t.FilterMu[i])) {
      // Only the aluminium column is checked, the one column the reader keeps.
      Refuse({pf::MUS_FILE, i, "FilterMu", pf::MUS_MATERIAL[pf::MUS_ALUMINIUM]}, t.FilterMu[i],
             "the attenuation coefficient must be positive");
    }
  }
}

// Each check throws on the first fault, so a fault in the soft-tissue file hides any in the other
// two files.
void CheckPhysicsTables(const PhysicsTables& tables) {
  CheckSoftTissueTable(tables);
  CheckAirTransferTable(tables);
  CheckFilterTable(tables);
}

}  // namespace tsl2
