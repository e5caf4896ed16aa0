/*
 * Reads a phantom job and everything it names (spectrum, physics tables, materials, an optional CT
 * series with its HU calibration, an optional CTDI calibration and structure map), runs the Monte
 * Carlo transport on it, and writes dose volumes, CTDI figures, an RT Dose, a structure table and
 * a run record. ReadPhantomJobInputs builds the PhantomProblem and lists every input with the
 * SHA-256 of the bytes actually read. RunPhantomJobNamed has all MPI ranks agree that reading
 * succeeded, then checks outputs and memory, simulates, and on rank 0 alone turns the batch sums
 * into per-cent dose and errors. All files are written whole and then committed together under a
 * lock. A ctdi phantom's result feeds ReadCtdivolCalibration in a later job, whose per-cent dose
 * is then also given in mGy.
 */
#include "program_version.h"
#include "phantom_job_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>

#include "bounded_file.h"
#include "console_text.h"
#include "ct_phantom.h"
#include "ct_series.h"
#include "hu_calibration.h"
#include "engine_error.h"
#include "fixed_format.h"
#include "group_commit.h"
#include "material_catalog.h"
#include "median.h"
#include "physics_checks.h"
#include "physics_file_columns.h"
#include "physics_tables.h"
#include "rt_dose.h"
#include "run_record.h"
#include "run_files.h"
#include "safe_file.h"
#include "sha256.h"
#include "spectrum_format.h"
#include "structure_dose.h"
#include "status_file.h"
#include "stop_signals.h"
#include "volume_file.h"

