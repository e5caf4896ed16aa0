/*
 * Reads a CTDI result from its figures file, its run record and its job, and ties the three to one
 * run through the SHA-256 values the record lists. It then compares that result's beam with a
 * scan's and turns a CTDIvol into an air kerma scale. ReadCtdiResult reads the figures through
 * ReadJson and FigureValue, then the record, then the job through ScanOfRecordJob. FindCtdiResult
 * runs it over the NAME.ctdi.json files of a folder in sorted order and keeps the first one for
 * which CtdiMismatch finds no difference. ScaleFromCtdiVol and CommandLineCtdiVolScale build the
 * scale from that match, and SpectrumFileFor and CtdiJobText write a CTDI job for a beam. Refusals
 * are thrown by Refuse as std::runtime_error, led by the file's escaped name.
 */
#include "ctdi_calibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "bounded_file.h"
#include "cp932_text.h"
#include "phantom_job.h"
#include "printable_text.h"
#include "run_record.h"
#include "sha256.h"

namespace tessalin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A CTDI figures file and a run record are a few kilobytes each.
constexpr std::uintmax_t MAX_JSON_BYTES = 256 * 1024;
constexpr const char* CTDI_SUFFIX = ".ctdi.json";

std::string_view Trimmed(std::string_view text) {
  // Strips spaces, tabs and line ends from both ends, so padding after a decoded condition comment
  // and a number's surrounding blanks both go.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole trimmed text must be one number in from_chars' form, with a point for the decimals and
// no leading '+'. Empty text or a trailing character gives none, so "1,5" is none. from_chars
// reads "inf" and "nan", so the finiteness check turns those into none too.
std::optional<double> ParseNumber(std::string_view text) {
  text = Trimmed(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// to_chars without a precision gives the shortest text that reads back to the same double, e.g. 60
// as "60" and 0.1 as "0.1"; 32 bytes hold such a text.
std::string Shortest(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

// Sizes are compared as numbers read from two texts ("60" and "60.0"), so a
// difference in the last bits of a double is no other beam.
bool SameSize(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), 1.0); }

std::string Quoted(const std::string& text) { return "\"" + tsl2::PrintableText(text) + "\""; }

// Only the file's name leads the message, not its folder. The function never returns, so callers
// use it where they would throw.
[[noreturn]] void Refuse(const fs::path& file, const std::string& why) {
  throw std::runtime_error(tsl2::PrintableText(file.filename().string()) + ": " + why);
}

// Any exception from the bounded read is thrown again through Refuse so that the message names the
// file. Parsing with exceptions off gives a discarded value for bad JSON, and valid JSON that is
// not an object is refused as well.
json ReadJson(const fs::path& file) {
  std::string text;
  try {
    text = tsl2::ReadBoundedFile(file, MAX_JSON_BYTES, "the file is too large");
  } catch (const std::exception& error) {
    Refuse(file, error.what());
  }
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) Refuse(file, "not a JSON object");
  return value;
}

// Reads figures[key][part], e.g. ctdi_w.value. A missing key, a figure that is not an object, a
// missing or non-number part, or a non-finite value refuses the file, with key.part in the
// message.
double FigureValue(const json& figures, const fs::path& file, const char* key, const char* part) {
  const json* figure = figures.contains(key) ? &figures[key] : nullptr;
  if (figure == nullptr || !figure->is_object() || !figure->contains(part) ||
      !(*figure)[part].is_number()) {
    Refuse(file, std::string("\"") + key + "." + part + "\" is missing or not a number");
  }
  const double value = (*figure)[part].get<double>();
  if (!std::isfinite(value))
    Refuse(file, std::string("\"") + key + "." + part + "\" is not finite");
  return value;
}

// The SHA-256 the record gives for name in its list (files or inputs), and
// for inputs the entry's file name of role; empty when not listed.
struct Listed {
  std::string File;
  std::string Sha256;
};
// Gives the first object in record[list] whose key holds a string equal to value, skipping entries
// of other shapes. A missing list, no match, or a match without a string file or sha256 leaves
// those fields empty, and callers treat empty as not listed.
Listed FindListed(const json& record, const char* list, const char* key, const std::string& value) {
  if (!record.contains(list) || !record[list].is_array()) return {};
  for (const json& entry : record[list]) {
    if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string()) continue;
    if (entry[key].get<std::string>() != value) continue;
    Listed listed;
    if (entry.contains("file") && entry["file"].is_string()) listed.File = entry["file"];
    if (entry.contains("sha256") && entry["sha256"].is_string()) listed.Sha256 = entry["sha256"];
    return listed;
  }
  return {};
}

