// Reading the engine's result file: the header for the file summary and the
// whole file, header and 1,600,000 dose values, into ViewerDose.
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "result_format.h"
#include "result_problem.h"

namespace tessalin {

// The run's conditions as repeated at the top of a result file.
using tsl2::DoseComponent;
using tsl2::ResultHeader;

// The loaded dose: component 0 total, 1 primary, 2 scattered, as fractions of
// the free-in-air kerma at the rotation centre. Index 0 of each position axis
// holds no cell and reads 0.
class ViewerDose {
 public:
  static constexpr int COMPONENTS = 3;
  static constexpr int CELLS_X = tsl2::CELLS_X;
  static constexpr int CELLS_Y = tsl2::CELLS_Y;
  static constexpr int CELLS_Z = tsl2::CELLS_Z;
  // The slot of a component in the values: total first, then primary and
  // scattered. The one place where a component becomes a storage index.
  static constexpr int Slot(DoseComponent component) {
    return static_cast<int>(component) % COMPONENTS;
  }
  static constexpr std::size_t VALUE_COUNT =
      std::size_t{COMPONENTS} * (CELLS_X + 1) * (CELLS_Y + 1) * (CELLS_Z + 1);

  ViewerDose() : values_(VALUE_COUNT, 0.0) {}

  // Value at (component, CellX, CellY, CellZ) in the order the file names
  // them, the component by its storage slot or by its name; the storage keeps
  // X innermost so that one axial plane is contiguous.
  double operator()(int slot, int cellX, int cellY, int cellZ) const {
    return values_[Offset(slot, cellX, cellY, cellZ)];
  }
  double& operator()(int slot, int cellX, int cellY, int cellZ) {
    return values_[Offset(slot, cellX, cellY, cellZ)];
  }
  double operator()(DoseComponent component, int cellX, int cellY, int cellZ) const {
    return (*this)(Slot(component), cellX, cellY, cellZ);
  }
  double& operator()(DoseComponent component, int cellX, int cellY, int cellZ) {
    return (*this)(Slot(component), cellX, cellY, cellZ);
  }
  // The 201 values of CellX = 0..200 for one (component, CellY, CellZ).
  const double* Row(int slot, int cellY, int cellZ) const {
    return &values_[Offset(slot, 0, cellY, cellZ)];
  }
  const double* Row(DoseComponent component, int cellY, int cellZ) const {
    return Row(Slot(component), cellY, cellZ);
  }

 private:
  static std::size_t Offset(int component, int cellX, int cellY, int cellZ) {
    assert(component >= 0 && component < COMPONENTS);
    assert(cellX >= 0 && cellX <= CELLS_X && cellY >= 0 && cellY <= CELLS_Y && cellZ >= 0 &&
           cellZ <= CELLS_Z);
    return ((std::size_t(component) * (CELLS_Y + 1) + std::size_t(cellY)) * (CELLS_Z + 1) +
            std::size_t(cellZ)) *
               (CELLS_X + 1) +
           std::size_t(cellX);
  }
  std::vector<double> values_;
};

// The relative standard errors of a loaded result, as fractions.
struct ViewerUncertainty {
  double ReferenceError = 0;  // of the air-kerma reference
  // Per cell, indexed as ViewerDose: component 0 total, 1 primary,
  // 2 scattered; 0 where the cell got no dose, and at index 0 of each axis.
  ViewerDose RelativeError;
};

// A result file that cannot be read as laid down: what went wrong, where and
// in which value, for the viewer to word for the user; what() is the same in
// English, for logs.
class ResultFileError : public std::runtime_error {
 public:
  ResultFileError(ResultFileProblem problem, const std::string& english)
      : std::runtime_error(english), problem_(std::move(problem)) {}
  const ResultFileProblem& Problem() const { return problem_; }

 private:
  ResultFileProblem problem_;
};

// The library's reader, with its errors worded as ResultFileError. Parses the
// header from the file's text; returns the position just after it.
std::size_t ParseResultHeader(std::string_view text, const std::string& fileName,
                              ResultHeader& header);

// Parses header and dose values from the whole file's text into a new
// ViewerDose with its total formed. Throws ResultFileError.
std::unique_ptr<ViewerDose> ParseResultFile(std::string_view text, const std::string& fileName,
                                            ResultHeader& header);

// Reads only the header of the file at path (the summary reads nothing more).
ResultHeader ReadResultHeader(const std::string& path);

// Reads the whole file at path; see ParseResultFile.
std::unique_ptr<ViewerDose> ReadResultFile(const std::string& path, ResultHeader& header);

}  // namespace tessalin