namespace tsl2 {
namespace fs = std::filesystem;

namespace {

// Printed wherever the console layout wants an empty line; it is a line holding one space.
constexpr char BLANK_LINE[] = " \n";
// 1 << 20 is 1,048,576 bytes: the cap ReadBoundedFile applies to jobs, run records, CTDI figures
// and HU calibration tables, with the given text as its refusal.
constexpr std::size_t JOB_MAX_BYTES = 1 << 20;
// 16 << 20 is 16 MiB, the larger cap for spectrum files.
constexpr std::size_t SPECTRUM_MAX_BYTES = 16 << 20;
// The mean density (g/cm^3) below which a cell counts as air for the run's
// summary: lung is 0.26 at its lightest, air 0.0012.
constexpr double MIN_SOLID_DENSITY = 0.05;

// Every refusal of the job's content goes through here: an Input error naming only the job's file
// name (no folder) and the offending key, so the report can lead with the key.
[[noreturn]] void RefuseJob(const fs::path& job, const std::string& field,
                            const std::string& reason) {
  throw EngineError(FailedOperation::Input, job.filename().string(), reason, 0, field);
}

// Hashes the file as it is on disk now, by re-reading it; used where the bytes were not kept,
// unlike Sha256Hex on text already read.
std::string Hash(const fs::path& path) { return FileSha256(path); }

// A number as people write it, locale-free: 12.5, 0.001205, 2e+08.
std::string FormatNumber(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

// The beam in the classic job's terms, through the classic job's own reader,
// so that the fan and cone angles, the filtration table and the spectrum's
// normalisation are the ones every classic run uses.
Conditions BeamConditions(const PhantomJob& job, const SpectrumTable& spectrum,
                          const std::string& spectrumName) {
  ConditionsRecord record;
  record.SourceAxisDistance = job.SadCm;
  record.BeamWidthRotation = job.BeamRotationCm;
  record.BeamWidthAxial = job.BeamAxialCm;
  record.PhantomA = 0;  // unused: the problem's geometry stands for the phantom
  record.PhantomB = 1;
  record.HistoryCount = 1;
  // Truncated so the comment fits the fixed width of its field in the formatted text.
  record.Comment = spectrumName.substr(0, CONDITIONS_TEXT_WIDTH);
  record.ResultFileName = "phantom.tsl2";
  // Directions run from 0 to LastDirection inclusive; thicknesses go from mm to cm here, so 2.5 mm
  // of aluminium becomes 0.25 cm.
  for (int j = 0; j <= spectrum.LastDirection(); ++j) {
    record.FilterPosition.push_back(spectrum.Position[static_cast<std::size_t>(j)]);
    // The spectrum file holds mm of aluminium, the engine cm.
    record.FilterThickness.push_back(spectrum.Filtration[static_cast<std::size_t>(j)] * 0.1);
  }
  // The record's spectrum is indexed 1..ENERGY_BINS while the table's fluence row is 0-based,
  // hence k - 1; only the table's first fluence row is carried into the beam.
  for (int k = 1; k <= ENERGY_BINS; ++k) {
    record.Spectrum[static_cast<std::size_t>(k)] =
        spectrum.Fluence[0][static_cast<std::size_t>(k - 1)];
  }
  return ParseConditionsText(spectrumName, FormatConditionsText(record));
}

// The calibration from CTDIvol: the CTDI result's run record, its CTDI
// figures and the job that made them, each checked against the record's
// hashes, and its beam against this job's.
CtdivolFacts ReadCtdivolCalibration(const fs::path& jobFile, const PhantomJob& job,
                                    const std::string& spectrumSha256) {
  const CtdivolCalibration& c = *job.Calibration;
  const std::string field = "calibration.ctdi_result";
  fs::path recordPath = c.CtdiResult;
  // A relative path is taken from the job's own folder, not the working directory.
  if (recordPath.is_relative()) recordPath = jobFile.parent_path() / recordPath;
  const std::string name = recordPath.filename().string();
  auto refuse = [&](const std::string& reason) { RefuseJob(jobFile, field, name + ": " + reason); };
  std::string recordText;
  try {
    recordText = ReadBoundedFile(recordPath, JOB_MAX_BYTES, "too large for a run record");
  } catch (const FileError& error) {
    refuse(error.what());
  }
  nlohmann::json record;
  try {
    record = nlohmann::json::parse(recordText);
  } catch (const nlohmann::json::exception&) {
    refuse("not a run record (not JSON)");
  }
  // Returns the first object in the array record[list] whose string member key equals value, or
  // nullptr when the array is absent, not an array or has no match; the pointer points into record
  // and is used only while record lives.
  auto listed = [&](const char* list, const std::string& key,
                    const std::string& value) -> const nlohmann::json* {
    if (!record.contains(list) || !record[list].is_array()) return nullptr;
    for (const auto& f : record[list]) {
      if (f.is_object() && f.value(key, std::string()) == value) return &f;
    }
    return nullptr;
  };
  // Only a run record of this program's format and of kind phantom is accepted; another kind of
  // run record is refused before any file it names is read.
  if (!record.is_object() || record.value("format", std::string()) != RUN_RECORD_FORMAT ||
      record.value("kind", std::string()) != "phantom") {
    refuse("not the run record of a phantom job");
  }
  // The CTDI figures and the job, as the record hashed them.
  const std::string stem = name.size() > 9 && name.ends_with(".run.json")
                               ? name.substr(0, name.size() - 9)
                               : fs::path(name).stem().string();
  const fs::path ctdiPath = recordPath.parent_path() / (stem + ".ctdi.json");
  // The figures must be among the record's output files, which only a ctdi phantom's run writes,
  // so a record of another phantom is refused here.
  const nlohmann::json* ctdiListed = listed("files", "file", ctdiPath.filename().string());
  if (ctdiListed == nullptr)
    refuse("lists no CTDI figures (" + ctdiPath.filename().string() +
           "): not a ctdi phantom's result");
  const nlohmann::json* jobListed = listed("inputs", "role", "job");
  const nlohmann::json* spectrumListed = listed("inputs", "role", "spectrum");
  if (jobListed == nullptr || spectrumListed == nullptr) refuse("names no job or spectrum");
  // Reads a file the record names and compares its SHA-256 with the hash the record holds, so a
  // file edited or replaced after the CTDI run is refused instead of used.
  auto readChecked = [&](const fs::path& path, const nlohmann::json& entry) {
    std::string text;
    try {
      text = ReadBoundedFile(path, JOB_MAX_BYTES, "too large");
    } catch (const FileError& error) {
      refuse(std::string(error.what()));
    }
    if (Sha256Hex(text) != entry.value("sha256", std::string())) {
      refuse(path.filename().string() + " is not the file the record names (its SHA-256 differs)");
    }
    return text;
  };
  nlohmann::json figures;
  try {
    figures = nlohmann::json::parse(readChecked(ctdiPath, *ctdiListed));
  } catch (const nlohmann::json::exception&) {
    refuse(ctdiPath.filename().string() + " is not JSON");
  }
  // The job is taken from the record's own folder by the name it listed, independent of where this
  // job lives.
  const fs::path ctdiJobPath = recordPath.parent_path() / jobListed->value("file", std::string());
  const PhantomJob ctdiJob =
      ParsePhantomJobText(ctdiJobPath.filename().string(), readChecked(ctdiJobPath, *jobListed));
  // The same beam: spectrum, SAD and both widths.
  auto same = [](double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
  };
  // The spectra are compared by content hash, so the same bytes under another name pass and a
  // changed file under the same name is refused.
  if (spectrumListed->value("sha256", std::string()) != spectrumSha256) {
    refuse("a CTDI result of another beam: its spectrum (" +
           spectrumListed->value("file", std::string()) + ") is not this job's");
  }
  if (!same(ctdiJob.SadCm, job.SadCm)) {
    refuse("a CTDI result of another beam: its sad_cm is " + FormatNumber(ctdiJob.SadCm) +
           ", this job's " + FormatNumber(job.SadCm));
  }
  if (!same(ctdiJob.BeamRotationCm, job.BeamRotationCm) ||
      !same(ctdiJob.BeamAxialCm, job.BeamAxialCm)) {
    refuse("a CTDI result of another beam: its beam_cm is [" +
           FormatNumber(ctdiJob.BeamRotationCm) + ", " + FormatNumber(ctdiJob.BeamAxialCm) +
           "], this job's [" + FormatNumber(job.BeamRotationCm) + ", " +
           FormatNumber(job.BeamAxialCm) + "]");
  }
  // The record's hash is of the text as read at the start, the same bytes that were parsed.
  CtdivolFacts f;
  f.ctdivolMgy = c.CtdivolMgy;
  f.result = name;
  f.resultSha256 = Sha256Hex(recordText);
  f.phantomDiameterCm = ctdiJob.Phantom.DiameterCm;
  try {
    // at() throws when a key is missing and get<double>() when the value is not a number; both
    // become one refusal.
    f.ctdiW = figures.at("ctdi_w").at("value").get<double>();
    f.ctdiWSigma = figures.at("ctdi_w").at("sigma").get<double>();
  } catch (const nlohmann::json::exception&) {
    refuse("its CTDI figures hold no ctdi_w");
  }
  // The comparisons are negated so that NaN fails them too: NaN > 0 is false, so !(NaN > 0)
  // refuses.
  if (!(f.ctdiW > 0) || !std::isfinite(f.ctdiW) || !(f.ctdiWSigma >= 0)) {
    refuse("its ctdi_w is not a positive number");
  }
  // CTDIvol x pitch is one rotation's CTDIw, in mGy; over the CTDIw per
  // unit air kerma it is that rotation's free-in-air kerma.
  if (job.Helical) f.pitch = job.Helical->Pitch;
  f.kermaMgy = f.ctdivolMgy * f.pitch / f.ctdiW;
  f.relativeSigma = f.ctdiWSigma / f.ctdiW;
  return f;
}

}  // namespace

// The job's folder wins over the installed data folder, so a job can ship its own copy of a table;
// an empty installed folder is never searched, and the error_code keeps a failing exists() from
// throwing.
fs::path DataFolders::Find(const std::string& name) const {
  std::error_code error;
  if (fs::exists(job / name, error)) return job / name;
  if (!installed.empty() && fs::exists(installed / name, error)) return installed / name;
  return job / name;  // not there: its reader names the place looked first
}

// On Linux /proc/self/exe links to the running executable; two levels up from it (the executable's
// folder's parent) the share data folder is expected. It is accepted only when the soft-tissue
// table is there; otherwise the empty path makes Find look in the job's folder alone.
fs::path InstalledDataFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path data = self.parent_path().parent_path() / "share" / "tessalin";
  if (fs::exists(data / physics_files::ICRU_SOFT_FILE, error)) return data;
  return {};
}

// memoryLimit is only passed on to ReadCtSeries; the caller gives 0 when no limit is known.
// in.files starts with the job and then the spectrum, and later code reads in.files[1] as the
// spectrum's entry.
PhantomJobInputs ReadPhantomJobInputs(const fs::path& jobFile, const DataFolders& folders,
                                      std::uint64_t memoryLimit) {
  PhantomJobInputs in;
  in.jobFile = jobFile;
  // The job is hashed as it was read: an edit during the run cannot change
  // what the record says the run was made from.
  const std::string jobText = ReadBoundedFile(jobFile, JOB_MAX_BYTES, "too large for a job file");
  in.job = ParsePhantomJobText(jobFile.filename().string(), jobText);
  in.files.push_back({"job", jobFile.filename().string(), jobFile, Sha256Hex(jobText)});
  const PhantomJob& job = in.job;
  PhantomProblem& p = in.problem;
  p.histories = job.Histories;
  // A job that gives no projection count leaves 0 here.
  p.projections = job.Projections.value_or(0);

  // The beam.
  fs::path spectrumPath = job.Spectrum;
  // Relative spectrum paths are taken from the job's folder.
  if (spectrumPath.is_relative()) spectrumPath = jobFile.parent_path() / spectrumPath;
  const std::string spectrumText =
      ReadBoundedFile(spectrumPath, SPECTRUM_MAX_BYTES, "too large for a spectrum file");
  const SpectrumTable spectrum = ParseSpectrumText(spectrumText, spectrumPath.filename().string());
  in.files.push_back(
      {"spectrum", spectrumPath.filename().string(), spectrumPath, Sha256Hex(spectrumText)});
  p.beam = BeamConditions(job, spectrum, spectrumPath.filename().string());

  // The physics data: air and the filter from their files, soft tissue too.
  const fs::path soft = folders.Find(physics_files::ICRU_SOFT_FILE);
  const fs::path air = folders.Find(physics_files::AIR_MU_TR_FILE);
  const fs::path mus = folders.Find(physics_files::MUS_FILE);
  // Every file is hashed from the bytes read, when they were read.
  PhysicsTables base;
  {
    // The reader hashes exactly the bytes it parses, so the recorded hash matches the table used
    // even if the file changes afterwards.
    fixed_format::RecordReader reader(air);
    ReadAirTransferTable(reader, base);
    in.files.push_back({"physics", air.filename().string(), air, reader.Sha256()});
  }
  {
    fixed_format::RecordReader reader(mus);
    ReadFilterTable(reader, base);
    in.files.push_back({"physics", mus.filename().string(), mus, reader.Sha256()});
  }
  // Both tables are checked only after both are read, since each check sees the whole of base.
  CheckAirTransferTable(base);
  CheckFilterTable(base);
  p.airMuTr = base.AirMuTr;
  p.filterMu = base.FilterMu;

  // The media, in the order the phantom names them.
  std::map<std::string, int> mediumIndex;
  // Maps a material name to its index in p.mediumNames, loading and checking its table the first
  // time it is named and reusing the index after that. With a density the region is scaled against
  // the nominal one: 1.06 g/cm^3 over a nominal 1.0 gives a densityScale of 1.06.
  auto medium = [&](const std::string& name, std::optional<double> density) -> RegionMedium {
    auto found = mediumIndex.find(name);
    int index;
    if (found == mediumIndex.end()) {
      const auto label = MaterialLabel(name);
      if (!label) RefuseJob(jobFile, "material", "unknown material \"" + name + "\"");
      // Checked before a new medium is added, so at most MAX_MEDIA tables are ever prepared.
      if (static_cast<int>(p.mediumNames.size()) >= MAX_MEDIA) {
        RefuseJob(jobFile, "material", "more materials than a run can hold");
      }
      // Material labels are 1-based into MATERIALS, hence the - 1; label 0 stays free for outside
      // in the material volume's names.
      const MaterialEntry& entry = MATERIALS[static_cast<std::size_t>(*label - 1)];
      const fs::path file = folders.Find(std::string(entry.FileName));
      // Each medium gets its own copy of base, with only its soft-tissue table read over it.
      PhysicsTables t = base;
      std::string sha;
      {
        fixed_format::RecordReader reader(file);
        ReadSoftTissueTable(reader, t);
        sha = reader.Sha256();
      }
      CheckSoftTissueTable(t);
      in.files.push_back({"material", std::string(entry.FileName), file, sha});
      index = static_cast<int>(p.mediumNames.size());
      p.mediumNames.emplace_back(name);
      p.mediumDensities.push_back(entry.NominalDensity);
      // Held by unique_ptr, so each table keeps its address while the vector grows; p.media.tables
      // below stores raw pointers to them.
      p.mediumTables.push_back(std::make_unique<TransportTables>(PrepareTransportTables(t)));
      // catalogueLabels stays parallel to mediumNames: entry i is the catalogue label of medium i.
      in.catalogueLabels.push_back(*label);
      mediumIndex.emplace(name, index);
    } else {
      index = found->second;
    }
    RegionMedium m;
    m.material = index;
    if (density) m.densityScale = *density / p.mediumDensities[static_cast<std::size_t>(index)];
    return m;
  };

  const PhantomSpec& spec = job.Phantom;
  const Vec3 centre{spec.CentreCm[0], spec.CentreCm[1], spec.CentreCm[2]};
  // A CT phantom is built from the images and the HU calibration; every other shape is analytic.
  if (spec.Shape == PhantomShape::Ct) {
    fs::path folder = spec.Series;
    if (folder.is_relative()) folder = jobFile.parent_path() / folder;
    const CtSeries ct = ReadCtSeries(folder, spec.SeriesUid, memoryLimit);
    CheckAxialSeries(ct, folder);
    HuCalibration calibration;
    CtPhantomFacts facts;
    // No calibration file means the built-in table, which adds no input file to the record.
    if (spec.Calibration.empty()) {
      calibration = ParseHuCalibration("built-in calibration", DefaultHuCalibrationText());
      facts.calibration = "built-in default";
    } else {
      fs::path file = spec.Calibration;
      if (file.is_relative()) file = jobFile.parent_path() / file;
      const std::string text =
          ReadBoundedFile(file, JOB_MAX_BYTES, "too large for a calibration table");
      calibration = ParseHuCalibration(file.filename().string(), text);
      in.files.push_back({"calibration", file.filename().string(), file, Sha256Hex(text)});
      facts.calibration = file.filename().string();
    }
    // The series by its hash alone: its folder's name may be the patient's.
    in.files.push_back({"ct_series", "CT series", folder, ct.sha256});
    // isocentreFound is true when the job gives no isocentre and it is taken instead as the body's
    // centre in the images.
    facts.isocentreFound = !job.IsocentreMm.has_value();
    facts.isocentreMm = job.IsocentreMm ? *job.IsocentreMm : BodyCentreMm(ct, folder);
    facts.seriesSha256 = ct.sha256;
    facts.images = ct.size[2];
    facts.size = ct.size;
    facts.spacingMm = ct.spacingMm;
    // The first image is the RT Dose's reference; it is checked now so that an unusable source is
    // refused before the simulation, not after it.
    facts.image = ct.files.front();
    CheckRtDoseSource(facts.image);
    // Materials from the calibration are named to the medium lambda, which loads each on first use
    // and returns its index; the second callback gives a medium's nominal density by index.
    p.shape = BuildVoxelShape(
        ct, calibration, facts.isocentreMm,
        [&](const std::string& name) { return medium(name, std::nullopt).material; },
        [&](int index) { return p.mediumDensities[static_cast<std::size_t>(index)]; });
    in.ct = facts;
  } else {
    // Analytic regions name their media through the same lambda, with the job's density when the
    // region gives one.
    p.shape = BuildAnalyticShape(spec, medium);
    if (spec.Shape == PhantomShape::Ctdi) {
      // Each of the five air holes is the chamber's place, all open at once
      // (see the README for what that changes against one chamber among
      // PMMA rods).
      const char* names[CTDI_HOLES] = {"centre", "0deg", "90deg", "180deg", "270deg"};
      // Hole places are x and z offsets from the phantom's axis at its radius; chamber h is centre
      // for 0 and the periphery for 1-4, the order ComputeCtdi reads them in.
      const auto places = CtdiHolePlaces(spec.DiameterCm / 2);
      for (int h = 0; h < CTDI_HOLES; ++h) {
        ChamberVolume chamber;
        chamber.name = names[h];
        chamber.region = h + 1;
        chamber.x = centre.x + places[static_cast<std::size_t>(h)][0];
        chamber.z = centre.z + places[static_cast<std::size_t>(h)][1];
        chamber.radius = CTDI_HOLE_DIAMETER_CM / 2;
        chamber.yLow = centre.y - CHAMBER_LENGTH_CM / 2;
        chamber.yHigh = centre.y + CHAMBER_LENGTH_CM / 2;
        p.chambers.push_back(chamber);
      }
    }
  }
  // The material file of soft tissue is ICRUSoft.dat: hashed once, as a
  // physics file when no region uses it.
  if (mediumIndex.count("soft_tissue") == 0) {
    in.files.push_back({"physics", physics_files::ICRU_SOFT_FILE, soft, Hash(soft)});
  }
  // Set once all media are known; the raw pointers stay valid because each table is owned through
  // unique_ptr in mediumTables.
  p.media.count = static_cast<int>(p.mediumTables.size());
  for (std::size_t i = 0; i < p.mediumTables.size(); ++i)
    p.media.tables[i] = p.mediumTables[i].get();

  // The chambers free in air at the rotation centre: the pencil chamber's
  // 100 mm, and a length that holds the whole beam with 20 mm on each side,
  // which wide beams need (see the README).
  const double wide = std::max(CHAMBER_LENGTH_CM, WideChamberLengthCm(job.BeamAxialCm));
  const double lengths[2] = {CHAMBER_LENGTH_CM, wide};
  for (int f = 0; f < 2; ++f) {
    ChamberVolume& c = p.freeAirChambers[static_cast<std::size_t>(f)];
    c.name = f == 0 ? "free_air" : "free_air_wide";
    c.radius = CTDI_HOLE_DIAMETER_CM / 2;
    c.yLow = -lengths[f] / 2;
    c.yHigh = lengths[f] / 2;
  }

  // The grid and the beam as the setup window checks them too.
  std::array<double, 3> cellMm = job.CellMm;
  // With cells taken from the series each cell is one voxel, its size in cm times 10 giving mm: a
  // 0.1 cm voxel gives a 1 mm cell.
  if (job.CellsFromSeries) {
    const auto& voxels = std::get<VoxelShape>(p.shape);
    for (std::size_t a = 0; a < 3; ++a) cellMm[a] = voxels.size[a] * 10.0;
  }
  // PlanPhantomGrid fills p.grid, or returns the key and reason for refusing the job.
  if (const auto refusal = PlanPhantomGrid(job, p.shape, cellMm, p.grid)) {
    RefuseJob(jobFile, refusal->field, refusal->reason);
  }
  if (in.ct) {
    // The RT Dose's frames: rows and columns in 16 bits, its pixels in one
    // element of under 4 GiB.
    const std::uint64_t pixels = p.grid.CellCount();
    // Columns are the grid's X and rows its Z, as in the RT Dose below; (1 << 30) - 1 is
    // 1,073,741,823 cells, whose floats stay under 4 GiB.
    if (p.grid.cells[0] > 65535 || p.grid.cells[2] > 65535 || pixels > (1ull << 30) - 1) {
      RefuseJob(jobFile, "grid.cell_mm",
                "the dose grid is too large for a DICOM RT Dose (at most 65535 rows and columns "
                "and 2^30 cells); choose larger cells");
    }
  }
  // A CT's scan range is in mm of the patient's z, moved to the isocentre and made cm: from 100 mm
  // with the isocentre at z = 40 mm gives 6 cm. An analytic job's range is already in cm. The feed
  // is pitch times the axial width: 1.5 x 4 cm = 6 cm.
  if (job.Helical) {
    // Along the engine's Y: a CT's range from the patient's z about the
    // isocentre.
    PhantomProblem::Helical h;
    const double offset = in.ct ? in.ct->isocentreMm[2] : 0.0;
    const double unit = in.ct ? 0.1 : 1.0;
    h.fromCm = (job.Helical->From - offset) * unit;
    h.toCm = (job.Helical->To - offset) * unit;
    h.feedCm = job.Helical->Pitch * job.BeamAxialCm;
    p.helical = h;
  }
  if (job.Calibration) {
    // in.files[1] is the spectrum's entry, pushed right after the job's, so the CTDI run must have
    // used the same spectrum bytes.
    in.calibration = ReadCtdivolCalibration(jobFile, job, in.files[1].sha256);
    // A relative result path is joined to the job's folder; an absolute one replaces it under
    // path's operator /.
    in.files.push_back({"ctdi_result", in.calibration->result,
                        jobFile.parent_path() / job.Calibration->CtdiResult,
                        in.calibration->resultSha256});
  }
  if (!job.Structures.empty()) {
    fs::path file = job.Structures;
    if (file.is_relative()) file = jobFile.parent_path() / file;
    // Group indices follow ascending label order because std::map is sorted; label 0 is no
    // structure and maps to -1. Labels 7, 3, 7 give groupLabels [3, 7] and cellGroup [1, 0, 1].
    const LabelMap map = ReadLabelMap(file);
    Structures st;
    st.file = file.filename().string();
    st.cellLabels = LabelsOnGrid(map, p.grid, PlacementAt(in.ct->isocentreMm), file);
    st.names = map.names;
    std::map<std::int64_t, std::int32_t> group;
    for (const std::int64_t label : st.cellLabels) {
      if (label != 0) group.emplace(label, 0);
    }
    for (auto& [label, index] : group) {
      index = static_cast<std::int32_t>(st.groupLabels.size());
      st.groupLabels.push_back(label);
    }
    p.cellGroup.resize(st.cellLabels.size());
    for (std::size_t c = 0; c < st.cellLabels.size(); ++c) {
      p.cellGroup[c] = st.cellLabels[c] != 0 ? group[st.cellLabels[c]] : -1;
    }
    p.groups = static_cast<int>(st.groupLabels.size());
    // The structure file is re-read for its hash after ReadLabelMap has used it.
    in.files.push_back({"structures", st.file, file, Hash(file)});
    in.structures = std::move(st);
  }
  // For a helical scan the beam is checked over the whole scan range, not only one rotation's
  // position.
  BeamAngles angles{p.beam.SourceAxisDistance, p.beam.FanAngle, p.beam.ConeHalfAngle};
  if (p.helical) {
    angles.scanLowCm = p.helical->fromCm;
    angles.scanHighCm = p.helical->toCm;
  }
  if (const auto refusal = CheckBeamMeetsPhantom(spec, p.shape, angles)) {
    RefuseJob(jobFile, refusal->field, refusal->reason);
  }
  return in;
}

// sums.chambers[b] holds the phantom's chambers first (0..n-1) and then the two free-air chambers
// at n and n + 1. Each figure is a chamber's kerma per unit nominal beam width and chamber
// cross-section, over the reference kerma.
CtdiFigures ComputeCtdi(const PhantomProblem& problem, const PhantomSums& sums) {
  // CTDI100 per unit air kerma: the chamber's kerma integrated along its
  // 100 mm over the nominal beam width, i.e. (sum of L E w mu_tr/rho) over
  // (pi r^2 nT), against the reference's kerma (its sum over a 1 cm^2
  // window). Each from the batches, the error from their spread.
  const int batches = sums.batches;
  const double width = problem.beam.BeamWidthAxial;
  // Mean of per-batch values and its standard error sqrt(var / batches): 1.0, 1.2 and 0.8 give sum
  // 3, squares 3.08, variance (3.08 - 3) / 2 = 0.04 and sigma sqrt(0.04 / 3) = 0.115. A negative
  // variance from rounding is clamped to 0.
  auto figure = [&](auto perBatch) {
    double sum = 0;
    double squares = 0;
    double chamber = 0;
    double reference = 0;
    for (int b = 0; b < batches; ++b) {
      const double v = perBatch(b);
      sum += v;
      squares += v * v;
    }
    (void)chamber;
    (void)reference;
    ValueSigma f;
    f.value = sum / batches;
    const double variance = (squares - sum * sum / batches) / (batches - 1);
    f.sigma = std::sqrt(std::max(0.0, variance) / batches);
    return f;
  };
  // Returns a per-batch function giving one chamber's ratio in batch b; a batch whose reference is
  // not positive counts as 0 rather than dividing by it.
  auto ctdi = [&](std::size_t index, double radius) {
    return [&, index, radius](int b) {
      const auto bb = static_cast<std::size_t>(b);
      const double ref = sums.reference[bb];
      if (ref <= 0) return 0.0;
      return sums.chambers[bb][index] / (std::numbers::pi * radius * radius * width) / ref;
    };
  };
  // Each figure as the ratio of the run's sums; its error from the spread
  // of the batches' ratios.
  auto whole = [&](std::size_t index, double radius) {
    double chamber = 0;
    double reference = 0;
    for (int b = 0; b < batches; ++b) {
      chamber += sums.chambers[static_cast<std::size_t>(b)][index];
      reference += sums.reference[static_cast<std::size_t>(b)];
    }
    ValueSigma f = figure(ctdi(index, radius));
    f.value =
        reference > 0 ? chamber / (std::numbers::pi * radius * radius * width) / reference : 0;
    return f;
  };
  CtdiFigures out;
  const std::size_t n = problem.chambers.size();
  // The free-air figures exist for every phantom; with fewer than five chambers, i.e. not a ctdi
  // phantom, only they are filled in.
  out.air = whole(n, problem.freeAirChambers[0].radius);
  out.airWide = whole(n + 1, problem.freeAirChambers[1].radius);
  if (n < 5) return out;
  out.centre = whole(0, problem.chambers[0].radius);
  for (int h = 0; h < 4; ++h) {
    // All four peripheral holes share one radius, taken from chamber 1.
    out.holes[h] = whole(static_cast<std::size_t>(h + 1), problem.chambers[1].radius);
  }
  // The periphery and CTDIw batch by batch, so that their errors keep the
  // holes' correlation.
  auto periphery = [&](int b) {
    double s = 0;
    for (std::size_t h = 1; h <= 4; ++h) s += ctdi(h, problem.chambers[h].radius)(b);
    return s / 4;
  };
  auto weighted = [&](int b) {
    return ctdi(0, problem.chambers[0].radius)(b) / 3 + periphery(b) * 2 / 3;
  };
  out.periphery = figure(periphery);
  // The values are then rebuilt from the pooled per-hole values so that periphery and CTDIw agree
  // exactly with the holes and centre reported; only the sigmas stay from the batch spread.
  out.periphery.value =
      (out.holes[0].value + out.holes[1].value + out.holes[2].value + out.holes[3].value) / 4;
  out.weighted = figure(weighted);
  out.weighted.value = out.centre.value / 3 + out.periphery.value * 2 / 3;
  return out;
}

namespace {

nlohmann::ordered_json Figure(const ValueSigma& f) {
  return {{"value", f.value}, {"sigma", f.sigma}};
}

// Two decimals, without a unit: 1.234 gives "1.23".
std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

namespace {

// Every rank reads inputs and simulates; only the root takes the job's lock and waits for Enter,
// and only it writes results. The order matters: the agreement comes before any collective step,
// and outputs are checked against inputs before anything is removed.
void RunPhantomJobNamed(const fs::path& jobFile, std::istream& in, std::ostream& out,
                        StatusFile* status, const PhantomRunOptions& options,
                        const std::function<TimeOfDay()>& clock) {
  const RankGroup& ranks = options.ranks;
  // A bare file name has an empty parent path, so "." is used to keep data lookups and outputs in
  // the working directory.
  DataFolders folders{jobFile.parent_path().empty() ? fs::path(".") : jobFile.parent_path(),
                      InstalledDataFolder()};
  // Every rank reads the job and builds its own problem; none goes on to
  // the run's first reduction unless all of them could.
  std::exception_ptr failure;
  PhantomJobInputs inputs;
  try {
    // 0 stands for no known limit when passed to ReadPhantomJobInputs.
    std::uint64_t limit = 0;
    if (options.memoryLimit) {
      if (const auto known = options.memoryLimit()) limit = known->Bytes;
    }
    inputs = ReadPhantomJobInputs(jobFile, folders, limit);
  } catch (...) {
    failure = std::current_exception();
  }
  const RankGroup::Agreement agreement = ranks.Agree(!failure);
  if (failure) std::rethrow_exception(failure);
  if (!agreement.everyRankOk) {
    throw EngineError(FailedOperation::Input, jobFile.filename().string(),
                      "another MPI rank could not read the job or its data (see its report)");
  }
  if (options.agreed) options.agreed();
  const PhantomJob& job = inputs.job;
  PhantomProblem& problem = inputs.problem;
  const VolumeGrid& grid = problem.grid;

  // The outputs, none of them an input.
  const fs::path folder = folders.job;
  const std::string name = job.Result;
  // The order is used below: entries 0 to 4 are written as primary, scattered, total, error and
  // material, and density is entry 5, present only for a CT.
  std::vector<std::pair<std::string, fs::path>> volumes = {
      {"primary", folder / (name + "_primary.nrrd")},
      {"scattered", folder / (name + "_scattered.nrrd")},
      {"total", folder / (name + "_total.nrrd")},
      {"total_error", folder / (name + "_total_error.nrrd")},
      {"material", folder / (name + "_material.nrrd")}};
  if (inputs.ct) volumes.push_back({"density", folder / (name + "_density.nrrd")});
  const fs::path ctdiFile = folder / (name + ".ctdi.json");
  const fs::path recordFile = folder / (name + ".run.json");
  const fs::path rtDoseFile = folder / (name + "_rtdose.dcm");
  const fs::path structuresFile = folder / (name + "_structures.csv");
  const fs::path mgyFile = folder / (name + "_total_mgy.nrrd");
  {
    // Refuses a result name whose output already exists as the same file as an input, links
    // included; fs::equivalent needs both paths to exist, hence the exists() test first.
    std::vector<fs::path> outputs = {ctdiFile, recordFile, rtDoseFile, structuresFile, mgyFile};
    for (const auto& v : volumes) outputs.push_back(v.second);
    for (const fs::path& output : outputs) {
      for (const ReadFile& input : inputs.files) {
        std::error_code error;
        if (fs::exists(output, error) && fs::equivalent(output, input.path, error)) {
          RefuseJob(jobFile, "result",
                    "the result's file " + output.filename().string() + " would replace the " +
                        input.role + " file " + input.name);
        }
      }
    }
  }

  // One engine at a time on a job's files; a commit an earlier run left half
  // done is completed and its temporary files removed before this one runs.
  const fs::path commitRecord = folder / ("." + name + ".job.commit");
  std::optional<RunLock> lock;
  // Only the root writes files, so only it locks, rolls a half-done commit forward and removes
  // leftover temporaries.
  if (ranks.isRoot()) {
    lock.emplace(folder / ("." + name + ".job.lock"), recordFile);
    try {
      RollForward(commitRecord);
    } catch (const FileError& error) {
      throw EngineError(FailedOperation::Write, error.file(),
                        std::string("an earlier run of this job was stopped while putting its "
                                    "files in place, and they cannot be completed: ") +
                            error.what());
    }
    std::vector<fs::path> outputs = {ctdiFile,       recordFile, rtDoseFile,
                                     structuresFile, mgyFile,    commitRecord};
    for (const auto& v : volumes) outputs.push_back(v.second);
    for (const fs::path& output : outputs) RemoveLeftoverTemporaries(output);
  }

  // Fewer than one thread is taken as one.
  const int threads = std::max(1, options.threads);
  // The need is estimated from the grid, the scoring fold and threads; a CT's voxels add
  // voxelBytes on top in the check.
  const std::uint64_t need = PhantomRunMemoryNeed(grid, ScoringFold(problem).scoring, threads);
  // A CT's voxels and their bricks' map stay for the whole run.
  std::uint64_t voxelBytes = 0;
  if (const auto* voxels = std::get_if<VoxelShape>(&problem.shape)) voxelBytes = voxels->Bytes();
  // The limit is asked again after reading; no known limit means no check, and a refusal names the
  // key it concerns.
  if (options.memoryLimit) {
    if (const auto limit = options.memoryLimit()) {
      if (const auto refusal =
              CheckPhantomMemory(grid, threads, need, limit->Bytes, limit->Source, voxelBytes)) {
        RefuseJob(jobFile, refusal->field, refusal->reason);
      }
    }
  }
  PhantomSettings settings;
  settings.threads = threads;
  settings.seed = options.seed;
  settings.estimator = options.estimator;
  // Only the track-length estimator needs this preparation, and it must come before the run is
  // planned.
  if (settings.estimator == Estimator::TrackLength) PrepareTrackLength(problem);
  const std::string estimatorName(EstimatorName(settings.estimator));
  // A job with too few histories for any energy bin gets zero histories per batch and is refused
  // rather than run empty.
  const PhantomPlan plan = PlanPhantomRun(problem, settings.batches);
  if (plan.historiesPerBatch == 0) {
    RefuseJob(jobFile, "histories", "too few histories for any energy bin of the spectrum");
  }

  out << BLANK_LINE << " <<< Monte Carlo Simulation >>>\n" << BLANK_LINE;
  out << "  Phantom job " << jobFile.filename().string() << ": grid " << grid.cells[0] << " x "
      << grid.cells[1] << " x " << grid.cells[2] << " cells of " << FormatNumber(grid.cellMm[0])
      << " x " << FormatNumber(grid.cellMm[1]) << " x " << FormatNumber(grid.cellMm[2]) << " mm\n";
  out << "  " << threads << (threads == 1 ? " thread" : " threads") << ", seed " << options.seed
      << (ranks.size() > 1 ? " x " + std::to_string(ranks.size()) + " MPI ranks" : std::string())
      << ", " << estimatorName << " estimator, " << plan.batches << " batches of "
      << plan.historiesPerBatch << " histories\n";
  if (inputs.ct) {
    const CtPhantomFacts& ct = *inputs.ct;
    out << "  CT series: " << ct.size[0] << " x " << ct.size[1] << " x " << ct.size[2]
        << " voxels of " << FormatNumber(ct.spacingMm[0]) << " x " << FormatNumber(ct.spacingMm[1])
        << " x " << FormatNumber(ct.spacingMm[2]) << " mm; isocentre ("
        << FormatNumber(ct.isocentreMm[0]) << ", " << FormatNumber(ct.isocentreMm[1]) << ", "
        << FormatNumber(ct.isocentreMm[2]) << ") mm"
        << (ct.isocentreFound ? ", the centre of the body" : "") << '\n';
  }
  if (problem.helical) {
    const PhantomProblem::Helical& h = *problem.helical;
    out << "  Helical scan: " << FormatNumber(h.Rotations()) << " rotations of "
        << FormatNumber(h.feedCm) << " cm feed (pitch " << FormatNumber(job.Helical->Pitch)
        << ")\n";
  }
  if (inputs.calibration) {
    out << "  Calibration: CTDIvol " << FormatNumber(inputs.calibration->ctdivolMgy)
        << " mGy, one rotation's free-in-air air kerma "
        << FormatNumber(inputs.calibration->kermaMgy) << " mGy\n";
  }
  out << BLANK_LINE;
  // In batch mode, and on every rank other than the root, there is no prompt.
  if (!options.batch && ranks.isRoot()) {
    out << "  ---  Push Enter key to start  ---\n";
    out.flush();
    std::string ignored;
    // End of input refuses the run rather than starting it unattended.
    if (!std::getline(in, ignored)) {
      throw EngineError(FailedOperation::Input, "standard input",
                        "end of input while waiting for the Enter key");
    }
  }
  // The other ranks wait for rank 0's Enter asleep, not in a busy reduction.
  if (ranks.size() > 1) ranks.WaitForAll();
  RunFacts facts;
  const TimeOfDay start = clock();
  out << TimeLine(" Start time =", start) << '\n' << BLANK_LINE;
  CheckConsole(out);

  // Progress is reported as total / batches x done in integers: 1000 histories in 3 batches report
  // 333, 666 and 999.
  const std::int64_t total = plan.TotalHistories();
  PhantomSums sums = RunPhantomSimulation(
      problem, settings,
      [&](int done, int batches) {
        out << "  Batch " << done << " of " << batches << " done\n";
        if (status != nullptr) status->HistoriesDone(total / batches * done, total);
      },
      ranks);
  // Rank 0 alone holds the run's sums and writes the files.
  if (!ranks.isRoot()) return;
  // A helical scan's histories are spread over its rotations, while the
  // reference counts every one of them at its own rotation's centre: the
  // dose summed over the rotations is N times their ratio.
  if (problem.helical) {
    for (double& r : sums.reference) r /= problem.helical->Rotations();
  }

  const TimeOfDay finish = clock();
  out << BLANK_LINE << TimeLine(" Finish time =", finish) << '\n';
  CheckConsole(out);

  // The dose in per cent of the free-in-air air kerma at the rotation
  // centre: energy over the cell's mass, against the reference's kerma in
  // its 1 cm^2 window.
  const CellContents contents = MeasureCells(problem, inputs.catalogueLabels, threads);
  double reference = 0;
  double referenceSquares = 0;
  for (double r : sums.reference) {
    reference += r;
    referenceSquares += r * r;
  }
  const int batches = sums.batches;
  // Relative variance of the reference's batch mean: (sum r^2 / (sum r)^2 x B - 1) / (B - 1);
  // three equal batches give 3 / 9 x 3 - 1 = 0.
  const double referenceRelative2 =
      reference > 0 ? std::max(0.0, referenceSquares / (reference * reference) * batches - 1.0) /
                          (batches - 1)
                    : 0;
  const std::size_t cells = grid.CellCount();
  std::vector<float> primary(cells), scattered(cells), totalDose(cells), error(cells);
  std::vector<double> errors;
  double maximum = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    const double mass = contents.massG[c];
    // A cell with no mass, or a run with no reference, keeps a dose and an error of 0.
    if (mass <= 0 || reference <= 0) continue;
    // Energy over mass as per cent of the reference kerma: energy 2, mass 4 g and reference 0.5
    // give 2 x 100 / 4 / 0.5 = 100 %.
    const double scale = 100.0 / mass / reference;
    primary[c] = static_cast<float>(sums.primary[c] * scale);
    scattered[c] = static_cast<float>(sums.scattered[c] * scale);
    totalDose[c] = static_cast<float>((sums.primary[c] + sums.scattered[c]) * scale);
    // Cells of air (the holes, the room) hold a few collisions each: their
    // dose is right on average but no measure of the run's precision.
    if (mass >= MIN_SOLID_DENSITY * grid.CellVolumeCm3()) {
      maximum = std::max(maximum, static_cast<double>(totalDose[c]));
    }
    const double t = sums.primary[c] + sums.scattered[c];
    if (t > 0) {
      // The spread of the batches' sums, relative; the reference's own in
      // quadrature.
      const double relative2 =
          std::max(0.0, sums.batchSquares[c] / (t * t) * batches - 1.0) / (batches - 1);
      error[c] = static_cast<float>(100.0 * std::sqrt(relative2 + referenceRelative2));
    }
  }
  // The median error is taken over solid cells with at least a twentieth of the largest dose; with
  // no such cell it stays empty.
  for (std::size_t c = 0; c < cells; ++c) {
    if (maximum > 0 && totalDose[c] >= maximum / 20 &&
        contents.massG[c] >= MIN_SOLID_DENSITY * grid.CellVolumeCm3()) {
      errors.push_back(error[c]);
    }
  }
  std::optional<double> medianError;
  if (!errors.empty()) medianError = MedianOf(errors);

