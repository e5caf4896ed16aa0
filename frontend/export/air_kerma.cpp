#include "air_kerma.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "bounded_file.h"
#include "ctdi_calibration.h"
#include "file_error.h"
#include "input_file.h"
#include "printable_text.h"
#include "safe_file.h"

namespace tessalin {
namespace {

namespace fs = std::filesystem;

// A free-in-air kerma per scan lies between a few and a few hundred mGy. A
// value beyond 1000 Gy is a slip of the keyboard (an exponent, another
// unit); one below a nanogray would turn every dose into a float zero.
constexpr double MAX_AIR_KERMA = 1e6;   // mGy
constexpr double MIN_AIR_KERMA = 1e-6;  // mGy

// The file is a dozen short lines; anything far larger is something else.
constexpr std::uintmax_t MAX_FILE_BYTES = 64 * 1024;

// The keys of the file, with their units in the name so that a person
// reading it needs nothing else.
constexpr const char* KEY_KERMA = "air_kerma_mGy";
constexpr const char* KEY_SPECTRUM = "spectrum";
constexpr const char* KEY_SAD = "source_axis_distance_cm";
constexpr const char* KEY_ROTATION = "beam_width_rotation_cm";
constexpr const char* KEY_AXIAL = "beam_width_axial_cm";
// A kerma made from the console's CTDIvol: the CTDIvol, its phantom, the
// pitch, the CTDI result and its relative error; all or none.
constexpr const char* KEY_CTDIVOL = "ctdivol_mGy";
constexpr const char* KEY_CTDI_PHANTOM = "ctdi_phantom_cm";
constexpr const char* KEY_PITCH = "pitch";
constexpr const char* KEY_CTDI_RESULT = "ctdi_result";
constexpr const char* KEY_SIGMA = "air_kerma_relative_sigma";

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The spectrum's name as the result's header holds it, without the blanks
// that pad it to 30 bytes. Kept in the header's own bytes (code page 932), as
// the result file and the conditions file keep it.
std::string SpectrumOf(const ResultHeader& header) {
  return std::string(Trimmed(header.ConditionComment));
}

std::string Shortest(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

std::optional<double> ParseNumber(std::string_view text) {
  text = Trimmed(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> ParseAirKerma(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  // NaN fails every comparison, infinity the upper bound.
  if (!value || !(*value >= MIN_AIR_KERMA && *value <= MAX_AIR_KERMA)) return std::nullopt;
  return value;
}

fs::path AirKermaFileOf(const fs::path& resultFile) {
  fs::path file = resultFile;
  file.replace_extension(".airkerma");
  return file;
}

namespace {

// A file that is there but cannot be used: why, with the file's own text
// escaped wherever why quotes it.
StoredAirKerma AirKermaProblem(const fs::path& file, const std::string& why) {
  StoredAirKerma stored;
  stored.Problem = tsl2::PrintableText(file.string()) + ": " + tsl2::PrintableMessage(why);
  stored.Reason = tsl2::PrintableMessage(why);
  return stored;
}

}  // namespace

StoredAirKerma ReadAirKerma(const fs::path& resultFile, const ResultHeader& header) {
  const fs::path file = AirKermaFileOf(resultFile);
  std::string text;
  try {
    const InputFileCheck check = CheckInputFile(file.string(), MAX_FILE_BYTES);
    switch (check.problem) {
      case InputFileProblem::Missing:
        return {};
      case InputFileProblem::None:
        break;
      case InputFileProblem::TooLarge:
        return AirKermaProblem(file, "the file is too large to be an air-kerma file");
      default:
        return AirKermaProblem(file, "not a regular file");
    }
    // Read bounded and checked on the opened file: a pipe or a device swapped
    // in after the check above is refused, never waited on.
    text = tsl2::ReadBoundedFile(file, MAX_FILE_BYTES,
                                 "the file is too large to be an air-kerma file");
  } catch (const std::exception& error) {
    return AirKermaProblem(file, error.what());
  }
  return ParseStoredAirKerma(text, file, header);
}

StoredAirKerma ParseStoredAirKerma(std::string_view fileText, const fs::path& file,
                                   const ResultHeader& header) {
  StoredAirKerma stored;
  const auto problem = [&](const std::string& why) { return AirKermaProblem(file, why); };
  try {
    std::istringstream in{std::string(fileText)};
    std::map<std::string, std::string, std::less<>> values;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const std::string_view text = Trimmed(line);
      if (text.empty() || text.front() == '#') continue;
      const std::size_t equals = text.find('=');
      if (equals == std::string_view::npos) {
        return problem("line " + std::to_string(number) + " is not \"name = value\"");
      }
      const std::string key(Trimmed(text.substr(0, equals)));
      if (!values.emplace(key, Trimmed(text.substr(equals + 1))).second) {
        return problem("\"" + tsl2::PrintableText(key) + "\" is given twice (line " +
                       std::to_string(number) + ")");
      }
    }
    if (in.bad()) return problem("the file cannot be read");
    for (const char* key : {KEY_KERMA, KEY_SPECTRUM, KEY_SAD, KEY_ROTATION, KEY_AXIAL}) {
      if (!values.contains(key)) return problem(std::string("\"") + key + "\" is missing");
    }
    const std::optional<double> kerma = ParseAirKerma(values[KEY_KERMA]);
    if (!kerma) {
      return problem("the air kerma \"" + tsl2::PrintableText(values[KEY_KERMA]) +
                     "\" is not a positive number of mGy");
    }
    // A kerma measured for other scan conditions does not scale this result.
    const struct {
      const char* Key;
      double Value;
    } conditions[] = {{KEY_SAD, header.SourceAxisDistance},
                      {KEY_ROTATION, header.BeamWidthRotation},
                      {KEY_AXIAL, header.BeamWidthAxial}};
    const std::string spectrum = SpectrumOf(header);
    // Written escaped; a file written before kept the header's own bytes.
    bool same =
        values[KEY_SPECTRUM] == tsl2::PrintableText(spectrum) || values[KEY_SPECTRUM] == spectrum;
    for (const auto& condition : conditions) {
      const std::optional<double> value = ParseNumber(values[condition.Key]);
      same = same && value && *value == condition.Value;
    }
    if (!same) {
      return problem(
          "the air kerma was measured for another scan (spectrum " + values[KEY_SPECTRUM] +
          ", SAD " + values[KEY_SAD] + " cm, beam " + values[KEY_ROTATION] + " x " +
          values[KEY_AXIAL] + " cm) than this result's (spectrum " + spectrum + ", SAD " +
          Shortest(header.SourceAxisDistance) + " cm, beam " + Shortest(header.BeamWidthRotation) +
          " x " + Shortest(header.BeamWidthAxial) + " cm)");
    }
    const char* sourceKeys[] = {KEY_CTDIVOL, KEY_CTDI_PHANTOM, KEY_PITCH, KEY_CTDI_RESULT,
                                KEY_SIGMA};
    const auto given = std::count_if(std::begin(sourceKeys), std::end(sourceKeys),
                                     [&](const char* key) { return values.contains(key); });
    if (given > 0) {
      CtdiVolSource from;
      const std::optional<double> ctdiVol = ParseCtdiVol(values[KEY_CTDIVOL]);
      const std::optional<int> phantom = ParseCtdiPhantom(values[KEY_CTDI_PHANTOM]);
      const std::optional<double> pitch = ParsePitch(values[KEY_PITCH]);
      const std::optional<double> sigma = ParseNumber(values[KEY_SIGMA]);
      if (given != std::ssize(sourceKeys) || !ctdiVol || !phantom || !pitch || !sigma ||
          !(*sigma >= 0 && *sigma < 1) || values[KEY_CTDI_RESULT].empty()) {
        return problem(std::string("the CTDIvol it was made from (") + KEY_CTDIVOL + ", " +
                       KEY_CTDI_PHANTOM + ", " + KEY_PITCH + ", " + KEY_CTDI_RESULT + ", " +
                       KEY_SIGMA + ") is incomplete or not numbers");
      }
      from.CtdiVolMilliGray = *ctdiVol;
      from.PhantomCm = *phantom;
      from.Pitch = *pitch;
      from.CtdiResult = values[KEY_CTDI_RESULT];
      from.RelativeSigma = *sigma;
      stored.FromCtdiVol = from;
    }
    stored.MilliGray = kerma;
  } catch (const std::exception& error) {
    return problem(error.what());
  }
  return stored;
}

std::optional<KermaScale> StoredAirKerma::Scale() const {
  if (!MilliGray) return std::nullopt;
  KermaScale scale;
  scale.MilliGray = *MilliGray;
  if (FromCtdiVol) {
    scale.RelativeSigma = FromCtdiVol->RelativeSigma;
    scale.Source = CtdiVolSourceText(FromCtdiVol->CtdiVolMilliGray, FromCtdiVol->PhantomCm,
                                     FromCtdiVol->Pitch, FromCtdiVol->CtdiResult);
  }
  return scale;
}

void WriteAirKerma(const fs::path& resultFile, const ResultHeader& header,
                   std::optional<double> milliGray, const std::optional<CtdiVolSource>& from) {
  const fs::path file = AirKermaFileOf(resultFile);
  if (!milliGray) {
    std::error_code error;
    fs::remove(file, error);
    if (error) throw tsl2::FileError(tsl2::FailedOperation::Write, file.string(), error.message());
    return;
  }
  if (!ParseAirKerma(Shortest(*milliGray))) {
    throw tsl2::FileError(
        tsl2::FailedOperation::Input, file.string(),
        "the air kerma " + Shortest(*milliGray) + " is not a positive number of mGy");
  }
  std::ostringstream text;
  text << "# Free-in-air air kerma at the rotation centre measured for the scan of "
       << tsl2::PrintableText(resultFile.filename().string()) << ".\n"
       << "# It applies only while the scan conditions below match the result's.\n"
       << KEY_KERMA << " = " << Shortest(*milliGray) << '\n'
       << KEY_SPECTRUM << " = " << tsl2::PrintableText(SpectrumOf(header)) << '\n'
       << KEY_SAD << " = " << Shortest(header.SourceAxisDistance) << '\n'
       << KEY_ROTATION << " = " << Shortest(header.BeamWidthRotation) << '\n'
       << KEY_AXIAL << " = " << Shortest(header.BeamWidthAxial) << '\n';
  if (from) {
    text << "# Made from the console's CTDIvol through the CTDI result below:\n"
         << "# air kerma = CTDIvol x pitch / (CTDIw per unit air kerma).\n"
         << KEY_CTDIVOL << " = " << Shortest(from->CtdiVolMilliGray) << '\n'
         << KEY_CTDI_PHANTOM << " = " << from->PhantomCm << '\n'
         << KEY_PITCH << " = " << Shortest(from->Pitch) << '\n'
         << KEY_CTDI_RESULT << " = " << tsl2::PrintableText(from->CtdiResult) << '\n'
         << KEY_SIGMA << " = " << Shortest(from->RelativeSigma) << '\n';
  }
  tsl2::SafeFileWriter writer(file);
  writer.ThrowIfFailed();
  const std::string written = text.str();
  writer.WriteOrThrow(written.data(), written.size());
  writer.CommitOrThrow();
}

}  // namespace tessalin
