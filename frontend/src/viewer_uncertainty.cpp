/*
 * Loads the relative-error sidecar that may sit beside a result file and turns a failed load into
 * the text the viewer shows. LoadUncertainty gives one of three outcomes: an empty load when no
 * sidecar exists, a filled Uncertainty when the file reads and passes the check against the
 * result's header, or a Refusal when reading throws a FileError or runs out of memory.
 * UncertaintyRefusalText builds that refusal from the error's operation, file, line and field.
 */
#include "viewer_uncertainty.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "file_error.h"
#include "uncertainty_format.h"

namespace tessalin {

UncertaintyLoad LoadUncertainty(const std::string& resultPath, const ResultHeader& resultHeader) {
  UncertaintyLoad load;
  const std::filesystem::path sidecar = tsl2::UncertaintyFileFor(resultPath);
  std::error_code ec;
  // The error_code form does not throw, and a failed check counts as no sidecar, so the load stays
  // empty with no Refusal.
  if (!std::filesystem::exists(sidecar, ec)) return load;  // an older result: dose only
  try {
    auto uncertainty = std::make_unique<ViewerUncertainty>();
    ViewerDose& errors = uncertainty->RelativeError;
    tsl2::UncertaintyHeader header;
    // For each block and (CellY, CellZ) the callback returns the address of CellX 1 in that
    // component's plane and row.
    tsl2::ReadUncertaintyFile(sidecar, header, [&errors](int component, int cellY, int cellZ) {
      // The sidecar's third block is the total, the viewer's component 0.
      const int own = component == tsl2::UNCERTAINTY_TOTAL ? 0 : component;
      return &errors(own, 1, cellY, cellZ);
    });
    tsl2::CheckUncertaintyMatchesResult(header, resultHeader, sidecar.string());
    uncertainty->ReferenceError = header.ReferenceError;
    load.Uncertainty = std::move(uncertainty);
  } catch (const tsl2::FileError& error) {
    load.Refusal = UncertaintyRefusalText(error);
  } catch (const std::bad_alloc&) {
    load.Refusal = "不確かさファイルを読み込めません。線量だけを表示します。\n" +
                   QString::fromStdString(sidecar.string()) + ": not enough memory";
  }
  return load;
}

QString UncertaintyRefusalText(const tsl2::FileError& error) {
  // Only a FileError from the Input operation gets the "another calculation" wording; every other
  // operation gets "cannot read".
  QString text = error.operation() == tsl2::FailedOperation::Input
                     ? QString("不確かさファイルは別の計算のものです。線量だけを表示します。\n")
                     : QString("不確かさファイルを読み込めません。線量だけを表示します。\n");
  // The path is decoded as local 8-bit text, while the field and message that follow are taken as
  // UTF-8.
  text += QString::fromLocal8Bit(error.file().c_str());
  // A line of 0 means no line applies and is left out, as is an empty field at the next step.
  if (error.line() > 0) text += QString("、%1 行目").arg(error.line());
  if (!error.field().empty()) text += "（" + QString::fromStdString(error.field()) + "）";
  text += ": " + QString::fromStdString(error.what());
  return text;
}

}  // namespace tessalin