// The beam of the run a record describes: the spectrum it names and the job
// it names, read beside it and checked against the record's SHA-256 so that
// a job edited after the run is not taken for the run's.
ScanBeam ScanOfRecordJob(const json& record, const fs::path& recordFile, tsl2::PhantomJob& parsed) {
  const Listed job = FindListed(record, "inputs", "role", "job");
  const Listed spectrum = FindListed(record, "inputs", "role", "spectrum");
  if (job.File.empty() || spectrum.File.empty()) {
    Refuse(recordFile, "the record names no job or no spectrum");
  }
  // Only the job's file name is kept, so the job is read from the record's own folder whatever
  // path the record gives.
  const fs::path jobFile = recordFile.parent_path() / fs::path(job.File).filename();
  std::string jobText;
  try {
    jobText = tsl2::ReadBoundedFile(jobFile, tsl2::PHANTOM_JOB_MAX_BYTES, "too large for a job");
  } catch (const std::exception& error) {
    Refuse(jobFile, std::string("the job of the run cannot be read: ") + error.what());
  }
  // The job text is hashed exactly as it was read. Any difference from the record's value refuses
  // the job before it is parsed.
  if (tsl2::Sha256Hex(jobText) != job.Sha256) {
    Refuse(jobFile, "changed since the run (its SHA-256 is not the run record's)");
  }
  try {
    // parsed belongs to the caller, so ReadCtdiResult can still look at the job's phantom after
    // this returns.
    parsed = tsl2::ParsePhantomJobText(jobFile.filename().string(), jobText);
  } catch (const std::exception& error) {
    Refuse(jobFile, error.what());
  }
  ScanBeam beam;
  // Spectrum is the bare file name the record lists, which CtdiMismatch compares; SpectrumFile is
  // the path the job itself gives, which a new job reuses.
  beam.Spectrum = fs::path(spectrum.File).filename().string();
  beam.SpectrumFile = parsed.Spectrum;
  beam.SadCm = parsed.SadCm;
  beam.BeamRotationCm = parsed.BeamRotationCm;
  beam.BeamAxialCm = parsed.BeamAxialCm;
  return beam;
}

}  // namespace

ScanBeam ScanBeamOf(const ResultHeader& header) {
  ScanBeam beam;
  // The header's bytes are decoded from code page 932 before trimming, so the name compares with
  // the UTF-8 file names of run records.
  beam.Spectrum = std::string(Trimmed(tsl2::DecodeCp932(header.ConditionComment)));
  beam.SadCm = header.SourceAxisDistance;
  beam.BeamRotationCm = header.BeamWidthRotation;
  beam.BeamAxialCm = header.BeamWidthAxial;
  return beam;
}

std::optional<double> ParseCtdiVol(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  if (!value || !(*value >= 1e-6 && *value <= 1e6)) return std::nullopt;
  return value;
}

std::optional<double> ParsePitch(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  // Zero and negative pitches are none, while 10 itself is taken.
  if (!value || !(*value > 0 && *value <= 10)) return std::nullopt;
  return value;
}

std::optional<int> ParseCtdiPhantom(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  // Compared as doubles, so "16.0" and " 32 " give 16 and 32, while "16.5" is none.
  if (value && (*value == 16 || *value == 32)) return static_cast<int>(*value);
  return std::nullopt;
}

ScanBeam ScanBeamOfRunRecord(const fs::path& recordFile) {
  const json record = ReadJson(recordFile);
  // A record without "kind" reads as an empty string here and is refused.
  if (record.value("kind", std::string()) != "phantom") {
    Refuse(recordFile, "not the run record of a phantom job");
  }
  tsl2::PhantomJob parsed;
  return ScanOfRecordJob(record, recordFile, parsed);
}

