/*
 * Copies the generated spectra into the format library's table, lets its writer produce the text,
 * and writes that text to disk.
 */
#include "spectrum_file.h"

#include <fstream>

#include "spectrum_error.h"
#include "spectrum_format.h"

namespace tessalin::spectrum {

std::string FormatPosition(double position) { return tsl2::FormatSpectrumPosition(position); }

std::string FormatSpectrumFile(const GeneratedSpectra& spectra) {
  tsl2::SpectrumTable table;
  table.Comment = spectra.Comment;
  table.Position = spectra.Positions;
  table.FanAngle = spectra.FanAngles;
  table.Filtration = spectra.Filtrations;
  table.Fluence.assign(spectra.Fluence.begin(), spectra.Fluence.end());
  return tsl2::FormatSpectrumText(table);
}

void WriteSpectrumFile(const std::filesystem::path& file, const GeneratedSpectra& spectra) {
  // The text is built before the file is opened, so a formatting failure leaves any existing file
  // untouched.
  const std::string text = FormatSpectrumFile(spectra);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw SpectrumError(file.string() + ": cannot be created");
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so the check after it also catches write errors that show up only
  // on flush.
  out.close();
  if (!out) throw SpectrumError(file.string() + ": could not be written completely");
}

}  // namespace tessalin::spectrum
