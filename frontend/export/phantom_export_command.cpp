/*
 * Parses the phantom export's command line with CLI11, checks the options against each other, then
 * loads the result and writes one NRRD volume or one CSV table. All checks run before the result
 * is read: allowed values, the output's extension, options that fit only one format, the --at
 * position, the kerma and unit, and whether the output would replace one of the result's own
 * files. Any refusal returns 1 with a Japanese message in error. Success returns 0 with the
 * written path in output.
 */
#include "phantom_export_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "air_kerma.h"
#include "number_pattern.h"
#include "dose_export.h"
#include "output_guard.h"
#include "phantom_export.h"
#include "phantom_result.h"
#include "printable_text.h"

namespace tessalin {
namespace {

namespace fs = std::filesystem;

std::string Detailed(const std::string& message, const std::string& detail) {
  return message + " 詳細：" + detail;
}

// A message box's text on one line: its line breaks as blanks.
std::string OneLine(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> PhantomResultFiles(const std::string& recordFile) {
  const fs::path record = recordFile;
  std::string name = record.filename().string();
  // Drops the 9 characters of ".run.json", so "body.run.json" gives "body". A shorter name is
  // removed entirely.
  name = name.substr(0, name.size() - std::min<std::size_t>(name.size(), 9));  // ".run.json"
  const fs::path folder = record.parent_path();
  // The record itself, its volumes, its density and its CTDI file all count as files the output
  // must not replace.
  std::vector<std::string> files{recordFile};
  for (const char* kind : PHANTOM_VOLUME_KINDS) {
    files.push_back((folder / (name + "_" + kind + ".nrrd")).string());
  }
  files.push_back((folder / (name + "_density.nrrd")).string());
  files.push_back((folder / (name + ".ctdi.json")).string());
  return files;
}

int PhantomExportCommand(const std::vector<std::string>& arguments, std::string& output,
                         std::string& error) {
  CLI::App app("Writes a phantom result's dose as a NRRD volume or a CSV table.", "Tessalin");
  std::string record, out, component, view, unit, airKerma, at;
  bool uncertainty = false;
  app.add_option("--export", record, "the run record (NAME.run.json)")->required();
  app.add_option("OUT", out, "the file to write")->required();
  CLI::Option* componentOption = app.add_option("--component", component);
  CLI::Option* viewOption = app.add_option("--view", view);
  CLI::Option* atOption = app.add_option("--at", at);
  CLI::Option* unitOption = app.add_option("--unit", unit);
  CLI::Option* kermaOption = app.add_option("--air-kerma", airKerma);
  app.add_flag("--uncertainty", uncertainty);
  // CLI11's vector form of parse takes the arguments in reverse order.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    error = Detailed("コマンドラインを読めません（--help でオプションの一覧）", e.what());
    return 1;
  }
  const auto oneOf = [&error](const CLI::Option* option, const std::string& value,
                              const std::vector<std::string>& allowed) {
    // An option that was not given passes the check, so its variable stays empty and later picks
    // the default (total, axial).
    if (option->count() == 0 || std::find(allowed.begin(), allowed.end(), value) != allowed.end()) {
      return true;
    }
    std::string list;
    for (const std::string& a : allowed) list += (list.empty() ? "" : "、") + a;
    error = option->get_name() + "：「" + value + "」は " + list + " のどれでもありません";
    return false;
  };
  if (!oneOf(componentOption, component, {"primary", "scattered", "total"}) ||
      !oneOf(viewOption, view, {"axial", "coronal", "sagittal", "profile"}) ||
      !oneOf(unitOption, unit, {"percent", "mGy"})) {
    return 1;
  }
  std::string extension = fs::path(out).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".nrrd" && extension != ".csv") {
    error =
        out + "：出力ファイルの名前は .nrrd（ボリューム）か .csv（表）で終わるものにしてください";
    return 1;
  }
  const bool volume = extension == ".nrrd";
  // A volume always covers the whole grid, so choosing a view or a position for it is refused
  // rather than ignored.
  if (volume && (viewOption->count() > 0 || atOption->count() > 0)) {
    error = std::string(viewOption->count() > 0 ? "--view" : "--at") +
            "：NRRD ボリュームはグリッド全体です（--view と --at は CSV の中身を選びます）";
    return 1;
  }
  if (!volume && componentOption->count() > 0) {
    error =
        "--component：CSV には 3 つの線量がすべて入ります（--component "
        "はボリュームの線量を選びます）";
    return 1;
  }
  std::optional<std::array<double, 3>> point;
  if (atOption->count() > 0) {
    point = ParsePositionMm(at);
    if (!point) {
      error = "--at：「" + at + "」は X,Y,Z（mm、例 0,0,-150）ではありません";
      return 1;
    }
  }
  std::optional<KermaScale> kerma;
  // A typed kerma carries no sigma and no source. Without --unit, giving --air-kerma alone is
  // enough to switch the output to mGy.
  if (kermaOption->count() > 0) {
    const std::optional<double> k = ParseAirKerma(airKerma);
    if (!k) {
      error = "--air-kerma：「" + airKerma + "」は正の数値（mGy）ではありません";
      return 1;
    }
    if (unit == "percent") {
      error = "--air-kerma：% の線量に空気カーマは使いません（mGy には --unit mGy）";
      return 1;
    }
    kerma = KermaScale{*k, 0, ""};
  } else if (unit == "mGy") {
    error = "--unit mGy：ファントム結果の空気カーマは --air-kerma K（mGy）で指定してください";
    return 1;
  }
  // The error volume is always a percentage, so asking for it in mGy is refused.
  if (volume && uncertainty && kerma) {
    error = "--uncertainty：相対誤差は線量に対する % で、mGy にはなりません";
    return 1;
  }
  std::vector<fs::path> inputs;
  for (const std::string& f : PhantomResultFiles(record)) inputs.emplace_back(f);
  if (const auto replaced = tsl2::ReplacedInput(out, inputs)) {
    error = out + "：出力が " + replaced->string() +
            "（エクスポートが読むファイルか結果と一緒に置くファイル）を置き換えてしまいます。"
            "別の名前にしてください";
    return 1;
  }
  try {
    const PhantomResult result = LoadPhantomResult(record);
    // Without --at the slice or profile passes through the cell of maximum dose. Each axis given
    // by --at replaces that coordinate.
    std::array<int, 3> cell = MaximumDoseCell(result);
    if (point) {
      for (int a = 0; a < 3; ++a) {
        const std::optional<int> i =
            CellIndexAt(result.Grid, a, (*point)[static_cast<std::size_t>(a)]);
        if (!i) {
          const std::array<double, 2> edges = GridEdgesMm(result.Grid, a);
          error = "--at：" + std::string(1, "XYZ"[a]) + " は結果のグリッドの外です（" +
                  tsl2::PlainNumberText(edges[0]) + " 〜 " + tsl2::PlainNumberText(edges[1]) +
                  " mm）";
          return 1;
        }
        cell[static_cast<std::size_t>(a)] = *i;
      }
    }
    if (volume && uncertainty) {
      WritePhantomErrorVolume(out, result, kerma);
    } else if (volume) {
      const PhantomDose dose = component == "primary"     ? PhantomDose::Primary
                               : component == "scattered" ? PhantomDose::Scattered
                                                          : PhantomDose::Total;
      WritePhantomDoseVolume(out, result, dose, kerma);
    } else if (view == "profile") {
      const tsl2::VolumeGrid& g = result.Grid;
      WritePhantomProfileCsv(out, result, ProfileAlongX(result, cell),
                             "along X at Y = " + tsl2::PlainNumberText(g.CentreMm(1, cell[1])) +
                                 " mm, Z = " + tsl2::PlainNumberText(g.CentreMm(2, cell[2])) +
                                 " mm (the cells' centres; distance = X)",
                             kerma);
    } else {
      // An empty view, meaning no --view, falls through to Axial.
      const SliceOrientation orientation = view == "coronal"    ? SliceOrientation::Coronal
                                           : view == "sagittal" ? SliceOrientation::Sagittal
                                                                : SliceOrientation::Axial;
      WritePhantomSliceCsv(out, result, orientation, cell, kerma);
    }
    // The written path is the only output, sent through PrintableText.
    output = tsl2::PrintableText(out) + "\n";
    return 0;
  } catch (const PhantomResultError& e) {
    error = OneLine(PhantomProblemMessage(e));
  } catch (const ExportError& e) {
    error = Detailed(e.File().string() + "：書き込めません", e.Reason());
  } catch (const std::bad_alloc&) {
    error = "メモリが足りません";
  } catch (const std::exception& e) {
    error = Detailed("エクスポートできません", e.what());
  }
  return 1;
}

}  // namespace tessalin
