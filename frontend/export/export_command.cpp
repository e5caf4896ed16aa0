#include "export_command.h"

#include <CLI/CLI.hpp>

#include <QString>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "air_kerma.h"
#include "dose_export.h"
#include "output_guard.h"
#include "printable_text.h"
#include "result_file.h"
#include "uncertainty_format.h"
#include "viewer_uncertainty.h"

namespace tessalin {
namespace {

namespace fs = std::filesystem;

// What the command line asks for, checked for sense before anything is read.
struct ExportRequest {
  std::string Result;
  std::string Output;
  bool Volume = false;  // .nrrd, else .csv
  int Plane = 1;
  DoseComponent Component = DoseComponent::Total;
  std::string View = "axial";
  bool MilliGray = false;
  std::optional<double> AirKerma;  // mGy, from --air-kerma
  bool Uncertainty = false;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Parses and checks the options; returns false with the reason in error.
bool ParseRequest(const std::vector<std::string>& arguments, ExportRequest& request,
                  std::string& error, std::string& help) {
  CLI::App app("Writes a result's dose as a NRRD volume or a CSV table.", "Tessalin");
  std::string component, view, unit, airKerma;
  app.add_option("--export", request.Result, "the result file (NAME.tsl2)")->required();
  app.add_option("OUT.(nrrd|csv)", request.Output, "the file to write")->required();
  std::string plane;
  CLI::Option* planeOption =
      app.add_option("--plane", plane, "axial plane of a CSV, 1..40 (default 1)");
  CLI::Option* componentOption =
      app.add_option("--component", component, "the dose of a volume (default total)")
          ->check(CLI::IsMember(std::vector<std::string>{
              std::string(tsl2::DoseComponentName(DoseComponent::Primary)),
              std::string(tsl2::DoseComponentName(DoseComponent::Scattered)),
              std::string(tsl2::DoseComponentName(DoseComponent::Total))}));
  CLI::Option* viewOption =
      app.add_option("--view", view, "the plane or profile of a CSV (default axial)")
          ->check(CLI::IsMember({"axial", "sagittal", "profile"}));
  CLI::Option* unitOption =
      app.add_option("--unit", unit, "per cent of the air kerma (default) or mGy")
          ->check(CLI::IsMember({"percent", "mGy"}));
  CLI::Option* kermaOption =
      app.add_option("--air-kerma", airKerma, "measured free-in-air air kerma, mGy");
  app.add_flag("--uncertainty", request.Uncertainty,
               "a volume of the relative error; a CSV that must hold the errors");
  // "--export --help" would otherwise read --help as the result's name.
  if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
    help = app.help();
    return false;
  }
  if (arguments.size() < 2) {
    error = "usage: Tessalin --export RESULT.tsl2 OUT.(nrrd|csv) [options] (--help lists them)";
    return false;
  }
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    help = app.help();
    return false;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }

  if (planeOption->count() > 0) {
    const char* const end = plane.data() + plane.size();
    const auto [stop, ec] = std::from_chars(plane.data(), end, request.Plane);
    if (ec != std::errc() || stop != end || request.Plane < 1 ||
        request.Plane > ViewerDose::CELLS_Y) {
      error = "--plane: \"" + plane + "\" is not a plane number from 1 to 40";
      return false;
    }
  }
  const std::string extension = Lower(fs::path(request.Output).extension().string());
  if (extension != ".nrrd" && extension != ".csv") {
    error = request.Output + ": the output must end in .nrrd (a volume) or .csv (a table)";
    return false;
  }
  request.Volume = extension == ".nrrd";
  if (request.Volume && (viewOption->count() > 0 || planeOption->count() > 0)) {
    error = std::string(viewOption->count() > 0 ? "--view" : "--plane") +
            ": a NRRD volume holds the whole phantom; --view and --plane choose what a CSV holds";
    return false;
  }
  if (!request.Volume && componentOption->count() > 0) {
    error = "--component: a CSV holds all three doses; --component chooses a volume's dose";
    return false;
  }
  if (!request.Volume && viewOption->count() > 0) request.View = view;
  if (request.View == "sagittal" && planeOption->count() > 0) {
    error = "--plane: the sagittal view lies along the body axis and has no axial plane";
    return false;
  }
  if (!component.empty()) request.Component = *tsl2::DoseComponentNamed(component);
  if (kermaOption->count() > 0) {
    request.AirKerma = ParseAirKerma(airKerma);
    if (!request.AirKerma) {
      error = "--air-kerma: \"" + airKerma + "\" is not a positive number of mGy";
      return false;
    }
    if (unit == "percent") {
      error = "--air-kerma: doses in per cent need no air kerma (use --unit mGy)";
      return false;
    }
  }
  // An air kerma given means doses in mGy.
  request.MilliGray = unit == "mGy" || (unitOption->count() == 0 && request.AirKerma);
  if (request.Volume && request.Uncertainty && request.MilliGray) {
    error = "--uncertainty: a relative error is in per cent of the dose, never in mGy";
    return false;
  }
  return true;
}

}  // namespace

