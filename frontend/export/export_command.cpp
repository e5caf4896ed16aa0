/*
 * Turns one command line into one exported file. ParseRequest checks every option and their
 * combinations before any file is opened. ExportCommand then makes sure the output replaces none
 * of the result's inputs, reads the result and chooses the dose scale: an air kerma given, one
 * derived from a CTDIvol, or the one stored beside the result. It loads the uncertainty only when
 * it is needed, then calls exactly one writer of dose_export. RunExport wraps ExportCommand for
 * main, printing messages escaped. A result named by a phantom run record is handed to
 * PhantomExportCommand instead.
 */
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
#include "ctdi_calibration.h"
#include "dose_export.h"
#include "output_guard.h"
#include "phantom_export_command.h"
#include "phantom_result.h"
#include "printable_text.h"
#include "result_file.h"
#include "uncertainty_format.h"
#include "viewer_messages.h"
#include "viewer_uncertainty.h"

namespace tessalin {
namespace {

namespace fs = std::filesystem;

// What the command line asks for, checked for sense before anything is read.
struct ExportRequest {
  std::string Result;
  std::string Output;
  // Set from the output's extension after parsing, never from an option.
  bool Volume = false;  // .nrrd, else .csv
  // Stays 1 unless --plane parses to a whole number in 1..ViewerDose::CELLS_Y.
  int Plane = 1;
  DoseComponent Component = DoseComponent::Total;
  // Replaced only for a CSV, since a volume with --view has already been refused by then.
  std::string View = "axial";
  // Derived at the end of ParseRequest, not read from any single option.
  bool MilliGray = false;
  std::optional<double> AirKerma;  // mGy, from --air-kerma
  std::optional<double> CtdiVol;   // mGy, from --ctdivol
  // 0 until --ctdivol is given and a phantom parses; it is read only together with CtdiVol.
  int CtdiPhantom = 0;             // cm, from --ctdi-phantom
  // Used only with --ctdivol; 1 is kept when --pitch is absent.
  double Pitch = 1;
  bool Uncertainty = false;
};

// The technical detail after a message, as the windows give it, on the one
// line the command line prints.
std::string Detailed(const std::string& message, const std::string& detail) {
  return message + " 詳細：" + detail;
}

// The values an option takes, for its message: "primary、scattered、total".
std::string Choices(const std::vector<std::string>& values) {
  std::string text;
  // The separator goes only between values, so an empty list gives an empty text and one value
  // comes back alone.
  for (const std::string& value : values) text += (text.empty() ? "" : "、") + value;
  return text;
}

// The same for the English help: "primary, scattered or total".
std::string EnglishChoices(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // For {"a", "b", "c"}: i = 0 adds nothing, i = 1 adds ", " and i = 2 (the last) adds " or ",
    // giving "a, b or c"; two values give "a or b".
    text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
  }
  return text;
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7f from reaching tolower as negative values;
  // used so that "OUT.CSV" passes the extension check.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Parses and checks the options; returns false with the reason in error.
bool ParseRequest(const std::vector<std::string>& arguments, ExportRequest& request,
                  std::string& error, std::string& help) {
  CLI::App app("Writes a result's dose as a NRRD volume or a CSV table.", "Tessalin");
  std::string component, view, unit, airKerma;
  app.add_option("--export", request.Result, "the result file (NAME.tsl2)")
      ->required()
      ->type_name("FILE");
  // Positional: the one argument that is not an option's value becomes the output.
  app.add_option("OUT.(nrrd|csv)", request.Output, "the file to write")->required()->type_name("");
  std::string plane;
  // Taken as text and converted later with from_chars, so that a bad plane is refused in this
  // command's own words rather than the parser's.
  CLI::Option* planeOption =
      app.add_option("--plane", plane,
                     "axial plane N of a CSV, 1 to 40: the cells from Y = 5(N-1) to 5N mm "
                     "(the viewer's \"0 - 5\" for 1; default 1)")
          ->type_name("N");
  const std::vector<std::string> components{
      std::string(tsl2::DoseComponentName(DoseComponent::Primary)),
      std::string(tsl2::DoseComponentName(DoseComponent::Scattered)),
      std::string(tsl2::DoseComponentName(DoseComponent::Total))};
  const std::vector<std::string> views{"axial", "sagittal", "profile"};
  const std::vector<std::string> units{"percent", "mGy"};
  // The values are checked below rather than by the parser, so that a wrong
  // one is refused in the same words as every other mistake.
  CLI::Option* componentOption =
      app.add_option("--component", component,
                     "the dose of a volume: " + EnglishChoices(components) + " (default total)")
          ->type_name("NAME");
  CLI::Option* viewOption =
      app.add_option("--view", view,
                     "the plane or profile of a CSV: " + EnglishChoices(views) + " (default axial)")
          ->type_name("NAME");
  CLI::Option* unitOption =
      app.add_option("--unit", unit, "percent (of the air kerma, the default) or mGy")
          ->type_name("UNIT");
  CLI::Option* kermaOption =
      app.add_option("--air-kerma", airKerma, "measured free-in-air air kerma, mGy")
          ->type_name("K");
  std::string ctdiVol, ctdiPhantom, pitch;
  CLI::Option* ctdiVolOption =
      app.add_option("--ctdivol", ctdiVol,
                     "the CTDIvol the console showed, mGy: the air kerma from a CTDI result of "
                     "the same beam in the result's folder (NAME.ctdi.json with NAME.run.json)")
          ->type_name("MGY");
  CLI::Option* ctdiPhantomOption =
      app.add_option("--ctdi-phantom", ctdiPhantom,
                     "the CTDI phantom the CTDIvol refers to: 16 or 32 (cm)")
          ->type_name("CM");
  CLI::Option* pitchOption =
      app.add_option("--pitch", pitch, "the scan's pitch for --ctdivol (default 1, an axial scan)")
          ->type_name("P");
  app.add_flag("--uncertainty", request.Uncertainty,
               "a volume of the relative error; a CSV that must hold the errors");
  // "--export --help" would otherwise read --help as the result's name.
  if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
    help = app.help();
    return false;
  }
  const std::string usage = "Tessalin --export RESULT.tsl2 OUT.(nrrd|csv) [オプション]";
  // Only "--export" itself (or nothing) was given.
  if (arguments.size() < 2) {
    error =
        "結果ファイルと出力ファイルを指定してください（" + usage + "、--help でオプションの一覧）";
    return false;
  }
  // CLI11's vector overload of parse takes its arguments from the back, so the reversed copy is
  // read in command-line order.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    // The specific CLI11 errors are caught before ParseError, from which they derive; otherwise
    // the general message would hide them.
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    help = app.help();
    return false;
  } catch (const CLI::RequiredError& e) {
    error = Detailed("出力ファイル（OUT.nrrd か OUT.csv）を指定してください（" + usage + "）",
                     e.what());
    return false;
  } catch (const CLI::ExtrasError& e) {
    error =
        Detailed("知らないオプションか余分な引数があります（--help でオプションの一覧）", e.what());
    return false;
  } catch (const CLI::ArgumentMismatch& e) {
    error = Detailed("オプションの値がありません", e.what());
    return false;
  } catch (const CLI::ParseError& e) {
    error = Detailed("コマンドラインを読めません（--help でオプションの一覧）", e.what());
    return false;
  }
  // An option that was not given passes, and its variable stays empty.
  const auto chosen = [&error](const CLI::Option* option, const std::string& value,
                               const std::vector<std::string>& allowed) {
    if (option->count() == 0 || std::find(allowed.begin(), allowed.end(), value) != allowed.end())
      return true;
    error =
        option->get_name() + "：「" + value + "」は " + Choices(allowed) + " のどれでもありません";
    return false;
  };
  if (!chosen(componentOption, component, components) || !chosen(viewOption, view, views) ||
      !chosen(unitOption, unit, units)) {
    return false;
  }

