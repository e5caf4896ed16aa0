#include "conditions.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>

#include "file_error.h"
#include "fixed_format.h"
#include "job_rules.h"
#include "number_pattern.h"

namespace tsl2 {

namespace {

constexpr float COUNT_LIMIT = 2147483648.0f;  // 2^31

void CopyText(const std::string& text, std::array<char, CONDITIONS_TEXT_WIDTH>& out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = text[i];
}

}  // namespace

std::string Conditions::ResultName() const {
  std::string name(ResultFileName.begin(), ResultFileName.end());
  const std::size_t last = name.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

std::string Conditions::Comment() const {
  return std::string(ConditionComment.begin(), ConditionComment.end());
}

namespace {
Conditions ReadConditionsFrom(fixed_format::RecordReader& reader);
}  // namespace

Conditions ReadConditions(const std::filesystem::path& file, std::string* text) {
  const std::string name = file.filename().string();
  // The job file is opened without requiring it to exist, so a missing file
  // shows up as a first read that finds no line; no empty file is created.
  std::error_code ignored;
  if (!std::filesystem::exists(file, ignored)) {
    throw FileError(FailedOperation::Read, name, "end of file: the file does not exist", 1);
  }
  fixed_format::RecordReader reader(file);
  Conditions conditions = ReadConditionsFrom(reader);
  if (text) *text = reader.Text();
  return conditions;
}

Conditions ParseConditionsText(std::string name, std::string_view text) {
  fixed_format::RecordReader reader(std::move(name), text);
  return ReadConditionsFrom(reader);
}

namespace {

// A value as the reasons show it: its shortest form.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

Conditions ReadConditionsFrom(fixed_format::RecordReader& reader) {
  Conditions c;
  c.SourceSha256 = reader.Sha256();
  CopyText(reader.NextText(CONDITIONS_TEXT_WIDTH), c.ConditionComment);
  if (std::find(c.ConditionComment.begin(), c.ConditionComment.end(), '\0') !=
      c.ConditionComment.end()) {
    // No file name holds one, and every text the comment goes on to (the
    // result's header, a message, an export) would be cut at it.
    reader.Fail("line 1 holds a NUL byte, which no spectrum file name can hold",
                "ConditionComment");
  }
  CopyText(reader.NextText(CONDITIONS_TEXT_WIDTH), c.ResultFileName);
  if (c.ResultName().empty()) {
    // Caught here rather than after the simulation, which would run in vain.
    reader.Fail("line 2 holds no result file name", "ResultFileName");
  }
  c.SourceAxisDistance = reader.ReadFreeReal("SourceAxisDistance");
  c.BeamWidthRotation = reader.ReadFreeReal("BeamWidthRotation");
  c.BeamWidthAxial = reader.ReadFreeReal("BeamWidthAxial");
  c.PhantomA = reader.ReadFreeReal("PhantomA");
  c.PhantomB = reader.ReadFreeReal("PhantomB");
  c.HistoryCount = reader.ReadLoneReal("HistoryCount");
  c.FilterRowCount = reader.ReadFreeInteger("FilterRowCount");
  if (c.FilterRowCount < 0 || c.FilterRowCount > MAX_FILTER_ROW_COUNT) {
    // The table has room for rows 0 to N + 2 only; a larger count would
    // write past it.
    reader.Fail("the filtration row count " + std::to_string(c.FilterRowCount) +
                    " is outside 0 to " + std::to_string(MAX_FILTER_ROW_COUNT),
                "FilterRowCount");
  }
  const int rows = c.FilterRowCount + 1;
  for (int r = 1; r <= rows; ++r) {
    const std::string_view record = reader.NextRecord();
    for (const auto& [field, target, name] :
         {std::tuple{FILTER_POSITION_FIELD, &c.FilterPosition[r], "FilterPosition"},
          std::tuple{FILTER_THICKNESS_FIELD, &c.FilterThickness[r], "FilterThickness"}}) {
      *target = reader.FixedReal(record, field.Column, field.Width, field.Decimals, name);
    }
    // Row 0 is the central ray at (0, 0): a row before it, or before the
    // row above, would make the lookup interpolate backwards.
    if (c.FilterPosition[r] < c.FilterPosition[r - 1]) {
      reader.Fail("the position " + Number(c.FilterPosition[r]) + " cm lies before the " +
                      (r == 1 ? std::string("central ray's 0 cm")
                              : "previous row's " + Number(c.FilterPosition[r - 1]) + " cm") +
                      ": the positions must not decrease",
                  "FilterPosition");
    }
    if (c.FilterThickness[r] < 0) {
      reader.Fail("the filtration " + Number(c.FilterThickness[r]) +
                      " cm is negative: no filter adds photons",
                  "FilterThickness");
    }
  }
  // The table continues flat for 5 cm beyond its last direction.
  c.FilterPosition[rows + 1] = c.FilterPosition[rows] + 5.0f;
  c.FilterThickness[rows + 1] = c.FilterThickness[rows];
  for (int i = 1; i <= ENERGY_BINS; ++i) {
    float pair[2];  // energy (discarded), weight
    reader.ReadFreeReals(pair, 2, "Spectrum");
    c.Spectrum[i] = pair[1];
    if (pair[1] < 0) {
      reader.Fail("the weight " + Number(pair[1]) + " of energy bin " + std::to_string(i) +
                      " is negative: a spectrum counts photons",
                  "Spectrum");
    }
  }
  DeriveQuantities(c);
  return c;
}

}  // namespace

void DeriveQuantities(Conditions& c) {
  c.HalfPhantomA = c.PhantomA * 0.5f;
  c.HalfPhantomB = c.PhantomB * 0.5f;
  // Searched on the weights as read; stops at bin 0 so that an all-zero
  // spectrum cannot walk off the table (it traps in the normalisation).
  int bin = ENERGY_BINS;
  while (bin >= 1 && !(c.Spectrum[bin] > 0.0f)) --bin;
  c.TopEnergyBin = bin + 1;
  float sum = 0.0f;
  for (int i = 1; i <= ENERGY_BINS; ++i) sum += c.Spectrum[i];
  c.SpectrumSum = sum;
  // A zero sum divides by zero here on purpose: with the traps on, the run
  // stops before its first prompt.
  for (int i = 1; i <= ENERGY_BINS; ++i) c.Spectrum[i] = c.Spectrum[i] / c.SpectrumSum;
  c.HalfBeamRotation = c.BeamWidthRotation * 0.5f;
  c.HalfBeamAxial = c.BeamWidthAxial * 0.5f;
  c.FanAngle = 2.0f * std::atan(c.HalfBeamRotation / c.SourceAxisDistance);
  c.ConeHalfAngle = std::atan(c.HalfBeamAxial / c.SourceAxisDistance);
  c.PhantomHalfLength = 20.0f;
}

std::optional<ConditionsProblem> FindConditionsProblem(const Conditions& c) {
  if (auto problem = FindJobRuleProblem(c)) return problem;
  // Every point of the racetrack lies within A + B of the centre, so a focal
  // spot farther out is outside it at every projection angle.
  const float reach = c.HalfPhantomA + c.HalfPhantomB;
  if (!(c.SourceAxisDistance > reach)) {
    char reason[200];
    std::snprintf(reason, sizeof reason,
                  "the focal spot lies inside the phantom: SourceAxisDistance %g cm is not "
                  "greater than (a + b) / 2 = %g cm",
                  static_cast<double>(c.SourceAxisDistance), static_cast<double>(reach));
    return ConditionsProblem{"SourceAxisDistance", reason, ConditionsRule::FocalSpotInside};
  }
  const int lastBin = std::min(c.TopEnergyBin, ENERGY_BINS);
  for (int bin = FIRST_ENERGY_BIN; bin <= lastBin; ++bin) {
    // The product is checked in double first: in single precision it could
    // overflow, which the floating-point traps would turn into a stop.
    const double product = static_cast<double>(c.Spectrum[bin]) * c.HistoryCount;
    bool tooLarge = !(std::fabs(product) <= FLT_MAX);
    if (!tooLarge) tooLarge = !(c.Spectrum[bin] * c.HistoryCount / 9.0f < COUNT_LIMIT);
    if (tooLarge) {
      char reason[200];
      std::snprintf(reason, sizeof reason,
                    "energy bin %d would run %.4g histories per projection step, more than "
                    "a 32-bit count holds (HistoryCount %.4g)",
                    bin, product / 9.0, static_cast<double>(c.HistoryCount));
      return ConditionsProblem{"HistoryCount", reason, ConditionsRule::TooManyHistoriesPerBin};
    }
  }
  return std::nullopt;
}

void CheckConditionsForSimulation(const Conditions& conditions) {
  if (const auto problem = FindConditionsProblem(conditions)) {
    throw FileError(FailedOperation::Input, CONDITIONS_FILE_NAME, problem->Reason, 0,
                    problem->Field);
  }
}

namespace {

void AddLine(std::string& text, const std::string& line) {
  text += line;
  text += fixed_format::LINE_END;
}

std::string FormatField(double value, const FixedField& field) {
  return FormatNumber(value, field.Pattern);
}

}  // namespace

std::string FormatConditionsText(const ConditionsRecord& r) {
  assert(r.FilterPosition.size() == r.FilterThickness.size());
  assert(!r.FilterPosition.empty() && r.FilterPosition.size() <= MAX_FILTER_ROWS);
  std::string text;
  AddLine(text, r.Comment);
  AddLine(text, r.ResultFileName);
  for (double value :
       {r.SourceAxisDistance, r.BeamWidthRotation, r.BeamWidthAxial, r.PhantomA, r.PhantomB}) {
    AddLine(text, FormatNumber(value, "000.0"));
  }
  AddLine(text, FormatNumber(r.HistoryCount, "0.000E+00"));
  AddLine(text, FormatNumber(static_cast<double>(r.FilterPosition.size() - 1), "000"));
  for (std::size_t j = 0; j < r.FilterPosition.size(); ++j) {
    AddLine(text, FormatField(r.FilterPosition[j], FILTER_POSITION_FIELD) +
                      FormatField(r.FilterThickness[j], FILTER_THICKNESS_FIELD));
  }
  for (int k = 1; k <= ENERGY_BINS; ++k) {
    AddLine(text, FormatNumber(ENERGY_BIN_WIDTH * k, "0000.0") +
                      FormatNumber(r.Spectrum[static_cast<std::size_t>(k)], "  0.000E+00"));
  }
  return text;
}

}  // namespace tsl2
