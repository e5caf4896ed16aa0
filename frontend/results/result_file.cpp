#include "result_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "bounded_file.h"
#include "file_error.h"
#include "input_file.h"
#include "result_commit.h"
#include "sha256.h"

namespace tessalin {
namespace {

// The library's structured error as the viewer's problem; the English
// message for the log stays the library's reason.
[[noreturn]] void Rethrow(const tsl2::FileError& error) {
  ResultFileProblem problem;
  problem.File = error.file();
  problem.Line = error.line();
  problem.Field = error.field();
  const std::string reason = error.what();
  if (error.operation() == tsl2::FailedOperation::Open) {
    problem.Problem = ResultProblem::CannotOpen;
  } else if (error.readProblem() == tsl2::ReadProblem::NotANumber) {
    problem.Problem = ResultProblem::NotANumber;
    problem.Text = error.text();
  } else if (error.readProblem() == tsl2::ReadProblem::EndsEarly) {
    problem.Problem = ResultProblem::EndsEarly;
  } else {
    problem.Problem = ResultProblem::CannotRead;
  }
  std::string message = tsl2::LocationText(error.file(), error.line()) + ": " + reason;
  if (problem.Problem == ResultProblem::NotANumber && !error.field().empty())
    message += " (" + error.field() + ")";
  throw ResultFileError(std::move(problem), message);
}

ResultFileError FileProblem(ResultProblem kind, const std::string& path, const char* english) {
  ResultFileProblem problem;
  problem.Problem = kind;
  problem.File = path;
  return ResultFileError(std::move(problem), path + ": " + english);
}

// A result file is 14,416,077 bytes; free-form spacing may make one larger,
// but a file many times that size is something else and is not read whole.
constexpr std::size_t MAX_RESULT_BYTES = std::size_t{256} << 20;

// Refuses what is not a regular file, or is too large to be a result file,
// before it is opened: a folder would read as a file that ends within its
// first line, and opening a named pipe would block the window.
void CheckResultPath(const std::string& path) {
  const InputFileCheck check = CheckInputFile(path, MAX_RESULT_BYTES);
  switch (check.problem) {
    case InputFileProblem::None:
    case InputFileProblem::Missing:  // the open says so
      return;
    case InputFileProblem::Folder:
      throw FileProblem(ResultProblem::Folder, path, "this is a folder, not a result file");
    case InputFileProblem::NotRegular:
      throw FileProblem(ResultProblem::NotRegular, path,
                        "not a regular file (a device or a named pipe is not read)");
    case InputFileProblem::TooLarge:
      throw FileProblem(ResultProblem::TooLarge, path, "the file is too large to be a result file");
  }
}

std::string ReadWholeFile(const std::string& path) {
  CheckResultPath(path);
  try {
    return tsl2::ReadBoundedFile(path, MAX_RESULT_BYTES,
                                 "the file is too large to be a result file");
  } catch (const tsl2::FileError& error) {
    if (error.operation() == tsl2::FailedOperation::Open)
      throw FileProblem(ResultProblem::CannotOpen, path, "the file cannot be opened");
    if (error.readProblem() == tsl2::ReadProblem::TooLarge)
      throw FileProblem(ResultProblem::TooLarge, path, error.what());
    if (error.readProblem() == tsl2::ReadProblem::NotRegular)
      throw FileProblem(ResultProblem::NotRegular, path, error.what());
    throw FileProblem(ResultProblem::CannotRead, path, "the file cannot be read");
  }
}

}  // namespace

std::size_t ParseResultHeader(std::string_view text, const std::string& fileName,
                              ResultHeader& header) {
  try {
    return tsl2::ParseResultFileHeader(text, fileName, header);
  } catch (const tsl2::FileError& error) {
    Rethrow(error);
  }
}

std::unique_ptr<ViewerDose> ParseResultFile(std::string_view text, const std::string& fileName,
                                            ResultHeader& header) {
  ResultHeader read;
  const std::size_t start = ParseResultHeader(text, fileName, read);
  auto dose = std::make_unique<ViewerDose>();
  try {
    tsl2::ParseResultValues(text, start, fileName, [&](int component, int cellY, int cellZ) {
      return &(*dose)(static_cast<DoseComponent>(component), 1, cellY, cellZ);
    });
  } catch (const tsl2::FileError& error) {
    Rethrow(error);
  }
  for (int iy = 1; iy <= ViewerDose::CELLS_Y; ++iy) {
    for (int iz = 1; iz <= ViewerDose::CELLS_Z; ++iz) {
      const double* primary = dose->Row(DoseComponent::Primary, iy, iz);
      const double* scattered = dose->Row(DoseComponent::Scattered, iy, iz);
      double* total = &(*dose)(DoseComponent::Total, 0, iy, iz);
      for (int ix = 1; ix <= ViewerDose::CELLS_X; ++ix) total[ix] = primary[ix] + scattered[ix];
    }
  }
  read.Sha256 = tsl2::Sha256Hex(text);
  header = std::move(read);
  return dose;
}

ResultHeader ReadResultHeader(const std::string& path) {
  // A commit a killed engine left half done is completed before the result
  // is read: its companions then belong to it.
  tsl2::SettleResultFiles(path);
  // The header sits in the first few hundred bytes; read no more than needed.
  CheckResultPath(path);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr)
    throw FileProblem(ResultProblem::CannotOpen, path, "the file cannot be opened");
  std::string text;
  char buffer[4096];
  ResultHeader header;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    const bool atEnd = got < sizeof buffer;
    try {
      // A header is complete once a separator follows the sixth number, or
      // the file has ended.
      const std::size_t stop = ParseResultHeader(text, path, header);
      if (atEnd || stop < text.size()) break;
    } catch (const ResultFileError&) {
      if (atEnd || text.size() > (1u << 20)) {
        std::fclose(file);
        throw;
      }
    }
    if (atEnd) break;
  }
  std::fclose(file);
  return header;
}

std::unique_ptr<ViewerDose> ReadResultFile(const std::string& path, ResultHeader& header) {
  tsl2::SettleResultFiles(path);
  const std::string text = ReadWholeFile(path);
  return ParseResultFile(text, path, header);
}

}  // namespace tessalin