  // Every file whole on disk before any is put in place.
  std::vector<VolumeKeyValue> keys = {
      {"tessalin_job", job.Result},
      {"tessalin_histories", std::to_string(sums.histories)},
      {"tessalin_seed", std::to_string(options.seed)},
      {"tessalin_estimator", estimatorName},
      {"tessalin_spectrum", inputs.files[1].name},
  };
  // A CT's volumes lie in the patient's coordinates, on its images.
  std::optional<PatientPlacement> placement;
  if (inputs.ct) {
    placement = PlacementAt(inputs.ct->isocentreMm);
    keys.push_back({"tessalin_series_sha256", inputs.ct->seriesSha256});
    keys.push_back({"tessalin_isocentre_mm", FormatNumber(inputs.ct->isocentreMm[0]) + " " +
                                                 FormatNumber(inputs.ct->isocentreMm[1]) + " " +
                                                 FormatNumber(inputs.ct->isocentreMm[2])});
  }
  // Analytic phantoms pass null, so their volumes carry no patient placement.
  const PatientPlacement* patient = placement ? &*placement : nullptr;
  const std::string doseUnit = "percent of the free-in-air air kerma at the rotation centre";
  std::vector<std::unique_ptr<SafeFileWriter>> writers;
  nlohmann::ordered_json fileList = nlohmann::ordered_json::array();
  // Each file is written whole and finished as a temporary by SafeFileWriter, and hashed from the
  // same bytes it holds. None is put in place until CommitTogether, so the writers are kept alive
  // in writers; fileList follows the order of writing.
  auto write = [&](const fs::path& path, const std::string& bytes) {
    auto writer = std::make_unique<SafeFileWriter>(path);
    writer->WriteOrThrow(bytes.data(), bytes.size());
    writer->FinishOrThrow();
    fileList.push_back({{"file", path.filename().string()}, {"sha256", Sha256Hex(bytes)}});
    writers.push_back(std::move(writer));
  };
  auto withUnit = [&](const std::string& unit) {
    std::vector<VolumeKeyValue> k = keys;
    k.push_back({"tessalin_unit", unit});
    return k;
  };
  write(volumes[0].second, FloatVolumeBytes(grid, primary.data(), "primary dose",
                                            withUnit(doseUnit), VolumeEncoding::Gzip, patient));
  write(volumes[1].second, FloatVolumeBytes(grid, scattered.data(), "scattered dose",
                                            withUnit(doseUnit), VolumeEncoding::Gzip, patient));
  write(volumes[2].second, FloatVolumeBytes(grid, totalDose.data(), "total dose",
                                            withUnit(doseUnit), VolumeEncoding::Gzip, patient));
  write(volumes[3].second,
        FloatVolumeBytes(grid, error.data(), "relative standard error of the total dose",
                         withUnit("percent (relative standard error)"), VolumeEncoding::Gzip,
                         patient));
  // Label 0 is outside and catalogue label k names MATERIALS[k - 1], matching the 1-based labels
  // used when the media were loaded.
  std::vector<std::string> labelNames = {"outside"};
  for (const MaterialEntry& m : MATERIALS) labelNames.emplace_back(m.Name);
  write(volumes[4].second, LabelVolumeBytes(grid, contents.label.data(), "material", labelNames,
                                            keys, VolumeEncoding::Gzip, patient));
  // In mGy with the console's CTDIvol: the per-cent volumes stay as they
  // are, and this one is their total on the CTDI result's scale.
  const std::optional<CtdivolFacts>& calibration = inputs.calibration;
  // A rotation's kerma of 12.5 mGy gives 0.125 mGy per per cent, so a cell at 80 % holds 10 mGy.
  const double mgyPerPercent = calibration ? calibration->kermaMgy / 100.0 : 0.0;
  if (calibration) {
    std::vector<float> mgy(cells);
    for (std::size_t c = 0; c < cells; ++c) {
      mgy[c] = static_cast<float>(totalDose[c] * mgyPerPercent);
    }
    std::vector<VolumeKeyValue> k = withUnit("mGy");
    k.push_back({"tessalin_ctdivol_mgy", FormatNumber(calibration->ctdivolMgy)});
    k.push_back({"tessalin_ctdi_result", calibration->result});
    k.push_back({"tessalin_calibration_relative_sigma", FormatNumber(calibration->relativeSigma)});
    write(mgyFile,
          FloatVolumeBytes(grid, mgy.data(), "total dose (mGy)", k, VolumeEncoding::Gzip, patient));
  }
  // Each structure's mean is recomputed from its pooled group energy over its mass and the pooled
  // reference; its sigma comes from the batches' own per-cent doses, as with the CTDI figures.
  if (inputs.structures) {
    // Each structure's energy over its mass; its standard error from the
    // spread of the batches' own ratios, as every other error of the run.
    const Structures& st = *inputs.structures;
    std::vector<StructureDose> rows =
        StructureDoses(st.cellLabels, st.names, totalDose.data(), contents.massG.data(),
                       grid.CellVolumeCm3(), error.data());
    for (StructureDose& row : rows) {
      // A row whose label is not among the groups gives g equal to the size and keeps the values
      // StructureDoses gave it.
      const auto g = static_cast<std::size_t>(
          std::find(st.groupLabels.begin(), st.groupLabels.end(), row.label) -
          st.groupLabels.begin());
      if (g >= st.groupLabels.size() || !(row.massG > 0) || !(reference > 0)) continue;
      double energy = 0;
      double sum = 0;
      double squares = 0;
      for (int b = 0; b < batches; ++b) {
        const auto bb = static_cast<std::size_t>(b);
        const double e = sums.groupEnergy[bb][g];
        energy += e;
        // A batch whose reference is not positive contributes a dose of 0 to the spread.
        const double d = sums.reference[bb] > 0 ? 100.0 * e / row.massG / sums.reference[bb] : 0.0;
        sum += d;
        squares += d * d;
      }
      row.mean = 100.0 * energy / row.massG / reference;
      const double variance = (squares - sum * sum / batches) / (batches - 1);
      row.meanSigma = std::sqrt(std::max(0.0, variance) / batches);
    }
    // Each column carries its factor from per cent and its calibration's relative error: 1 and 0
    // for per cent, and the kerma scale and CTDIw sigma for mGy.
    std::vector<DoseColumns> columns = {{"percent", 1.0, 0.0}};
    if (calibration) columns.push_back({"mGy", mgyPerPercent, calibration->relativeSigma});
    write(structuresFile, StructureDoseCsv(rows, columns));
  }
  if (inputs.ct) {
    // The mean density of each cell as the transport saw it.
    std::vector<float> density(cells);
    for (std::size_t c = 0; c < cells; ++c) {
      // Mean density in g/cm^3 is the cell's mass over its volume.
      density[c] = static_cast<float>(contents.massG[c] / grid.CellVolumeCm3());
    }
    write(volumes[5].second, FloatVolumeBytes(grid, density.data(), "density", withUnit("g/cm^3"),
                                              VolumeEncoding::Gzip, patient));
    // The total dose for planning tools, on the same cells: columns along
    // the patient's x (the grid's X), rows along y (its Z), frames along z
    // (its Y).
    RtDose rt;
    // The grid's axes are reordered into the patient's: grid X, Z and Y become columns, rows and
    // frames.
    rt.grid.size = {grid.cells[0], grid.cells[2], grid.cells[1]};
    rt.grid.spacingMm = {grid.cellMm[0], grid.cellMm[2], grid.cellMm[1]};
    const auto& iso = inputs.ct->isocentreMm;
    // The first cell's centre is the isocentre plus the grid's centre of cell 0 along each
    // matching axis.
    rt.grid.firstCentreMm = {iso[0] + grid.CentreMm(0, 0), iso[1] + grid.CentreMm(2, 0),
                             iso[2] + grid.CentreMm(1, 0)};
    std::vector<float> frames(cells);
    std::size_t n = 0;
    // Frames outermost, then rows, then columns, so columns vary fastest, the order the RT Dose's
    // pixels are laid out in.
    for (int f = 0; f < grid.cells[1]; ++f) {
      for (int r = 0; r < grid.cells[2]; ++r) {
        for (int c = 0; c < grid.cells[0]; ++c) frames[n++] = totalDose[grid.Index(c, f, r)];
      }
    }
    rt.gray = calibration.has_value();
    if (calibration) {
      // Per cent times mGy per per cent, over 1000, gives Gy: 80 % at 0.125 mGy per per cent is
      // 0.01 Gy.
      for (float& v : frames) v = static_cast<float>(v * mgyPerPercent / 1000.0);
      rt.comment = "Gy from CTDIvol " + FormatNumber(calibration->ctdivolMgy) + " mGy";
    } else {
      rt.comment = "percent of one rotation's free-in-air air kerma at isocentre";
    }
    rt.dose = frames.data();
    write(rtDoseFile, RtDoseBytes(rt, inputs.ct->image));
  }

