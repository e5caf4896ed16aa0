// Result files and their uncertainty sidecars for the viewer's tests, made by
// the files' own writers from values given cell by cell.
#pragma once

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "result_format.h"
#include "uncertainty_format.h"

namespace tessalin::fixture {

// Dose of (component 1 or 2, CellX, CellY, CellZ), a fraction.
using DoseFunction = std::function<double(int, int, int, int)>;

struct FixtureHeader {
  std::string Comment = "spectrum_120kV.csv";
  double SourceAxisDistance = 60, BeamWidthRotation = 40, BeamWidthAxial = 10;
  double PhantomA = 20, PhantomB = 20;
  double HistoryCount = 900000000;
};

// The header as the engine writes it for these conditions.
inline tsl2::ResultHeader WrittenHeader(const FixtureHeader& header) {
  tsl2::ResultHeader written;
  // The engine writes the 30 bytes of the conditions file's line, blank padded.
  written.ConditionComment = header.Comment;
  written.ConditionComment.resize(tsl2::RESULT_COMMENT_WIDTH, ' ');
  written.SourceAxisDistance = header.SourceAxisDistance;
  written.BeamWidthRotation = header.BeamWidthRotation;
  written.BeamWidthAxial = header.BeamWidthAxial;
  written.PhantomA = header.PhantomA;
  written.PhantomB = header.PhantomB;
  written.HistoryCount = header.HistoryCount;
  return written;
}

// The whole file's text, written by the result file's own writer;
// maxValues cuts the dose values short (a truncated file).
inline std::string ResultFileText(const FixtureHeader& header, const DoseFunction& dose,
                                  long maxValues = -1) {
  std::string text = tsl2::FormatResultFile(
      WrittenHeader(header), [&](int component, int cellY, int cellZ, double* values) {
        for (int cellX = 1; cellX <= tsl2::CELLS_X; ++cellX)
          values[cellX - 1] = dose(component, cellX, cellY, cellZ);
      });
  if (maxValues >= 0) {
    const long rows = maxValues / tsl2::CELLS_X;
    const long rest = maxValues % tsl2::CELLS_X;
    text.resize(static_cast<std::size_t>(tsl2::RESULT_HEADER_BYTES +
                                         rows * (tsl2::RESULT_ROW_CHARACTERS + 2) +
                                         rest * tsl2::RESULT_VALUE_WIDTH));
  }
  return text;
}

// The uncertainty sidecar's text for a result of these conditions, written
// by its own writer; error(component, CellX, CellY, CellZ) with component 1
// primary, 2 scattered, 3 total.
inline std::string UncertaintyFileText(const FixtureHeader& header, double referenceError,
                                       const DoseFunction& error) {
  tsl2::UncertaintyHeader written;
  written.Run = WrittenHeader(header);
  written.ReferenceError = referenceError;
  return tsl2::FormatUncertaintyFile(written,
                                     [&](int component, int cellY, int cellZ, double* values) {
                                       for (int cellX = 1; cellX <= tsl2::CELLS_X; ++cellX)
                                         values[cellX - 1] = error(component, cellX, cellY, cellZ);
                                     });
}

// A text file's lines as written (LF ends taken off, a CR kept), for the
// exports' CSV files; their leading comment lines ("# ...") only when asked.
inline std::vector<std::string> FileLines(const std::string& path, bool comments = false) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  bool head = true;
  while (std::getline(in, line)) {
    head = head && line.rfind("# ", 0) == 0;
    if (head != comments) continue;
    lines.push_back(line);
  }
  return lines;
}

inline bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

// Values with three significant digits that differ from cell to cell, so a
// mixed-up index shows; k / 1000 reads back as exactly the same double.
inline double PatternDose(int c, int ix, int iy, int iz) {
  if (c == 1) return ((ix * 7 + iz * 13 + iy * 29) % 999 + 1) / 1000.0;
  return ((ix * 11 + iz * 3 + iy * 17) % 500) / 1000.0;
}

}  // namespace tessalin::fixture
