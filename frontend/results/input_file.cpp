/*
 * Classifies a path with one status call that follows links and, only for a regular file, one size
 * query, so that a caller can refuse it before opening it.
 */
#include "input_file.h"

#include <filesystem>

namespace tessalin {

InputFileCheck CheckInputFile(const std::string& path, std::uintmax_t maxBytes) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  InputFileCheck check;
  // The non-throwing status reports none when the path cannot be examined at all, so such a path
  // counts as Missing.
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::none) {
    check.problem = InputFileProblem::Missing;
  } else if (status.type() == fs::file_type::directory) {
    check.problem = InputFileProblem::Folder;
  } else if (status.type() != fs::file_type::regular) {
    check.problem = InputFileProblem::NotRegular;
  } else {
    check.size = fs::file_size(path, error);
    if (error) {
      check.problem = InputFileProblem::NotRegular;
    } else if (check.size > maxBytes) {
      check.problem = InputFileProblem::TooLarge;
    }
  }
  return check;
}

}  // namespace tessalin