  CtdiFigures ctdi;
  // CTDI figures exist only for the ctdi phantom, which has the five hole chambers ComputeCtdi
  // needs.
  const bool isCtdi = job.Phantom.Shape == PhantomShape::Ctdi;
  if (isCtdi) {
    ctdi = ComputeCtdi(problem, sums);
    nlohmann::ordered_json c;
    c["format"] = "tessalin-ctdi";
    c["format_version"] = 1;
    c["unit"] = "per unit free-in-air air kerma at the rotation centre";
    c["phantom_diameter_cm"] = job.Phantom.DiameterCm;
    c["beam_width_axial_cm"] = job.BeamAxialCm;
    c["ctdi100_centre"] = Figure(ctdi.centre);
    c["ctdi100_periphery"] = Figure(ctdi.periphery);
    c["ctdi_w"] = Figure(ctdi.weighted);
    c["ctdi100_air"] = Figure(ctdi.air);
    c["ctdi_air_wide"] = Figure(ctdi.airWide);
    c["ctdi_air_wide_length_cm"] =
        problem.freeAirChambers[1].yHigh - problem.freeAirChambers[1].yLow;
    const char* holeNames[4] = {"0deg", "90deg", "180deg", "270deg"};
    for (int h = 0; h < 4; ++h)
      c["ctdi100_hole_" + std::string(holeNames[h])] = Figure(ctdi.holes[h]);
    // The ratio is written only when the free-in-air figure is positive.
    if (ctdi.air.value > 0) {
      c["ctdi_w_over_ctdi100_air"] = ctdi.weighted.value / ctdi.air.value;
    }
    c["histories"] = sums.histories;
    write(ctdiFile, c.dump(2) + "\n");
  }