  if (planeOption->count() > 0) {
    const char* const end = plane.data() + plane.size();
    // The whole text must be consumed: "3x" stops early and "+3" is not accepted by from_chars, so
    // both are refused, as are 0 and 41.
    const auto [stop, ec] = std::from_chars(plane.data(), end, request.Plane);
    if (ec != std::errc() || stop != end || request.Plane < 1 ||
        request.Plane > ViewerDose::CELLS_Y) {
      error = "--plane：「" + plane + "」は 1〜40 の面の番号ではありません";
      return false;
    }
  }
  // Lowercased so that "OUT.NRRD" counts as a volume.
  const std::string extension = Lower(fs::path(request.Output).extension().string());
  if (extension != ".nrrd" && extension != ".csv") {
    error = request.Output +
            "：出力ファイルの名前は .nrrd（ボリューム）か .csv（表）で終わるものにしてください";
    return false;
  }
  request.Volume = extension == ".nrrd";
  // A volume always covers the whole phantom, so choosing a view or a plane for it is refused, not
  // ignored.
  if (request.Volume && (viewOption->count() > 0 || planeOption->count() > 0)) {
    error = std::string(viewOption->count() > 0 ? "--view" : "--plane") +
            "：NRRD ボリュームはファントム全体です（--view と --plane は CSV の中身を選びます）";
    return false;
  }
  if (!request.Volume && componentOption->count() > 0) {
    error =
        "--component：CSV には 3 つの線量がすべて入ります（--component "
        "はボリュームの線量を選びます）";
    return false;
  }
  if (!request.Volume && viewOption->count() > 0) request.View = view;
  if (request.View == "sagittal" && planeOption->count() > 0) {
    error = "--plane：Sagittal 面は体軸に沿った面で、Axial 面を選ぶことはありません";
    return false;
  }
  // component is non-empty only when --component was given and matched one of the names built from
  // DoseComponentName above.
  if (!component.empty()) request.Component = *tsl2::DoseComponentNamed(component);
  if (kermaOption->count() > 0) {
    request.AirKerma = ParseAirKerma(airKerma);
    if (!request.AirKerma) {
      error = "--air-kerma：「" + airKerma + "」は正の数値（mGy）ではありません";
      return false;
    }
    // unit is empty unless --unit was given, so this refuses only an explicit "--unit percent".
    if (unit == "percent") {
      error = "--air-kerma：% の線量に空気カーマは使いません（mGy には --unit mGy）";
      return false;
    }
  }
  if (ctdiVolOption->count() > 0) {
    request.CtdiVol = ParseCtdiVol(ctdiVol);
    if (!request.CtdiVol) {
      error = "--ctdivol：「" + ctdiVol + "」は正の数値（mGy）ではありません";
      return false;
    }
    // Checked after the value parses, so a malformed CTDIvol is reported before the clash with
    // --air-kerma.
    if (kermaOption->count() > 0) {
      error = "--ctdivol：空気カーマは --air-kerma か --ctdivol のどちらか一つで指定してください";
      return false;
    }
    if (unit == "percent") {
      error = "--ctdivol：% の線量に CTDIvol は使いません（mGy には --unit mGy）";
      return false;
    }
    // Also called when --ctdi-phantom is absent, with empty text; the message below tells the two
    // cases apart by the option's count.
    const std::optional<int> phantom = ParseCtdiPhantom(ctdiPhantom);
    if (!phantom) {
      error =
          ctdiPhantomOption->count() == 0
              ? std::string(
                    "--ctdi-phantom：CTDIvol の CTDI ファントム（16 か 32 cm）を指定してください")
              : "--ctdi-phantom：「" + ctdiPhantom + "」は 16 か 32 ではありません";
      return false;
    }
    request.CtdiPhantom = *phantom;
    if (pitchOption->count() > 0) {
      const std::optional<double> p = ParsePitch(pitch);
      if (!p) {
        error = "--pitch：「" + pitch + "」は 0 より大きく 10 以下の数値ではありません";
        return false;
      }
      request.Pitch = *p;
    }
  } else if (ctdiPhantomOption->count() > 0 || pitchOption->count() > 0) {
    error = std::string(ctdiPhantomOption->count() > 0 ? "--ctdi-phantom" : "--pitch") +
            "：--ctdivol と一緒に使います";
    return false;
  }
  // An air kerma or a CTDIvol given means doses in mGy.
  request.MilliGray =
      unit == "mGy" || (unitOption->count() == 0 && (request.AirKerma || request.CtdiVol));
  // Relative errors exist only in per cent of the dose, so an error volume cannot be written in
  // mGy.
  if (request.Volume && request.Uncertainty && request.MilliGray) {
    error = "--uncertainty：相対誤差は線量に対する % で、mGy にはなりません";
    return false;
  }
  return true;
}

}  // namespace