bool IsExportRequest(int argc, char* argv[]) {
  return argc >= 2 && std::strcmp(argv[1], "--export") == 0;
}

int RunExport(int argc, char* argv[]) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string output, error, warning;
  const int status = ExportCommand(arguments, output, error, warning);
  // Whatever the messages quote from a file or the command line goes out
  // escaped.
  if (!warning.empty()) {
    std::fprintf(stderr, "Tessalin --export: warning: %s\n",
                 tsl2::PrintableMessage(warning).c_str());
  }
  if (status != 0) {
    std::fprintf(stderr, "Tessalin --export: %s\n", tsl2::PrintableMessage(error).c_str());
  } else {
    std::fputs(tsl2::PrintableMessage(output).c_str(), stdout);
  }
  return status;
}

int ExportCommand(const std::vector<std::string>& arguments, std::string& output,
                  std::string& error, std::string& warning) {
  ExportRequest request;
  std::string help;
  if (!ParseRequest(arguments, request, error, help)) {
    if (!help.empty()) {
      output = help;
      return 0;
    }
    return 1;
  }
  // An output that is, or leads to, the result or a file that goes with it
  // would destroy what is being exported.
  std::vector<fs::path> inputs = tsl2::ResultCompanions(request.Result);
  if (const auto replaced = tsl2::ReplacedInput(request.Output, inputs)) {
    error = request.Output + ": the output would replace " + replaced->string() +
            ", which the export reads or keeps beside the result; choose another output name";
    return 1;
  }
  try {
    ResultHeader header;
    const std::unique_ptr<ViewerDose> dose = ReadResultFile(request.Result, header);
    // The job's spectrum file, named by the result's first line, too.
    std::string spectrum = header.ConditionComment;
    spectrum.erase(spectrum.find_last_not_of(' ') + 1);
    if (!spectrum.empty() && spectrum.find('/') == std::string::npos) {
      const fs::path spectrumFile = fs::path(request.Result).parent_path() / spectrum;
      if (tsl2::ReplacedInput(request.Output, {spectrumFile})) {
        error = request.Output + ": the output would replace the job's spectrum file " +
                spectrumFile.string() + "; choose another output name";
        return 1;
      }
    }

    DoseScale scale;
    if (request.MilliGray) {
      if (request.AirKerma) {
        scale.AirKermaMilliGray = *request.AirKerma;
      } else {
        const StoredAirKerma stored = ReadAirKerma(request.Result, header);
        if (!stored.MilliGray) {
          error = !stored.Problem.empty()
                      ? "--unit mGy: " + stored.Problem
                      : "--unit mGy: no air kerma; give --air-kerma K (mGy) or keep one for the "
                        "result in " +
                            AirKermaFileOf(request.Result).string();
          return 1;
        }
        scale.AirKermaMilliGray = *stored.MilliGray;
      }
    }

    // The uncertainty file is read only when something uses it.
    UncertaintyLoad load;
    if (request.Uncertainty || !request.Volume) {
      load = LoadUncertainty(request.Result, header);
      if (!load.Uncertainty) {
        const std::string why = !load.Refusal.isEmpty()
                                    ? load.File + ": not used: " + load.RefusalReason
                                    : "no uncertainty file " +
                                          tsl2::UncertaintyFileFor(request.Result).string() +
                                          " beside the result";
        if (request.Uncertainty) {
          error = "--uncertainty: " + why;
          return 1;
        }
        if (!load.Refusal.isEmpty()) warning = why + "; the CSV holds the doses only";
      }
    }

    const fs::path file = request.Output;
    const CsvSource source{fs::path(request.Result).filename().string(), header};
    if (request.Volume && request.Uncertainty) {
      WriteErrorVolume(file, *load.Uncertainty, request.Component, header);
    } else if (request.Volume) {
      WriteDoseVolume(file, *dose, request.Component, scale, header);
    } else if (request.View == "sagittal") {
      WriteSagittalCsv(file, *dose, load.Uncertainty.get(), scale, source);
    } else if (request.View == "profile") {
      WriteProfileCsv(file, *dose, load.Uncertainty.get(), request.Plane, header.PhantomA,
                      header.PhantomB, scale, source);
    } else {
      WriteAxialCsv(file, *dose, load.Uncertainty.get(), request.Plane, scale, source);
    }
    output = request.Output + "\n";
    return 0;
  } catch (const ExportError& e) {
    error = e.File().string() + ": cannot be written: " + e.Reason();
  } catch (const std::bad_alloc&) {
    error = "not enough memory";
  } catch (const std::exception& e) {
    // The result's reader names the file and what is wrong with it.
    error = e.what();
  }
  return 1;
}

}  // namespace tessalin
