// A phantom job from its file to its results: the job (NAME.json) read and
// turned into one problem (geometry, media, grid, beam), simulated, and the
// dose volumes, the CTDI figures and the run record written beside the job.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <map>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "estimator.h"
#include "memory_check.h"
#include "mpi_session.h"
#include "phantom_job.h"
#include "phantom_simulation.h"
#include "platform.h"

namespace tsl2 {

class StatusFile;

// Where a data file is found: the job's folder first, then the installed
// data folder (empty: none).
struct DataFolders {
  std::filesystem::path job;
  std::filesystem::path installed;
  std::filesystem::path Find(const std::string& name) const;
};

// The installed data folder of the running program: share/tessalin beside
// its bin folder, when it holds the physics data.
std::filesystem::path InstalledDataFolder();

// The CTDI phantom's holes (CTDI_HOLE_DIAMETER_CM, CtdiHolePlaces) are in
// phantom_job_checks.h.
inline constexpr double CTDI_LENGTH_CM = 15.0;
inline constexpr double CHAMBER_LENGTH_CM = 10.0;
// The free-in-air integration length for a beam of nominal width nT (cm):
// the whole beam and 20 mm beyond each edge.
constexpr double WideChamberLengthCm(double beamAxialCm) { return beamAxialCm + 4.0; }

// The job's problem; the files it read (name, path) for the record.
struct ReadFile {
  std::string role;  // "job", "spectrum", "physics", "material"
  std::string name;
  std::filesystem::path path;
  std::string sha256;
};
// What a CT job's run states about its series: never an identifier.
struct CtPhantomFacts {
  std::array<double, 3> isocentreMm{0, 0, 0};  // LPS
  bool isocentreFound = false;                 // from the images, not the job
  std::string seriesSha256;
  int images = 0;
  std::array<int, 3> size{0, 0, 0};
  std::array<double, 3> spacingMm{0, 0, 0};
  std::string calibration;  // the file, or "built-in default"
  // An image of the series, whose patient and study the RT Dose copies:
  // never written anywhere else.
  std::filesystem::path image;
};

// The job's calibration from the console's CTDIvol, and the CTDI result it
// stands on.
struct CtdivolFacts {
  double ctdivolMgy = 0;
  double pitch = 1;    // one axial rotation: CTDIvol is its CTDIw
  std::string result;  // the CTDI job's run record, by its file name
  std::string resultSha256;
  double phantomDiameterCm = 0;
  double ctdiW = 0;  // per unit air kerma at the rotation centre
  double ctdiWSigma = 0;
  // The free-in-air air kerma of one rotation at the rotation centre, and
  // its relative standard error (the CTDI result's).
  double kermaMgy = 0;
  double relativeSigma = 0;
};

// A label map's structures on the dose grid.
struct Structures {
  std::string file;
  std::vector<std::int64_t> cellLabels;  // by cell, 0 for none
  std::map<std::int64_t, std::string> names;
  std::vector<std::int64_t> groupLabels;  // the label of each of the problem's cell groups
};

struct PhantomJobInputs {
  PhantomJob job;
  std::optional<CtPhantomFacts> ct;
  std::optional<CtdivolFacts> calibration;
  std::optional<Structures> structures;
  std::filesystem::path jobFile;
  PhantomProblem problem;
  std::vector<ReadFile> files;
  std::vector<int> catalogueLabels;  // by medium index
};

// Reads the job, the spectrum and the data files and builds the problem.
// Throws FileError or EngineError with the file, key and reason.
// memoryLimit (bytes, 0 for none) bounds a CT series' voxels.
PhantomJobInputs ReadPhantomJobInputs(const std::filesystem::path& jobFile,
                                      const DataFolders& folders, std::uint64_t memoryLimit = 0);

// The figures of a CTDI phantom per unit air kerma at the rotation centre,
// with their standard errors.
struct ValueSigma {
  double value = 0;
  double sigma = 0;
};
struct CtdiFigures {
  ValueSigma centre;
  ValueSigma holes[4];
  ValueSigma periphery;
  ValueSigma weighted;
  ValueSigma air;      // the 100 mm chamber free in air
  ValueSigma airWide;  // the same over WideChamberLengthCm
};
CtdiFigures ComputeCtdi(const PhantomProblem& problem, const PhantomSums& sums);

struct PhantomRunOptions {
  int threads = 1;
  std::uint64_t seed = 0;
  bool batch = false;
  Estimator estimator = Estimator::TrackLength;
  RankGroup ranks;               // under MPI: this process's place; rank 0 talks and writes
  std::function<void()> agreed;  // called once every rank has read the job
  std::function<std::optional<MemoryLimit>()> memoryLimit;
};

// The whole run with its console dialogue; throws on failure (the caller
// reports). status may be null.
void RunPhantomJob(const std::filesystem::path& jobFile, std::istream& in, std::ostream& out,
                   StatusFile* status, const PhantomRunOptions& options,
                   const std::function<TimeOfDay()>& clock);

}  // namespace tsl2