CtdiResult ReadCtdiResult(const fs::path& ctdiFile) {
  const std::string fileName = ctdiFile.filename().string();
  // The name must be longer than the suffix, so a file named only ".ctdi.json", which would give
  // an empty NAME, is refused.
  if (fileName.size() <= std::string_view(CTDI_SUFFIX).size() || !fileName.ends_with(CTDI_SUFFIX)) {
    Refuse(ctdiFile, "not a NAME.ctdi.json file");
  }
  CtdiResult result;
  // E.g. body32_120kV.ctdi.json gives body32_120kV, the name the run record and the source text
  // use.
  result.Name = fileName.substr(0, fileName.size() - std::string_view(CTDI_SUFFIX).size());
  const fs::path folder = ctdiFile.parent_path();

  const json figures = ReadJson(ctdiFile);
  if (figures.value("format", std::string()) != "tessalin-ctdi") {
    Refuse(ctdiFile, "not a CTDI figures file (\"format\" is not \"tessalin-ctdi\")");
  }
  result.CtdiW = FigureValue(figures, ctdiFile, "ctdi_w", "value");
  result.CtdiWSigma = FigureValue(figures, ctdiFile, "ctdi_w", "sigma");
  // !(CtdiW > 0) also refuses zero, and CtdiW must be positive for the division in
  // ScaleFromCtdiVol. A sigma of zero is taken.
  if (!(result.CtdiW > 0) || result.CtdiWSigma < 0) {
    Refuse(ctdiFile, "CTDIw " + Shortest(result.CtdiW) + " +- " + Shortest(result.CtdiWSigma) +
                         " is not a positive figure with its error");
  }

  // The record says which run wrote the figures (their hash) and from which
  // job and spectrum; the beam is the job's.
  const fs::path recordFile = folder / (result.Name + ".run.json");
  const json record = ReadJson(recordFile);
  if (record.value("kind", std::string()) != "phantom") {
    Refuse(recordFile, "not the run record of a phantom job");
  }
  // The record must list this very figures file under "files", and the file's current SHA-256 must
  // equal that entry. A missing entry, an unreadable file or another hash all refuse it.
  const Listed written = FindListed(record, "files", "file", fileName);
  const std::optional<std::string> figuresHash = tsl2::Sha256HexOfFile(ctdiFile);
  if (written.Sha256.empty() || !figuresHash || *figuresHash != written.Sha256) {
    Refuse(ctdiFile, "not the file its run record " +
                         tsl2::PrintableText(recordFile.filename().string()) +
                         " lists (changed or of another run)");
  }
  // A missing or non-number histories_simulated leaves Histories at 0.
  if (record.contains("histories_simulated") && record["histories_simulated"].is_number()) {
    result.Histories = record["histories_simulated"].get<double>();
  }
  tsl2::PhantomJob parsed;
  // jobFile is found again here only to name the job in the refusal below; ScanOfRecordJob has
  // already read and checked it.
  const fs::path jobFile =
      folder / fs::path(FindListed(record, "inputs", "role", "job").File).filename();
  result.Beam = ScanOfRecordJob(record, recordFile, parsed);
  if (parsed.Phantom.Shape != tsl2::PhantomShape::Ctdi) Refuse(jobFile, "not a CTDI phantom job");
  // The diameter is rounded to whole cm, so e.g. 31.9 counts as 32 when compared with the phantom
  // asked for.
  result.PhantomCm = static_cast<int>(std::lround(parsed.Phantom.DiameterCm));
  return result;
}

// Checks in a fixed order (phantom, spectrum, SAD, then the two widths) and reports only the first
// difference. Spectra must match as exact strings, while sizes go through SameSize's relative
// tolerance of 1e-9.
std::string CtdiMismatch(const CtdiResult& result, const ScanBeam& beam, int phantomCm) {
  if (result.PhantomCm != phantomCm) {
    return "made in the " + std::to_string(result.PhantomCm) + " cm phantom, not the " +
           std::to_string(phantomCm) + " cm one";
  }
  if (result.Beam.Spectrum != beam.Spectrum) {
    return "made with the spectrum " + Quoted(result.Beam.Spectrum) + ", not " +
           Quoted(beam.Spectrum);
  }
  const struct {
    const char* What;
    double Theirs, Ours;
  } sizes[] = {{"SAD", result.Beam.SadCm, beam.SadCm},
               {"beam width (rotation direction)", result.Beam.BeamRotationCm, beam.BeamRotationCm},
               {"beam width (body axis)", result.Beam.BeamAxialCm, beam.BeamAxialCm}};
  for (const auto& size : sizes) {
    if (!SameSize(size.Theirs, size.Ours)) {
      return std::string("made with a ") + size.What + " of " + Shortest(size.Theirs) +
             " cm, not " + Shortest(size.Ours) + " cm";
    }
  }
  return {};
}

CtdiSearch FindCtdiResult(const fs::path& folder, const ScanBeam& beam, int phantomCm) {
  std::vector<fs::path> files;
  std::error_code error;
  // Iterating with an error code ends the listing without throwing on a missing or unreadable
  // folder. Files found before a failure partway through are still searched.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > std::string_view(CTDI_SUFFIX).size() && name.ends_with(CTDI_SUFFIX)) {
      files.push_back(it->path());
    }
  }
  // Sorted by path so that, of several matching results, the same one (the first by name) is taken
  // on every run.
  std::sort(files.begin(), files.end());
  CtdiSearch search;
  for (const fs::path& file : files) {
    try {
      CtdiResult result = ReadCtdiResult(file);
      const std::string why = CtdiMismatch(result, beam, phantomCm);
      // A match after the first is neither kept nor listed as refused.
      if (why.empty() && !search.Match) {
        search.Match = std::move(result);
      } else if (!why.empty()) {
        search.Refused.push_back(tsl2::PrintableText(result.Name) + ": " + why);
      }
    } catch (const std::exception& problem) {
      // A file that cannot be read joins Refused with Refuse's message, which already names the
      // file.
      search.Refused.push_back(problem.what());
    }
  }
  return search;
}

