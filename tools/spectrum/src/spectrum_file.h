// The spectrum file the setup window loads, written by the format library's
// writer (spectrum_format.h holds its layout).
#pragma once

#include <filesystem>
#include <string>

#include "spectrum_generator.h"

namespace tessalin::spectrum {

// The whole file as text.
std::string FormatSpectrumFile(const GeneratedSpectra& spectra);

// Writes the file; throws SpectrumError when it cannot be written.
void WriteSpectrumFile(const std::filesystem::path& file, const GeneratedSpectra& spectra);

// A position in the fewest decimals (at least one) that keep its value to
// 1e-9 cm: 0.0, 12.5, 0.25.
std::string FormatPosition(double position);

}  // namespace tessalin::spectrum
