// The dose as a DICOM RT Dose file, attached to the CT it was computed on:
// the CT's study, frame of reference and patient copied from one of its
// images (the one file Tessalin writes that names the patient, since a
// planning tool files the dose under the CT's patient and study), the dose
// on an axial grid of frames in 32-bit unsigned integers and a scaling.
#pragma once

#include <array>
#include <filesystem>
#include <string>

namespace tsl2 {

// An axial dose grid in the patient's coordinates (DICOM's LPS, mm): columns
// along +x, rows along +y, frames along +z.
struct RtDoseGrid {
  std::array<int, 3> size{0, 0, 0};              // columns, rows, frames
  std::array<double, 3> spacingMm{0, 0, 0};      // between columns, rows, frames
  std::array<double, 3> firstCentreMm{0, 0, 0};  // the centre of the first pixel of the first frame
};

struct RtDose {
  RtDoseGrid grid;
  // One value a pixel: the column fastest, then the row, then the frame.
  const float* dose = nullptr;
  bool gray = false;    // Dose Units GY; else RELATIVE
  std::string comment;  // Dose Comment: what the values are (64 characters at most)
};

// The file's bytes. ctImage is an image of the series: its Study Instance
// UID, Frame of Reference UID, the patient module and the study's other
// type 2 elements are copied from it. Throws FileError naming ctImage when it
// cannot be read, std::runtime_error when the library cannot write.
std::string RtDoseBytes(const RtDose& dose, const std::filesystem::path& ctImage);

// Whether ctImage has what RtDoseBytes copies and must find (its Study
// Instance UID and Frame of Reference UID): checked before a run, so that a
// series without them is refused before anything is simulated. Throws
// FileError naming it.
void CheckRtDoseSource(const std::filesystem::path& ctImage);

}  // namespace tsl2