KermaScale ScaleFromCtdiVol(double ctdiVolMilliGray, double pitch, const CtdiResult& result) {
  KermaScale scale;
  // E.g. a CTDIvol of 12 mGy at pitch 0.8 with a CTDIw of 0.6 per unit kerma gives 12 x 0.8 / 0.6
  // = 16 mGy.
  scale.MilliGray = ctdiVolMilliGray * pitch / result.CtdiW;
  scale.RelativeSigma = result.RelativeSigma();
  scale.Source = CtdiVolSourceText(ctdiVolMilliGray, result.PhantomCm, pitch, result.Name);
  return scale;
}

std::optional<KermaScale> CommandLineCtdiVolScale(const std::filesystem::path& folder,
                                                  const ScanBeam& beam, double ctdiVolMilliGray,
                                                  int phantomCm, double pitch, std::string& error) {
  const CtdiSearch search = FindCtdiResult(folder, beam, phantomCm);
  if (search.Match) return ScaleFromCtdiVol(ctdiVolMilliGray, pitch, *search.Match);
  error = "--ctdivol：この結果のビーム（スペクトル " + beam.Spectrum + "、SAD " +
          Shortest(beam.SadCm) + " cm、線束 " + Shortest(beam.BeamRotationCm) + " x " +
          Shortest(beam.BeamAxialCm) + " cm）と " + std::to_string(phantomCm) +
          " cm ファントムの CTDI 結果が結果のフォルダにありません";
  std::string refused;
  // Each refused result is appended after the first with "; " between them, so the whole reason
  // stays on one line.
  for (const std::string& why : search.Refused) refused += (refused.empty() ? "" : "; ") + why;
  if (!refused.empty()) error += " 詳細：" + refused;
  return std::nullopt;
}

std::string CtdiVolSourceText(double ctdiVolMilliGray, int phantomCm, double pitch,
                              const std::string& ctdiResult) {
  // The pitch is left out only when it equals 1 exactly, so a pitch of 1.0 read from text drops
  // it, while 0.9999 is shown.
  return "CTDIvol " + Shortest(ctdiVolMilliGray) + " mGy (" + std::to_string(phantomCm) + " cm)" +
         (pitch == 1 ? std::string() : ", pitch " + Shortest(pitch)) + ", from " +
         tsl2::PrintableText(ctdiResult);
}

double CombinedRelativeError(double cellRelativeError, double scaleRelativeSigma) {
  // Treats the two errors as independent. E.g. a cell's 0.03 and a scale's 0.04 give 0.05, and
  // hypot avoids overflow in the squares.
  return std::hypot(cellRelativeError, scaleRelativeSigma);
}

std::optional<std::string> SpectrumFileFor(const fs::path& folder, const ScanBeam& beam) {
  // A racetrack result knows its spectrum by name only: the setup window
  // keeps spectra in the working folder or a folder of them under it.
  std::vector<std::string> candidates;
  // The candidates are tried in order: the job's own spectrum path, the name in folder, then
  // spectra/name. The first regular file is returned relative to folder, and an error from
  // is_regular_file counts as not there.
  if (!beam.SpectrumFile.empty()) candidates.push_back(beam.SpectrumFile);
  candidates.push_back(beam.Spectrum);
  candidates.push_back((fs::path("spectra") / beam.Spectrum).generic_string());
  for (const std::string& candidate : candidates) {
    std::error_code error;
    if (!candidate.empty() && fs::is_regular_file(folder / candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::string CtdiJobText(const std::string& result, const ScanBeam& beam, int phantomCm,
                        double histories) {
  // Written in the order of the example job, for a person reading it.
  nlohmann::ordered_json ordered;
  ordered["result"] = result;
  // A beam from a classic header has no SpectrumFile, so its spectrum's name is written instead.
  ordered["spectrum"] = beam.SpectrumFile.empty() ? beam.Spectrum : beam.SpectrumFile;
  ordered["sad_cm"] = beam.SadCm;
  ordered["beam_cm"] = {beam.BeamRotationCm, beam.BeamAxialCm};
  ordered["histories"] = histories;
  ordered["phantom"] = {{"shape", "ctdi"}, {"diameter_cm", phantomCm}};
  ordered["grid"] = {{"cell_mm", {2, 5, 2}}};
  // The JSON is indented by two spaces, with a final newline to end the text.
  return ordered.dump(2) + "\n";
}

}  // namespace tessalin