bool IsExportRequest(int argc, char* argv[]) {
  // Only an exact "--export" as the first argument selects this mode.
  return argc >= 2 && std::strcmp(argv[1], "--export") == 0;
}

int RunExport(int argc, char* argv[]) {
  // The program's name is dropped, so arguments[0] is "--export" and arguments[1] is the word
  // after it.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string output, error, warning;
  const int status = ExportCommand(arguments, output, error, warning);
  // Whatever the messages quote from a file or the command line goes out
  // escaped.
  if (!warning.empty()) {
    std::fprintf(stderr, "Tessalin --export: %s\n", tsl2::OneLineMessage(warning).c_str());
  }
  if (status != 0) {
    std::fprintf(stderr, "Tessalin --export: %s\n", tsl2::OneLineMessage(error).c_str());
  } else {
    // Success goes to stdout, failures to stderr, so a script can capture the written file's name
    // alone.
    std::fputs(tsl2::PrintableMessage(output).c_str(), stdout);
  }
  return status;
}

int ExportCommand(const std::vector<std::string>& arguments, std::string& output,
                  std::string& error, std::string& warning) {
  // A phantom job's result is named by its run record.
  if (arguments.size() >= 2 && IsRunRecordPath(arguments[1]) &&
      std::find(arguments.begin(), arguments.end(), "--help") == arguments.end()) {
    return PhantomExportCommand(arguments, output, error);
  }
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
    error = request.Output + "：出力が " + replaced->string() +
            "（エクスポートが読むファイルか結果と一緒に置くファイル）を置き換えてしまいます。"
            "別の名前にしてください";
    return 1;
  }
  try {
    ResultHeader header;
    const std::unique_ptr<ViewerDose> dose = ReadResultFile(request.Result, header);
    // The job's spectrum file, named by the result's first line, too.
    std::string spectrum = header.ConditionComment;
    // When the comment is all blanks, find_last_not_of returns npos, and npos + 1 wraps to 0, so
    // the whole text is erased and the check below is skipped.
    spectrum.erase(spectrum.find_last_not_of(' ') + 1);
    // Only a bare file name is taken as a file in the result's folder; a name with '/' is left
    // unchecked.
    if (!spectrum.empty() && spectrum.find('/') == std::string::npos) {
      const fs::path spectrumFile = fs::path(request.Result).parent_path() / spectrum;
      if (tsl2::ReplacedInput(request.Output, {spectrumFile})) {
        error = request.Output + "：出力が計算のスペクトルファイル " + spectrumFile.string() +
                " を置き換えてしまいます。別の名前にしてください";
        return 1;
      }
    }

    DoseScale scale;
    // Left at its defaults, the scale writes per cent.
    if (request.MilliGray) {
      if (request.AirKerma) {
        scale.AirKermaMilliGray = *request.AirKerma;
      } else if (request.CtdiVol) {
        // A result given by a bare name has an empty parent path, so the current folder is
        // searched.
        const fs::path folder = fs::path(request.Result).parent_path();
        const std::optional<KermaScale> found =
            CommandLineCtdiVolScale(folder.empty() ? fs::path(".") : folder, ScanBeamOf(header),
                                    *request.CtdiVol, request.CtdiPhantom, request.Pitch, error);
        // The lookup was handed error for its reason, so the command fails here without a message
        // of its own.
        if (!found) return 1;
        const KermaScale& kerma = *found;
        scale.AirKermaMilliGray = kerma.MilliGray;
        scale.RelativeSigma = kerma.RelativeSigma;
        scale.Source = kerma.Source;
      } else {
        const StoredAirKerma stored = ReadAirKerma(request.Result, header);
        if (!stored.MilliGray) {
          error = !stored.Problem.empty()
                      ? Detailed("--unit mGy：保存された空気カーマを使えません", stored.Problem)
                      : "--unit mGy：空気カーマがありません。--air-kerma K（mGy）で指定するか、" +
                            AirKermaFileOf(request.Result).string() + " に保存してください";
          return 1;
        }
        const KermaScale kerma = *stored.Scale();
        scale.AirKermaMilliGray = kerma.MilliGray;
        scale.RelativeSigma = kerma.RelativeSigma;
        scale.Source = kerma.Source;
      }
    }

    // The uncertainty file is read only when something uses it.
    UncertaintyLoad load;
    // Any CSV gains error columns when the uncertainty file is usable, so it is loaded for every
    // CSV and for --uncertainty.
    if (request.Uncertainty || !request.Volume) {
      load = LoadUncertainty(request.Result, header);
      if (!load.Uncertainty) {
        const bool refused = !load.Refusal.isEmpty();
        // Asked for explicitly, a missing or refused uncertainty fails the command; for a CSV a
        // refusal only warns and a missing file is silent.
        if (request.Uncertainty) {
          error =
              "--uncertainty：" +
              (refused ? UncertaintyRefusalLine(load).toStdString()
                       : "結果の隣に不確かさファイル " +
                             tsl2::UncertaintyFileFor(request.Result).string() + " がありません");
          return 1;
        }
        if (refused) {
          warning = "警告：" +
                    UncertaintyRefusalLine(load, QStringLiteral("。CSV には線量だけが入ります"))
                        .toStdString();
        }
      }
    }

    const fs::path file = request.Output;
    const CsvSource source{fs::path(request.Result).filename().string(), header};
    // An error volume takes precedence, so --component picks whose relative error is written.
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
    // On success the only output is the written file's name.
    output = tsl2::PrintableText(request.Output) + "\n";
    return 0;
  } catch (const ExportError& e) {
    error = Detailed(e.File().string() + "：書き込めません", e.Reason());
  } catch (const std::bad_alloc&) {
    error = "メモリが足りません";
  } catch (const ResultFileError& e) {
    // The viewer's words for the result's problem, the reader's account after.
    error = Detailed(CommandLineText(ResultErrorMessage(e.Problem())).toStdString(), e.what());
  } catch (const std::exception& e) {
    error = Detailed("エクスポートできません", e.what());
  }
  // Reached only through one of the catch blocks above.
  return 1;
}

}  // namespace tessalin
