#include "classic_numbers.h"
#include "dose_export.h"

#include <teem/nrrd.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <clocale>
#include <cmath>
#include <locale.h>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "cp932_text.h"
#include "printable_text.h"
#include "safe_file.h"
#include "viewer_geometry.h"

namespace tessalin {
namespace {

namespace fs = std::filesystem;

// Volume axes in the order of the file: X fastest, then Y, then Z.
// The cells of the whole phantom along an axis of a folded grid: both
// sides of the centre.
std::size_t UnfoldedCells(const tsl2::VolumeGrid& grid, int axis) {
  assert(grid.fold == tsl2::GridFold::Octant);
  return 2 * static_cast<std::size_t>(grid.cells[axis]);
}

// A key/value of the NRRD header in plain ASCII: control bytes escaped as
// in every other file and message (PrintableText), and since some readers
// decode the header as ASCII and fail on anything else, the other bytes (a
// Japanese spectrum name, in UTF-8) written as %XX, as in a URL.
std::string AsciiValue(std::string_view text) {
  std::string out;
  for (const char c : tsl2::PrintableText(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '%') {
      out += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// The spectrum's name as the result's header holds it (code page 932, padded
// with blanks to 30 bytes), in UTF-8 without the padding.
std::string SpectrumName(const ResultHeader& header) {
  std::string name = tsl2::DecodeCp932(header.ConditionComment);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// A number with a point whatever the C library's locale (Qt sets the user's,
// and a decimal comma would break every reader of the files): digits
// significant digits, as printf's %g would write them in the "C" locale.
std::string Digits(double value, int digits) {
  char text[64];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

// A header value in full: a history count as 900000000, not 9e+08.
std::string Number(double value) { return Digits(value, 10); }

// Where a kerma in mGy came from and how well it is known, after its value:
// " (CTDIvol 12.3 mGy (32 cm), from body32_120kV; relative standard error
// 1.2 %)"; empty for a kerma typed as measured.
std::string KermaSourceText(const DoseScale& scale) {
  std::string text = tsl2::PrintableText(scale.Source);
  if (scale.RelativeSigma > 0) {
    text += (text.empty() ? "" : "; ") + std::string("relative standard error ") +
            Digits(100 * scale.RelativeSigma, 3) + " %";
  }
  return text.empty() ? text : " (" + text + ")";
}

// What a volume holds, for the header's content and key/value lines.
struct VolumeLabels {
  std::string Quantity;   // "total dose", "primary dose relative error"
  std::string Unit;       // "%", "mGy"
  std::string Reference;  // what the per cent refer to, or the air kerma used
};

// The NRRD header of a volume, formatted by teem.
std::string VolumeHeader(const fs::path& file, float* data, const VolumeLabels& labels,
                         const ResultHeader& header, const tsl2::VolumeGrid& grid) {
  const auto failure = [&file](const char* step) {
    char* why = biffGetDone(NRRD);
    const std::string reason = std::string(step) + ": " + (why != nullptr ? why : "unknown");
    std::free(why);
    return ExportError(file, reason);
  };
  // nrrdNix frees the struct, its axis and key/value texts, never the data.
  const std::unique_ptr<Nrrd, Nrrd* (*)(Nrrd*)> nrrd(nrrdNew(), nrrdNix);
  const std::unique_ptr<NrrdIoState, NrrdIoState* (*)(NrrdIoState*)> io(nrrdIoStateNew(),
                                                                        nrrdIoStateNix);
  if (!nrrd || !io) throw ExportError(file, "not enough memory");
  if (nrrdWrap_va(nrrd.get(), data, nrrdTypeFloat, 3, UnfoldedCells(grid, 0),
                  UnfoldedCells(grid, 1), UnfoldedCells(grid, 2)) != 0) {
    throw failure("the volume's layout");
  }
  // "space dimension: 3" and no named space: the phantom has no patient
  // orientation, and naming one (left-posterior-superior) would claim that
  // the body axis Y runs front to back. ITK (SimpleITK, 3D Slicer) takes the
  // directions and origin of an unnamed space as they stand, as it does for
  // LPS; VTK's reader (ParaView) uses only the lengths of the directions and
  // the origin, so the directions stay on the axes with positive spacing and
  // every reader places the cells alike. Space directions, not "spacings":
  // without them ITK places the origin from axis mins, which VTK ignores.
  double directions[3][NRRD_SPACE_DIM_MAX] = {};
  double origin[3];
  for (int axis = 0; axis < 3; ++axis) {
    directions[axis][axis] = grid.cellMm[axis];
    origin[axis] = VolumeCellCentre(0, grid.cells[axis], grid.cellMm[axis]);
  }
  if (nrrdSpaceDimensionSet(nrrd.get(), 3) != 0 || nrrdSpaceOriginSet(nrrd.get(), origin) != 0) {
    throw failure("the volume's space");
  }
  nrrdAxisInfoSet_va(nrrd.get(), nrrdAxisInfoSpaceDirection, directions[0], directions[1],
                     directions[2]);
  // Each value stands for a whole cell, not a sample at a point.
  nrrdAxisInfoSet_va(nrrd.get(), nrrdAxisInfoCenter, nrrdCenterCell, nrrdCenterCell,
                     nrrdCenterCell);
  nrrdAxisInfoSet_va(nrrd.get(), nrrdAxisInfoKind, nrrdKindDomain, nrrdKindDomain, nrrdKindDomain);
  for (int axis = 0; axis < 3; ++axis) nrrd->spaceUnits[axis] = airStrdup("mm");
  const std::string content = labels.Quantity + " (" + labels.Unit + ")";
  nrrd->content = airStrdup(content.c_str());
  const std::pair<std::string, std::string> values[] = {
      {"quantity", labels.Quantity},
      {"unit", labels.Unit},
      {"reference", labels.Reference},
      {"spectrum", AsciiValue(SpectrumName(header))},
      {"source axis distance (cm)", Number(header.SourceAxisDistance)},
      {"beam width rotation (cm)", Number(header.BeamWidthRotation)},
      {"beam width axial (cm)", Number(header.BeamWidthAxial)},
      {"phantom a (cm)", Number(header.PhantomA)},
      {"phantom b (cm)", Number(header.PhantomB)},
      {"histories", Number(header.HistoryCount)},
  };
  for (const auto& [key, value] : values) {
    if (nrrdKeyValueAdd(nrrd.get(), key.c_str(), value.c_str()) != 0) throw failure("a key/value");
  }
  nrrdIoStateEncodingSet(io.get(), nrrdEncodingRaw);
  nrrdIoStateSet(io.get(), nrrdIoStateSkipData, 1);
  char* text = nullptr;
  int written;
  {
    const tsl2::ClassicNumbers classic;
    written = nrrdStringWrite(&text, nrrd.get(), io.get());
  }
  if (written != 0) throw failure("the header");
  std::string headerText(text);
  std::free(text);
  // The empty line that ends the header; the raw values follow it at once.
  headerText += '\n';
  return headerText;
}

// Raw encoding: every NRRD reader takes it, and writing it costs no more than
// the disk does, where gzip would spend about a second on each volume.
void WriteVolumeFile(const fs::path& file, std::vector<float>& volume, const VolumeLabels& labels,
                     const ResultHeader& header, const tsl2::VolumeGrid& grid) {
  static_assert(sizeof(float) == 4);
  const std::string headerText = VolumeHeader(file, volume.data(), labels, header, grid);
  tsl2::SafeFileWriter writer(file);
  // teem wrote "endian:" as this machine's order, which is the order the
  // values are in.
  writer.Write(headerText);
  writer.Write(reinterpret_cast<const char*>(volume.data()), volume.size() * sizeof(float));
  if (!writer.Commit()) throw ExportError(file, writer.Failure().reason);
}

VolumeLabels DoseLabels(DoseComponent component, const DoseScale& scale) {
  VolumeLabels labels{std::string(tsl2::DoseComponentName(component)) + " dose", scale.UnitText(),
                      ""};
  labels.Reference = scale.InMilliGray()
                         ? "free-in-air air kerma at the rotation centre " +
                               Number(scale.AirKermaMilliGray) + " mGy" + KermaSourceText(scale)
                         : "per cent of the free-in-air air kerma at the rotation centre";
  return labels;
}

// CSV: one header line and one line per cell, comma separated, lines ending
// in LF: the files go to scripts, where a CR would cling to the last column,
// and spreadsheets read LF as well.
class CsvFile {
 public:
  explicit CsvFile(fs::path file) : file_(std::move(file)) { text_.reserve(std::size_t{8} << 20); }

  // The comment lines: the result and what of it the file holds (view),
  // the scan's conditions, the units.
  void Comments(const CsvSource& source, const std::string& view, const DoseScale& scale,
                bool errors) {
    const ResultHeader& h = source.Header;
    // Names come from a file or the command line: a carriage return or a
    // line feed in one would start a line that is not a comment, an escape
    // would drive the terminal that shows the file.
    text_ += "# " +
             (source.ResultName.empty() ? std::string("result")
                                        : tsl2::PrintableText(source.ResultName)) +
             ": " + view + "\n";
    text_ += "# spectrum " + tsl2::PrintableText(SpectrumName(h)) + ", SAD " +
             Number(h.SourceAxisDistance) + " cm, field " + Number(h.BeamWidthRotation) + " x " +
             Number(h.BeamWidthAxial) + " cm at the SAD, phantom a " + Number(h.PhantomA) +
             " cm b " + Number(h.PhantomB) + " cm, " + Number(h.HistoryCount) + " histories\n";
    text_ += scale.InMilliGray() ? "# doses in mGy, for a free-in-air air kerma of " +
                                       Number(scale.AirKermaMilliGray) +
                                       " mGy at the rotation centre" + KermaSourceText(scale) + "\n"
                                 : std::string(
                                       "# doses in %: per cent of the free-in-air air kerma at the "
                                       "rotation centre\n");
    if (errors) {
      text_ += "# relative standard errors in % of the dose (0: no dose in the cell)";
      if (scale.InMilliGray() && scale.RelativeSigma > 0) {
        text_ += ", the air kerma's " + Digits(100 * scale.RelativeSigma, 3) + " % included";
      }
      text_ += '\n';
    }
  }

  // axes: the names of the position columns, in mm.
  void Header(std::initializer_list<const char*> axes, const DoseScale& scale, bool errors) {
    for (const char* axis : axes) text_ += std::string(axis) + " (mm),";
    text_.pop_back();
    for (const char* name : {"Primary", "Scattered", "Total"}) {
      text_ += std::string(",") + name + " dose (" + scale.UnitText() + ")";
    }
    if (errors) {
      for (const char* name : {"Primary", "Scattered", "Total"})
        text_ += std::string(",") + name + " dose relative error (%)";
    }
    text_ += '\n';
  }

  // One line: the position and the doses (and errors) of one stored cell.
  void Row(std::initializer_list<double> position, const ViewerDose& dose,
           const ViewerUncertainty* errors, int cellX, int cellY, int cellZ,
           const DoseScale& scale) {
    for (const double mm : position) {
      Put(mm);
      text_ += ',';
    }
    text_.pop_back();
    static constexpr DoseComponent ORDER[3] = {DoseComponent::Primary, DoseComponent::Scattered,
                                               DoseComponent::Total};
    for (const DoseComponent c : ORDER) {
      text_ += ',';
      Put(scale.Factor() * dose(c, cellX, cellY, cellZ));
    }
    if (errors != nullptr) {
      for (const DoseComponent c : ORDER) {
        text_ += ',';
        Put(100 * scale.RelativeError(errors->RelativeError(c, cellX, cellY, cellZ)));
      }
    }
    text_ += '\n';
  }

  void Write() {
    tsl2::SafeFileWriter writer(file_);
    writer.Write(text_);
    if (!writer.Commit()) throw ExportError(file_, writer.Failure().reason);
  }

 private:
  void Put(double value) {
    // Six significant digits: the result holds three, a total four.
    text_ += Digits(value, 6);
  }

  fs::path file_;
  std::string text_;
};

// " (Y from 30 to 35 mm either side of the centre)" for plane 7 of 5 mm.
std::string PlaneRange(int plane, const tsl2::VolumeGrid& grid) {
  return " (Y from " + Number(grid.cellMm[1] * (plane - 1)) + " to " +
         Number(grid.cellMm[1] * plane) + " mm either side of the centre)";
}

int CheckedPlane(int axialPlane, const tsl2::VolumeGrid& grid) {
  assert(axialPlane >= 1 && axialPlane <= grid.cells[1]);
  return std::clamp(axialPlane, 1, grid.cells[1]);
}

}  // namespace

double DoseScale::RelativeError(double cellRelativeError) const {
  if (!InMilliGray() || !(RelativeSigma > 0) || !(cellRelativeError > 0)) return cellRelativeError;
  return std::hypot(cellRelativeError, RelativeSigma);
}

int FoldedCell(int volumeIndex, int cells) {
  assert(volumeIndex >= 0 && volumeIndex < 2 * cells);
  return volumeIndex < cells ? cells - volumeIndex : volumeIndex - cells + 1;
}

double VolumeCellCentre(int volumeIndex, int cells, double cellSize) {
  return (volumeIndex - cells + 0.5) * cellSize;
}

ExportError::ExportError(std::filesystem::path file, std::string reason)
    : std::runtime_error(file.string() + ": " + reason),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

std::vector<float> UnfoldVolume(const ViewerDose& values, DoseComponent component, double factor,
                                const tsl2::VolumeGrid& grid) {
  const int nx = static_cast<int>(UnfoldedCells(grid, 0));
  const int ny = static_cast<int>(UnfoldedCells(grid, 1));
  const int nz = static_cast<int>(UnfoldedCells(grid, 2));
  std::vector<float> volume(std::size_t(nx) * std::size_t(ny) * std::size_t(nz));
  std::vector<int> foldedX(static_cast<std::size_t>(nx));
  for (int i = 0; i < nx; ++i) foldedX[std::size_t(i)] = FoldedCell(i, grid.cells[0]);
  float* out = volume.data();
  for (int k = 0; k < nz; ++k) {
    const int cellZ = FoldedCell(k, grid.cells[2]);
    for (int j = 0; j < ny; ++j) {
      const double* row = values.Row(component, FoldedCell(j, grid.cells[1]), cellZ);
      for (const int cellX : foldedX) *out++ = static_cast<float>(factor * row[cellX]);
    }
  }
  return volume;
}

void WriteDoseVolume(const std::filesystem::path& file, const ViewerDose& dose,
                     DoseComponent component, const DoseScale& scale, const ResultHeader& header) {
  std::vector<float> volume = UnfoldVolume(dose, component, scale.Factor(), GridOf(dose));
  WriteVolumeFile(file, volume, DoseLabels(component, scale), header, GridOf(dose));
}

void WriteErrorVolume(const std::filesystem::path& file, const ViewerUncertainty& uncertainty,
                      DoseComponent component, const ResultHeader& header) {
  std::vector<float> volume =
      UnfoldVolume(uncertainty.RelativeError, component, 100, GridOf(uncertainty.RelativeError));
  const VolumeLabels labels{
      std::string(tsl2::DoseComponentName(component)) + " dose relative error", "%",
      "relative standard error of the cell's dose, per cent of the dose"};
  WriteVolumeFile(file, volume, labels, header, GridOf(uncertainty.RelativeError));
}

void WriteAxialCsv(const std::filesystem::path& file, const ViewerDose& dose,
                   const ViewerUncertainty* uncertainty, int axialPlane, const DoseScale& scale,
                   const CsvSource& source) {
  const tsl2::VolumeGrid& grid = GridOf(dose);
  const int plane = CheckedPlane(axialPlane, grid);
  CsvFile csv(file);
  csv.Comments(source, "axial plane " + std::to_string(plane) + PlaneRange(plane, grid), scale,
               uncertainty != nullptr);
  csv.Header({"X", "Z"}, scale, uncertainty != nullptr);
  for (int k = 0; k < int(UnfoldedCells(grid, 2)); ++k) {
    const double z = VolumeCellCentre(k, grid.cells[2], grid.cellMm[2]);
    const int cellZ = FoldedCell(k, grid.cells[2]);
    for (int i = 0; i < int(UnfoldedCells(grid, 0)); ++i) {
      csv.Row({VolumeCellCentre(i, grid.cells[0], grid.cellMm[0]), z}, dose, uncertainty,
              FoldedCell(i, grid.cells[0]), plane, cellZ, scale);
    }
  }
  csv.Write();
}

void WriteSagittalCsv(const std::filesystem::path& file, const ViewerDose& dose,
                      const ViewerUncertainty* uncertainty, const DoseScale& scale,
                      const CsvSource& source) {
  CsvFile csv(file);
  csv.Comments(source, "sagittal plane next to X = 0 (the cells of 0 < |X| < 1 mm)", scale,
               uncertainty != nullptr);
  csv.Header({"Y", "Z"}, scale, uncertainty != nullptr);
  const tsl2::VolumeGrid& grid = GridOf(dose);
  for (int k = 0; k < int(UnfoldedCells(grid, 2)); ++k) {
    const double z = VolumeCellCentre(k, grid.cells[2], grid.cellMm[2]);
    const int cellZ = FoldedCell(k, grid.cells[2]);
    for (int j = 0; j < int(UnfoldedCells(grid, 1)); ++j) {
      csv.Row({VolumeCellCentre(j, grid.cells[1], grid.cellMm[1]), z}, dose, uncertainty, 1,
              FoldedCell(j, grid.cells[1]), cellZ, scale);
    }
  }
  csv.Write();
}

void WriteProfileCsv(const std::filesystem::path& file, const ViewerDose& dose,
                     const ViewerUncertainty* uncertainty, int axialPlane, double phantomA,
                     double phantomB, const DoseScale& scale, const CsvSource& source) {
  const tsl2::VolumeGrid& grid = GridOf(dose);
  const int plane = CheckedPlane(axialPlane, grid);
  // The cells the viewer's profile draws, at their centres: cell ix, drawn
  // at x = +-ix, covers ix - 1 <= |X| < ix mm.
  const int cells = ProfileCellCount(5 * (phantomA + phantomB), grid);
  CsvFile csv(file);
  csv.Comments(source,
               "profile next to Z = 0 (the cells of 0 < |Z| < 1 mm) in axial plane " +
                   std::to_string(plane) + PlaneRange(plane, grid),
               scale, uncertainty != nullptr);
  csv.Header({"X"}, scale, uncertainty != nullptr);
  for (int ix = cells; ix >= 1; --ix) csv.Row({0.5 - ix}, dose, uncertainty, ix, plane, 1, scale);
  for (int ix = 1; ix <= cells; ++ix) csv.Row({ix - 0.5}, dose, uncertainty, ix, plane, 1, scale);
  csv.Write();
}

std::vector<std::filesystem::path> ExportResult(const std::filesystem::path& resultFile,
                                                const ViewerDose& dose,
                                                const ViewerUncertainty* uncertainty,
                                                const ResultHeader& header, int axialPlane,
                                                const DoseScale& scale) {
  const fs::path folder = resultFile.parent_path();
  const std::string name = resultFile.stem().string();
  const auto beside = [&](const std::string& suffix) { return folder / (name + suffix); };
  std::vector<fs::path> written;
  const DoseComponent order[] = {DoseComponent::Primary, DoseComponent::Scattered,
                                 DoseComponent::Total};
  const std::string unit = scale.InMilliGray() ? "_mGy" : "_percent";
  for (const DoseComponent component : order) {
    const fs::path file =
        beside("_" + std::string(tsl2::DoseComponentName(component)) + unit + ".nrrd");
    WriteDoseVolume(file, dose, component, scale, header);
    written.push_back(file);
  }
  if (uncertainty != nullptr) {
    for (const DoseComponent component : order) {
      const fs::path file =
          beside("_" + std::string(tsl2::DoseComponentName(component)) + "_error_percent.nrrd");
      WriteErrorVolume(file, *uncertainty, component, header);
      written.push_back(file);
    }
  }
  const CsvSource source{resultFile.filename().string(), header};
  const tsl2::VolumeGrid& grid = GridOf(dose);
  const int plane = CheckedPlane(axialPlane, grid);
  const std::string planeText = std::to_string(plane);
  fs::path file = beside("_axial_plane" + planeText + unit + ".csv");
  WriteAxialCsv(file, dose, uncertainty, plane, scale, source);
  written.push_back(file);
  file = beside("_sagittal" + unit + ".csv");
  WriteSagittalCsv(file, dose, uncertainty, scale, source);
  written.push_back(file);
  file = beside("_profile_plane" + planeText + unit + ".csv");
  WriteProfileCsv(file, dose, uncertainty, plane, header.PhantomA, header.PhantomB, scale, source);
  written.push_back(file);
  return written;
}

}  // namespace tessalin
