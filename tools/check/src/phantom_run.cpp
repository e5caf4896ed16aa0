/*
 * Reads a finished phantom job's run for the checks. It parses the job and its run record, ties
 * the record to the job by the job file's hash, and then loads each named volume only after
 * checking the volume's hash and grid. Every failure, whether from the job reader, the JSON parser
 * or the volume reader, reaches the caller as CheckInputError with printable text. ReadPhantomRun
 * must come first, because it fills the VolumeSha256 table and the grid that ReadRunVolume checks
 * against.
 */
#include "phantom_run.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "check_error.h"
#include "file_error.h"
#include "printable_text.h"
#include "result_reader.h"
#include "run_record.h"

namespace tsl2::check {
namespace {

namespace fs = std::filesystem;

// The location prefix and its colon appear only when the error carries a file, line or field.
std::string FileErrorText(const FileError& error) {
  const std::string where = LocationText(error.file(), error.line(), error.field());
  return (where.empty() ? std::string() : where + ": ") + PrintableMessage(error.what());
}

// Fills what the record says into run; returns the job file's hash it names.
std::string ReadRecord(const fs::path& file, PhantomRun& run) {
  const std::string name = PrintableText(file.string());
  std::error_code error;
  // The error_code overload does not throw, so a file whose existence cannot be queried is
  // reported as missing.
  if (!fs::exists(file, error)) {
    throw CheckInputError("no run record " + name +
                          " beside the job: without it the volumes cannot be tied to the job's "
                          "run");
  }
  const std::string text = ReadInputFile(file, RUN_RECORD_MAX_BYTES);
  std::string jobSha256;
  try {
    const nlohmann::json json = nlohmann::json::parse(text);
    if (json.at("format") != RUN_RECORD_FORMAT || json.at("kind") != "phantom") {
      throw CheckInputError(name + " is not the run record of a phantom job");
    }
    // Keys are the file names exactly as the record spells them; a repeated name keeps the last
    // hash.
    for (const auto& f : json.at("files")) {
      run.VolumeSha256[f.at("file").get<std::string>()] = f.at("sha256").get<std::string>();
    }
    for (const auto& f : json.at("inputs")) {
      // If no input has the role "job", jobSha256 stays empty and the check after the try block
      // rejects the record.
      if (f.at("role") == "job") jobSha256 = f.at("sha256");
    }
    run.Batches = json.at("batches");
    run.Histories = json.at("histories_simulated");
    const auto& program = json.at("program");
    run.MadeBy = "made by: " + PrintableText(program.at("name").get<std::string>()) + " " +
                 PrintableText(program.at("version").get<std::string>());
    // git_revision is optional and is left out of MadeBy when absent or empty.
    const std::string revision = program.value("git_revision", "");
    if (!revision.empty()) run.MadeBy += " (" + PrintableText(revision) + ")";
    const int threads = json.at("threads");
    // snprintf cuts the text at 159 characters plus the terminator rather than overrunning.
    char line[160];
    std::snprintf(line, sizeof line, ", %s estimator, phantom run, %d thread%s, seed %llu, ",
                  PrintableText(json.at("estimator").get<std::string>()).c_str(), threads,
                  threads == 1 ? "" : "s",
                  static_cast<unsigned long long>(json.at("seed").get<std::uint64_t>()));
    run.MadeBy += line;
    run.MadeBy += "started " + PrintableText(json.at("start_time").get<std::string>()) + ", " +
                  FormatRunTime(json.at("wall_seconds").get<double>());
  } catch (const nlohmann::json::exception& e) {
    throw CheckInputError(name +
                          " is not a run record the check can read: " + PrintableMessage(e.what()));
  }
  if (jobSha256.empty() || run.Batches < 2) {
    throw CheckInputError(name + " names no job or fewer than two batches");
  }
  return jobSha256;
}

// Cell counts must match exactly, while sizes and origins may differ by up to 1e-6 mm.
bool SameGrid(const VolumeGrid& a, const VolumeGrid& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (a.cells[i] != b.cells[i] || std::fabs(a.cellMm[i] - b.cellMm[i]) > 1e-6 ||
        std::fabs(a.originMm[i] - b.originMm[i]) > 1e-6) {
      return false;
    }
  }
  return true;
}

std::string GridText(const VolumeGrid& g) {
  char text[200];
  std::snprintf(text, sizeof text, "%d x %d x %d cells of %g x %g x %g mm from (%g, %g, %g) mm",
                g.cells[0], g.cells[1], g.cells[2], g.cellMm[0], g.cellMm[1], g.cellMm[2],
                g.originMm[0], g.originMm[1], g.originMm[2]);
  return text;
}

}  // namespace

PhantomRun ReadPhantomRun(const fs::path& jobFile) {
  PhantomRun run;
  run.JobFile = jobFile;
  // A bare file name has an empty parent path, so "." stands for the current folder.
  run.Folder = jobFile.parent_path().empty() ? fs::path(".") : jobFile.parent_path();
  try {
    run.Inputs = ReadPhantomJobInputs(jobFile, DataFolders{run.Folder, InstalledDataFolder()});
  } catch (const FileError& error) {
    throw CheckInputError("the job cannot be read: " + FileErrorText(error));
  }
  const std::string& result = run.Inputs.job.Result;
  // The record is NAME.run.json beside the job, where NAME is the job's Result.
  const std::string jobSha256 = ReadRecord(run.Folder / (result + ".run.json"), run);
  // The record names the job's bytes as the run read them: a job edited
  // since is another job, whose regions and plan the volumes do not have.
  if (jobSha256 != run.Inputs.files.front().sha256) {
    throw CheckInputError(PrintableText(jobFile.string()) +
                          " has changed since the run that wrote " + PrintableText(result) +
                          "_*.nrrd (its record names another job file): run the job again");
  }
  return run;
}

FloatVolume ReadRunVolume(const PhantomRun& run, const std::string& kind) {
  const std::string name = run.Inputs.job.Result + "_" + kind + ".nrrd";
  const fs::path path = run.Folder / name;
  const auto named = run.VolumeSha256.find(name);
  if (named == run.VolumeSha256.end()) {
    throw CheckInputError("the run record names no volume " + PrintableText(name));
  }
  // When no hash can be computed, the comparison is skipped and the read below reports the
  // problem.
  const std::optional<std::string> hash = Sha256HexOfFile(path);
  if (hash && *hash != named->second) {
    throw CheckInputError(PrintableText(path.string()) +
                          " is not the volume the run record names: it was written by another "
                          "run");
  }
  FloatVolume volume;
  try {
    volume = ReadFloatVolume(path);
  } catch (const VolumeReadError& error) {
    throw CheckInputError(error.what());
  }
  // The volume must lie on the job's grid so that cell indices mean the same in both.
  if (!SameGrid(volume.Grid, run.Inputs.problem.grid)) {
    throw CheckInputError(PrintableText(path.string()) + " has " + GridText(volume.Grid) +
                          ", the job " + GridText(run.Inputs.problem.grid));
  }
  return volume;
}

}  // namespace tsl2::check
