/*
 * Reads a whole input file under a byte cap and rethrows the library's file errors as
 * SpectrumError messages that begin with the file's path.
 */
#include "input_file.h"

#include "bounded_file.h"
#include "file_error.h"
#include "spectrum_error.h"

namespace tessalin::spectrum {

std::string ReadInputFile(const std::filesystem::path& file, std::size_t maxBytes) {
  try {
    return tsl2::ReadBoundedFile(file, maxBytes, "the file is too large for this kind of file");
  } catch (const tsl2::FileError& error) {
    // Only a failure to open gets the "cannot be opened: " prefix; any other failure, such as the
    // size limit, keeps its own text.
    const std::string how =
        error.operation() == tsl2::FailedOperation::Open ? "cannot be opened: " : "";
    throw SpectrumError(file.string() + ": " + how + error.what());
  }
}

}  // namespace tessalin::spectrum
