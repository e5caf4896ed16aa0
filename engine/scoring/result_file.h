// Normalisation of the dose tally and the result file that carries it to the
// viewer.
#pragma once

#include <filesystem>
#include <string>

#include "conditions.h"
#include "dose_tally.h"
#include "result_format.h"

namespace tsl2 {

// Turns the raw sums into dose relative to the air kerma at the centre: each
// value becomes the single (sum / 0.005 cm^3), then that single divided by
// 8 x AirKermaReference, rounded to a single again. The values stay in the
// tally's storage (exactly, as singles). A zero reference (no history passed
// the reference window) is a division by zero: EngineError (FloatingPoint),
// raised before any value changes.
void NormaliseDose(DoseTally& tally);

// Writes the header (from the conditions) and the 8000 dose rows of a
// normalised tally to file in the result file's layout,
// replacing any earlier file, and returns only once the file is closed.
// Throws EngineError (Open or Write) naming the file.
void WriteResultFile(const std::filesystem::path& file, const Conditions& conditions,
                     const DoseTally& tally);

// The same into a writer that the caller puts in place with the result's
// companions; returns the SHA-256 of the file's bytes.
std::string WriteResultFile(SafeFileWriter& out, const Conditions& conditions,
                            const DoseTally& tally);

// The header lines a result file repeats from the job's conditions.
ResultHeader ResultHeaderOf(const Conditions& conditions);

}  // namespace tsl2
