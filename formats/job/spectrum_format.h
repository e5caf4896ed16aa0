// The spectrum file (*.csv) that carries an X-ray spectrum from the spectrum
// tool to the setup window: its writer and its reader, text in and plain
// values out (the comment stays as bytes; decoding it is the caller's part).
//
// Layout as written, CR LF line ends, no trailing commas:
//   line 1      comment
//   line 2      N, the last direction index (0..25)
//   line 3      Position(cm),x0,...,xN
//   line 4      FanAngle(deg),a0,...,aN        (read and not used)
//   line 5      Filtration(mmAl),F0,...,FN
//   lines 6-305 E,phi0,...,phiN for E = 0.5, 1.0, ..., 150.0 keV
// The reader is more forgiving: after line 1 it takes a stream of fields
// regardless of lines; a field ends at a comma outside double quotes or at a
// line end, blanks around it are dropped, double quotes around it removed,
// a line of blanks holds no field and a comma that ends a line starts none.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "energy_bins.h"
#include "file_error.h"

namespace tsl2 {

inline constexpr int MAX_LAST_DIRECTION = 25;  // directions 0..25

struct SpectrumTable {
  std::string Comment;             // line 1, bytes as in the file
  std::vector<double> Position;    // cm at the source-axis distance, N + 1
  std::vector<double> FanAngle;    // degrees, N + 1 (the reader leaves it empty)
  std::vector<double> Filtration;  // mm of aluminium, N + 1
  // [direction][bin - 1]: relative photon fluence of bins 1..300.
  std::vector<std::array<double, ENERGY_BINS>> Fluence;
  // Fields after the last fluence that the reader did not use.
  std::size_t FieldsLeftOver = 0;

  int LastDirection() const { return static_cast<int>(Position.size()) - 1; }
};

// The whole file as text. Positions in the fewest decimals (at least one)
// that keep them to 1e-9 cm, fan angles and filtrations with three
// decimals, energies with one, fluences with eight.
std::string FormatSpectrumText(const SpectrumTable& table);

// A position as the writer puts it: 0.0, 12.5, 0.25.
std::string FormatSpectrumPosition(double position);

// What kept a spectrum file from being read, for a caller that words its
// own message.
enum class SpectrumProblem {
  Empty,              // no line at all
  EndsEarly,          // the fields end before the table does
  NotANumber,         // Text is where a number is due
  DirectionCount,     // N (Value) is not an integer from 0 to 25
  NoPositiveCentral,  // the central spectrum has no positive value
  Impossible,         // Value cannot be: a negative fluence or filtration, or a
                      // position before the one of the direction before it
};

class SpectrumFileError : public FileError {
 public:
  SpectrumFileError(SpectrumProblem problem, std::string file, std::string reason, long line,
                    std::string field, std::string text = {}, double value = 0)
      : FileError(FailedOperation::Read, std::move(file), std::move(reason), line, std::move(field),
                  ReadProblemOf(problem), std::move(text)),
        problem_(problem),
        value_(value) {}

  SpectrumProblem problem() const { return problem_; }
  double value() const { return value_; }

 private:
  static ReadProblem ReadProblemOf(SpectrumProblem problem) {
    if (problem == SpectrumProblem::EndsEarly) return ReadProblem::EndsEarly;
    if (problem == SpectrumProblem::NotANumber) return ReadProblem::NotANumber;
    return ReadProblem::Other;
  }

  SpectrumProblem problem_;
  double value_;
};

// Reads the comment and the table from a whole file's text. fileName names
// the file in errors. Throws SpectrumFileError.
SpectrumTable ParseSpectrumText(std::string_view text, const std::string& fileName);

// The first line of text without its line end.
std::string SpectrumCommentOf(std::string_view text);

}  // namespace tsl2