  // The record is written last, after every other file is hashed, so its files list names all of
  // them; the record itself is not in the list.
  nlohmann::ordered_json record;
  record["format"] = RUN_RECORD_FORMAT;
  record["format_version"] = 2;
  record["kind"] = "phantom";
  record["files"] = fileList;
  record["program"] = {
      {"name", "TSL2-calc"}, {"version", TSL2_VERSION}, {"git_revision", TSL2_GIT_REVISION}};
  record["start_time"] = IsoTime(facts.Start);
  record["end_time"] = IsoTime(std::chrono::system_clock::now());
  record["wall_seconds"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - facts.SteadyStart).count();
  record["cpu_seconds"] = CpuSeconds();
  record["histories"] = job.Histories;
  record["histories_simulated"] = sums.histories;
  record["batches"] = sums.batches;
  record["seed"] = options.seed;
  record["threads"] = threads;
  record["ranks"] = ranks.size();
  record["mode"] = "phantom";
  record["estimator"] = estimatorName;
  nlohmann::ordered_json read = nlohmann::ordered_json::array();
  for (const ReadFile& f : inputs.files) {
    read.push_back({{"role", f.role}, {"file", f.name}, {"sha256", f.sha256}});
  }
  record["inputs"] = read;
  record["grid"] = {{"cells", grid.cells}, {"cell_mm", grid.cellMm}, {"origin_mm", grid.originMm}};
  if (problem.helical) {
    const PhantomProblem::Helical& h = *problem.helical;
    record["scan"] = {{"helical",
                       {{"from_y_cm", h.fromCm},
                        {"to_y_cm", h.toCm},
                        {"pitch", job.Helical->Pitch},
                        {"feed_cm", h.feedCm},
                        {"rotations", h.Rotations()}}}};
  } else {
    record["scan"] = "one axial rotation";
  }
  if (calibration) {
    record["calibration"] = {
        {"ctdivol_mgy", calibration->ctdivolMgy},
        {"pitch", calibration->pitch},
        {"ctdi_result", calibration->result},
        {"ctdi_result_sha256", calibration->resultSha256},
        {"ctdi_phantom_diameter_cm", calibration->phantomDiameterCm},
        {"ctdi_w", {{"value", calibration->ctdiW}, {"sigma", calibration->ctdiWSigma}}},
        {"air_kerma_per_rotation_mgy", calibration->kermaMgy},
        {"relative_sigma", calibration->relativeSigma}};
  }
  if (inputs.structures) {
    record["structures"] = {{"file", inputs.structures->file},
                            {"labels", inputs.structures->groupLabels}};
  }
  if (inputs.ct) {
    // The series by its hash and its shape: no UID, name or date of it.
    const CtPhantomFacts& ct = *inputs.ct;
    record["ct"] = {
        {"series_sha256", ct.seriesSha256},
        {"images", ct.images},
        {"voxels", ct.size},
        {"spacing_mm", ct.spacingMm},
        {"calibration", ct.calibration},
        {"isocentre_mm", ct.isocentreMm},
        {"isocentre", ct.isocentreFound ? "centre of the body in the images" : "given by the job"},
        {"space", "left-posterior-superior"}};
  }
  record["host"] = JsonText(HostName());
  if (medianError) {
    // Stored as a fraction: a median of 1.5 % becomes 0.015; null when no cell qualified.
    record["median_relative_error_total"] = *medianError / 100.0;
  } else {
    record["median_relative_error_total"] = nullptr;
  }
  // The replace handler substitutes invalid UTF-8 in strings such as the host name instead of
  // letting dump() throw.
  write(recordFile,
        record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  // A stop from the commit on waits until the console says the files are
  // saved.
  std::optional<StopDeferral> holdStops;
  // From here until the console says the files are saved, a stop signal waits instead of
  // interrupting the commit.
  holdStops.emplace();
  {
    std::vector<SafeFileWriter*> all;
    for (auto& w : writers) all.push_back(w.get());
    // All files go into place together under the commit record; if the process stops midway, the
    // next run's RollForward completes it.
    CommitTogether(commitRecord, all);
  }

  out << BLANK_LINE << "  -- Simulation result were saved --\n";
  // The stop is released only after the saved line is printed and noted.
  NoteResultsSaved();
  holdStops.reset();
  for (const auto& v : volumes) out << "  " << v.second.filename().string() << '\n';
  if (isCtdi) out << "  " << ctdiFile.filename().string() << '\n';
  if (calibration) out << "  " << mgyFile.filename().string() << '\n';
  if (inputs.structures) out << "  " << structuresFile.filename().string() << '\n';
  if (inputs.ct) out << "  " << rtDoseFile.filename().string() << '\n';
  out << "  " << recordFile.filename().string() << '\n' << BLANK_LINE;
  // Simulated histories can differ from those asked, since the run does whole batches of the
  // planned size.
  out << "  Histories simulated: " << sums.histories << " (" << FormatNumber(job.Histories)
      << " asked)\n";
  if (medianError) {
    out << "  Median relative standard error of the total dose: " << Percent(*medianError)
        << " % (cells of tissue or phantom with at least a twentieth of the largest dose)\n";
  }
  if (isCtdi) {
    // Each figure on one line: a left-aligned label of 22 characters, then value and sigma to four
    // decimals.
    auto line = [&](const char* label, const ValueSigma& f) {
      char text[160];
      std::snprintf(text, sizeof text, "  %-22s %.4f +- %.4f per unit air kerma\n", label, f.value,
                    f.sigma);
      out << text;
    };
    line("CTDI100 centre", ctdi.centre);
    line("CTDI100 periphery", ctdi.periphery);
    line("CTDIw", ctdi.weighted);
    line("CTDI100 free in air", ctdi.air);
  }
  out << BLANK_LINE;
  // At the end, input that is already closed simply ends the wait; no error is raised.
  if (!options.batch) {
    out << "  ---  Push Enter key to finish  ---\n" << BLANK_LINE;
    out.flush();
    std::string ignored;
    std::getline(in, ignored);
  }
  out << "Stop - Program terminated.\n";
  out.flush();
  CheckConsole(out);
}

}  // namespace

// A FileError that names a job key has its message prefixed with that key, so "too few
// histories..." under the key histories reports as "histories: too few histories..."; sampling
// errors and errors with no key pass through unchanged.
void RunPhantomJob(const fs::path& jobFile, std::istream& in, std::ostream& out, StatusFile* status,
                   const PhantomRunOptions& options, const std::function<TimeOfDay()>& clock) {
  try {
    RunPhantomJobNamed(jobFile, in, out, status, options, clock);
  } catch (const FileError& error) {
    // A job file's problem is found by its key: the report's one line says
    // it before the reason.
    if (error.field().empty() || error.operation() == FailedOperation::Sampling) throw;
    throw FileError(error.operation(), error.file(), error.field() + ": " + error.what(),
                    error.line(), error.field(), error.readProblem(), error.text());
  }
}

}  // namespace tsl2
