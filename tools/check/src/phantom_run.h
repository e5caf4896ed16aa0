// A phantom job's finished run as the checks read it: the job's problem
// built as the engine builds it, what the run record beside it says, and the
// volumes the record names, each tied to the job by the record's hashes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "phantom_job_run.h"
#include "volume_reader.h"

namespace tsl2::check {

using tsl2::FloatVolume;

struct PhantomRun {
  std::filesystem::path JobFile;
  std::filesystem::path Folder;  // where the job and its run's files lie
  PhantomJobInputs Inputs;
  int Batches = 0;
  std::int64_t Histories = 0;                       // simulated
  std::string MadeBy;                               // the program and the run, in one line
  std::map<std::string, std::string> VolumeSha256;  // by file name, as the record names them
};

// Reads the job (data files from its folder, then the installed ones) and
// its run record (NAME.run.json). Throws CheckInputError for a job that
// cannot be read, no record or one that is not a phantom run's, and a
// record made from another job file (the job edited since the run).
PhantomRun ReadPhantomRun(const std::filesystem::path& jobFile);

// One of the run's volumes, NAME_<kind>.nrrd ("primary", "total",
// "total_error"...). Throws CheckInputError when it is missing, is not the
// file the record names or does not lie on the job's grid.
FloatVolume ReadRunVolume(const PhantomRun& run, const std::string& kind);

}  // namespace tsl2::check
