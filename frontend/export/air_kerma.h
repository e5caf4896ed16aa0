// The free-in-air air kerma at the rotation centre that a physicist measured
// for a scan (an ionisation chamber, say), kept beside the result it scales
// so that reopening the result shows its doses in mGy again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kerma_scale.h"
#include "result_file.h"

namespace tessalin {

// An air kerma as typed: a positive, finite number of mGy, blanks around it
// allowed; anything else (empty, zero, negative, "abc", "1,5", "inf") is none,
// and so is a value outside 1e-6 .. 1e6 mGy, which no scan gives.
std::optional<double> ParseAirKerma(std::string_view text);

// The file beside NAME.tsl2 that keeps its air kerma: NAME.airkerma.
std::filesystem::path AirKermaFileOf(const std::filesystem::path& resultFile);

// Where a kept kerma came from when the console's CTDIvol gave it, through
// a CTDI result of the same beam.
struct CtdiVolSource {
  double CtdiVolMilliGray = 0;
  int PhantomCm = 0;  // 16 or 32
  double Pitch = 1;
  std::string CtdiResult;    // NAME of the CTDI result's NAME.ctdi.json
  double RelativeSigma = 0;  // the CTDI result's relative error of CTDIw
  bool operator==(const CtdiVolSource&) const = default;
};

// What a result's air-kerma file gave.
struct StoredAirKerma {
  std::optional<double> MilliGray;  // set when the file is there, readable and
                                    // belongs to the result's scan
  std::string
      Problem;  // why a file that is there is not used (English, naming the file), else empty
  std::string Reason;  // the same without the file, for a message that names it itself
  // How the kerma was made from a CTDIvol; none for a kerma typed as
  // measured (and for a file of older code, which knew no other).
  std::optional<CtdiVolSource> FromCtdiVol;

  // The kerma as the viewers and the export take it; none without one.
  std::optional<KermaScale> Scale() const;
};

// Reads the air kerma kept for the result file whose header is header. The
// file records the scan it was measured for (spectrum, SAD, beam widths); a
// kerma recorded for other conditions does not apply and is not used. No
// file: nothing, no problem. Never throws.
StoredAirKerma ReadAirKerma(const std::filesystem::path& resultFile, const ResultHeader& header);

// The same for the text of an air-kerma file held in memory; file names it
// in the problem.
StoredAirKerma ParseStoredAirKerma(std::string_view text, const std::filesystem::path& file,
                                   const ResultHeader& header);

// Keeps milliGray for the result, written whole or not at all; none removes
// the file. Throws tsl2::FileError naming the file, its what() the reason.
// from, when given, is kept beside the kerma (the keys of older files stay
// as they were, so that their readers still take the kerma).
void WriteAirKerma(const std::filesystem::path& resultFile, const ResultHeader& header,
                   std::optional<double> milliGray,
                   const std::optional<CtdiVolSource>& from = std::nullopt);

}  // namespace tessalin
