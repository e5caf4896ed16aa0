// The console's CTDIvol turned into the free-in-air air kerma at the rotation
// centre of one rotation, through a CTDI result of the same beam (a "ctdi"
// phantom job's NAME.ctdi.json and NAME.run.json in the working folder):
//   kerma = CTDIvol x pitch / (CTDIw per unit air kerma).
// No Qt: the viewers and the export command share it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kerma_scale.h"
#include "result_file.h"

namespace tessalin {

// The scan of a classic result: its header's spectrum (the condition
// comment, in UTF-8, without its padding), SAD and beam widths.
ScanBeam ScanBeamOf(const ResultHeader& header);

// The scan of a phantom job's result, from its run record NAME.run.json: the
// spectrum the record names, the SAD and beam widths of the job it names
// (read beside it, its SHA-256 the record's). Throws std::runtime_error with
// the reason in English, naming the file.
ScanBeam ScanBeamOfRunRecord(const std::filesystem::path& recordFile);

// A CTDIvol as typed or given: a positive, finite number of mGy within
// 1e-6 .. 1e6 (as an air kerma), blanks around it allowed, a point for the
// decimals; anything else is none.
std::optional<double> ParseCtdiVol(std::string_view text);
// A pitch: a positive number up to 10 (1 for an axial scan whose table moves
// by the beam width); anything else is none.
std::optional<double> ParsePitch(std::string_view text);
// The two CTDI phantoms: "16" or "32" (cm); anything else is none.
std::optional<int> ParseCtdiPhantom(std::string_view text);

// A CTDI result as its two files give it.
struct CtdiResult {
  std::string Name;       // NAME of NAME.ctdi.json
  ScanBeam Beam;          // the job's spectrum file name, SAD and beam widths
  int PhantomCm = 0;      // 16 or 32
  double CtdiW = 0;       // CTDIw per unit free-in-air air kerma at the rotation centre
  double CtdiWSigma = 0;  // its standard error, same unit
  double Histories = 0;

  double RelativeSigma() const { return CtdiW > 0 ? CtdiWSigma / CtdiW : 0.0; }
};

// Reads NAME.ctdi.json and the run record NAME.run.json beside it, and the
// job the record names (its SHA-256 as the record has it, so a job edited
// after the run is not taken for the run's). Throws std::runtime_error with
// the reason in English, naming the file.
CtdiResult ReadCtdiResult(const std::filesystem::path& ctdiFile);

// Why result does not calibrate a scan of beam with the phantom of
// phantomCm (English, one line: the first difference, both values); empty
// when it does.
std::string CtdiMismatch(const CtdiResult& result, const ScanBeam& beam, int phantomCm);

// The CTDI results of folder (every *.ctdi.json) for a scan: the first
// matching one by name, and every other with why it is not used
// ("NAME: reason").
struct CtdiSearch {
  std::optional<CtdiResult> Match;
  std::vector<std::string> Refused;
};
CtdiSearch FindCtdiResult(const std::filesystem::path& folder, const ScanBeam& beam, int phantomCm);

// The scale for a CTDIvol (mGy) at pitch from result: the kerma, the CTDI
// result's relative error of CTDIw and the source text
// "CTDIvol 12.3 mGy (32 cm), from body32_120kV".
KermaScale ScaleFromCtdiVol(double ctdiVolMilliGray, double pitch, const CtdiResult& result);

// The scale for a CTDIvol given on a command line: the first CTDI result of
// folder that matches beam and phantomCm, or none with why in Japanese for
// the command's line ("--ctdivol：" and the beam, then every refused result
// after " 詳細：").
std::optional<KermaScale> CommandLineCtdiVolScale(const std::filesystem::path& folder,
                                                  const ScanBeam& beam, double ctdiVolMilliGray,
                                                  int phantomCm, double pitch, std::string& error);

// "CTDIvol 12.3 mGy (32 cm), from body32_120kV", with ", pitch 0.8" before
// "from" for a pitch other than 1.
std::string CtdiVolSourceText(double ctdiVolMilliGray, int phantomCm, double pitch,
                              const std::string& ctdiResult);

// The relative error of a mGy value: the cell's and the scale's in quadrature.
double CombinedRelativeError(double cellRelativeError, double scaleRelativeSigma);

// The spectrum file a CTDI job in folder can name for beam, as the job
// writes it: where the result's job found it, else by its name in folder
// or in folder/spectra; none when it is in none of them.
std::optional<std::string> SpectrumFileFor(const std::filesystem::path& folder,
                                           const ScanBeam& beam);

// A short CTDI job of beam for phantomCm, as the engine reads it: result
// name, the spectrum file (beam's SpectrumFile, else its name; relative to
// the job's folder), histories.
std::string CtdiJobText(const std::string& result, const ScanBeam& beam, int phantomCm,
                        double histories);

}  // namespace tessalin
