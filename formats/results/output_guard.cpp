/*
 * ResultCompanions lists a result's own files together with the job and physics tables beside it.
 * ReplacedInput checks a planned output against such a list, matching by file identity and by
 * resolved path, and returns the first input that matches.
 */
#include "output_guard.h"

#include "result_format.h"

namespace tsl2 {

namespace fs = std::filesystem;

std::vector<fs::path> ResultCompanions(const fs::path& resultFile) {
  const fs::path folder = resultFile.parent_path();
  fs::path airKerma = resultFile;
  // Swaps the extension outright, unlike the other companions, which append to the name once any
  // .tsl2 is dropped.
  airKerma.replace_extension(".airkerma");
  return {resultFile,
          ResultCompanionFile(resultFile, ".err"),
          ResultCompanionFile(resultFile, ".run.json"),
          airKerma,
          folder / "joken.dat",
          folder / "ICRUSoft.dat",
          folder / "AirMUtr.dat",
          folder / "Mus.dat"};
}

std::optional<fs::path> ReplacedInput(const fs::path& output, const std::vector<fs::path>& inputs) {
  std::error_code error;
  const bool outputExists = fs::exists(output, error);
  const fs::path resolved = fs::weakly_canonical(output, error);
  const bool resolvedKnown = !error;
  for (const fs::path& input : inputs) {
    std::error_code e;
    // equivalent needs both files to exist; the resolved-path comparison below also covers names
    // that do not exist yet.
    if (outputExists && fs::exists(input, e) && fs::equivalent(output, input, e)) return input;
    if (resolvedKnown) {
      const fs::path other = fs::weakly_canonical(input, e);
      if (!e && other == resolved) return input;
    }
  }
  return std::nullopt;
}

}  // namespace tsl2
